// Drives the office portal's page in headless Chromium: the PIN gate, a
// search with its result cards, the reading sheet, the certificate download,
// the red cards for an ended session and the rate limit, logout and lockout.
// Usage: node portal-page.mjs <port> <pin> <sha256 of the cited original> <scratch dir>
import { chromium } from 'playwright-core';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [port, pin, originalSha, scratch] = process.argv.slice(2);
const base = `http://127.0.0.1:${port}`;
const seal = 'Notaría <b>Ruiz</b> & Asociados';

function check(condition, message) {
  if (!condition) throw new Error(message);
}
function equal(actual, expected, message) {
  if (actual !== expected) throw new Error(`${message}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
}

const profile = mkdtempSync(join(tmpdir(), 'qs-chromium-'));
// A fresh profile directory (the browser's --user-data-dir) for every run.
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  acceptDownloads: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const page = context.pages()[0] ?? await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));

  // --- the gate
  await page.goto(base + '/');
  equal(await page.title(), 'Quillstone · Acceso en Oficina :3080', 'title');
  equal(await page.locator('header b').first().textContent(), 'Quillstone · ' + seal, 'seal shown literally');
  equal(await page.locator('header b b').count(), 0, 'no markup from the seal');
  const address = await page.locator('header span.mono').textContent();
  check(address.startsWith('http://') && address.endsWith(':' + port), `gate address ${address}`);
  equal(await page.locator('#q').count(), 0, 'no search field at the gate');

  // At most six characters; only the button submits.
  await page.locator('#pin').pressSequentially('99999999');
  equal(await page.locator('#pin').inputValue(), '999999', 'PIN field keeps six characters');
  if (pin === '999999') await page.locator('#pin').fill('111111');
  await page.locator('#pin').press('Enter');
  equal(await page.locator('#err').textContent(), '', 'Enter does not submit');
  await page.getByText('Desbloquear').click();
  await page.waitForFunction(() => document.getElementById('err').textContent !== '');
  equal(await page.locator('#err').textContent(), 'Invalid PIN', 'wrong PIN message');

  // --- login: the page reloads into the search view and lists clauses
  await page.locator('#pin').fill(pin);
  await Promise.all([page.waitForNavigation(), page.getByText('Desbloquear').click()]);
  await page.locator('#q').waitFor();
  check(await page.getByText('Cerrar Sesión PIN').isVisible(), 'logout button');
  await page.locator('#list .card').first().waitFor();
  check(await page.locator('#list .card').count() > 1, 'browse listing on load');

  // --- a search: cards show reply values as text
  await page.locator('#q').pressSequentially('renta');
  await page.waitForFunction(() => {
    const cards = [...document.querySelectorAll('#list .card')];
    return cards.length > 0 && cards.every((c) => c.textContent.includes('renta') || c.textContent.includes('Renta'));
  });
  const card = page.locator('#list .card', { hasText: '<b>1.500</b>' }).first();
  await card.waitFor();
  equal(await page.locator('#list .card b').count(), 0, 'no markup from a snippet');
  check((await card.textContent()).includes('Contrato_Arrendamiento.pdf'), 'card names the document');
  check((await card.textContent()).includes('Pág. 2'), 'card names the page');

  // --- searches answer out of order: a slower earlier one does not replace
  // the latest results
  const slowQuery = (url) => url.pathname === '/api/search' && url.searchParams.get('q') === 'fianza';
  await page.route(slowQuery, async (route) => {
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await route.continue();
  });
  const slowReply = page.waitForResponse((r) => r.url().includes('q=fianza'));
  await page.locator('#q').fill('fianza');
  await page.evaluate(() => { runSearch(); });
  await page.locator('#q').fill('renta');
  await page.evaluate(() => runSearch());
  await slowReply;
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
  check(await page.evaluate(() => {
    const cards = [...document.querySelectorAll('#list .card')];
    return cards.length > 0 && cards.every((c) => c.textContent.includes('renta') || c.textContent.includes('Renta'));
  }), 'the latest search keeps the list');
  await page.unroute(slowQuery);

  // --- the reading sheet
  await card.click();
  equal(await page.locator('#docHdr').textContent(), 'Contrato_Arrendamiento.pdf · Pág. 2', 'sheet header');
  check((await page.locator('#tocHdr').textContent()).includes('Renta <mensual>'), 'clause path as text');
  check((await page.locator('#snip').textContent()).includes('<b>1.500</b>'), 'sheet snippet as text');
  equal(await page.locator('#sha').textContent(), 'Sello Digital de Integridad: ' + originalSha, 'digest line');
  check(await page.locator('#dlBtn').isVisible(), 'download link shown');
  const href = await page.locator('#dlBtn').getAttribute('href');
  check(href.startsWith('/api/evidence?doc=Contrato_Arrendamiento.pdf&node_id='), `certificate link ${href}`);

  // --- the certificate download
  const evidenceReply = page.waitForResponse((r) => r.url().includes('/api/evidence'));
  const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#dlBtn').click()]);
  const reply = await evidenceReply;
  equal(reply.status(), 200, 'evidence status');
  equal(reply.headers()['content-type'], 'application/pdf', 'evidence type');
  equal(reply.headers()['x-quillstone-sha256'], originalSha, 'evidence digest header');
  equal(download.suggestedFilename(), 'Evidencia_Contrato_Arrendamiento.pdf_Pag2.pdf', 'download name');
  const saved = join(scratch, 'downloaded.pdf');
  await download.saveAs(saved);
  const bytes = readFileSync(saved);
  equal(bytes.subarray(0, 5).toString('latin1'), '%PDF-', 'downloaded a PDF');
  check(bytes.length > 1000, 'certificate has content');
  console.log('certificate sha256', createHash('sha256').update(bytes).digest('hex'));

  // --- an ended session shows the portal's refusal as a red card
  const cookies = await context.cookies();
  await context.clearCookies();
  await page.evaluate(() => runSearch());
  await page.waitForFunction(() => document.querySelector('#list .card')?.textContent.startsWith('ERROR'));
  equal(await page.locator('#list .card').textContent(), 'ERROR: PIN authentication required', 'session card');
  await context.addCookies(cookies);

  // --- typing fast: the request past 30 in a minute shows the rate-limit card
  let limited = false;
  for (let i = 0; i < 40 && !limited; i++) {
    await page.evaluate(() => runSearch());
    limited = (await page.locator('#list .card').first().textContent()).startsWith('429_RATE_LIMIT');
  }
  check(limited, 'rate-limit card appears');
  equal(await page.locator('#list .card').count(), 1, 'one red card');
  equal(await page.locator('#list .card').textContent(), '429_RATE_LIMIT: Rate limit exceeded (30 req/min)', 'rate card');

  // --- logout returns to the gate
  await Promise.all([page.waitForNavigation(), page.getByText('Cerrar Sesión PIN').click()]);
  await page.locator('#pin').waitFor();
  equal(await page.locator('#q').count(), 0, 'gate after logout');

  // --- five wrong PINs lock the browser out, the right one included
  const wrong = pin === '123456' ? '654321' : '123456';
  for (let i = 0; i < 5; i++) {
    await page.locator('#pin').fill(wrong);
    await page.evaluate(() => { document.getElementById('err').textContent = ''; });
    await page.getByText('Desbloquear').click();
    await page.waitForFunction(() => document.getElementById('err').textContent !== '');
    equal(await page.locator('#err').textContent(), 'Invalid PIN', `wrong PIN ${i + 1}`);
  }
  await page.locator('#pin').fill(pin);
  await page.evaluate(() => { document.getElementById('err').textContent = ''; });
  await page.getByText('Desbloquear').click();
  await page.waitForFunction(() => document.getElementById('err').textContent !== '');
  equal(await page.locator('#err').textContent(), 'Too many failed PIN attempts', 'lockout message');

  equal(pageErrors.length, 0, `page errors: ${pageErrors.join('; ')}`);
  console.log('portal page: all checks passed');
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
