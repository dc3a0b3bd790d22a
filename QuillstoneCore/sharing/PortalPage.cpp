/*
 * Builds the portal's single HTML page by joining constant fragments around two escaped values.
 * The server chooses between the PIN form and the search view; the script at the end is the same
 * for both and talks to the /api addresses from the browser. It finds its elements by id, so an id
 * changed in a fragment must change in the script too. After a successful unlock or any logout the
 * script reloads the page, which makes the server choose the view afresh.
 */
#include "sharing/PortalPage.h"

namespace quillstone::PortalPage {
namespace {

// Stops in the middle of the header, inside the bold title, so that render can append the firm's
// seal right there. The raw string ends at the delimiter with HTML in it, so quotes and
// parentheses in the styles need no escaping. The style classes are shared with the later
// fragments and with the script, which gives its result cards the class "card".
constexpr std::string_view documentStart = R"HTML(<!DOCTYPE html>
<html lang="es">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>Quillstone · Acceso en Oficina :3080</title>
<style>
*{box-sizing:border-box}
body{margin:0;background:#F6F5F2;color:#141518;font-family:-apple-system,BlinkMacSystemFont,'Inter',sans-serif;min-height:100vh;display:flex;flex-direction:column}
.bar{background:#FFFFFF;border-bottom:1px solid #DFDDD6;padding:12px 18px;display:flex;flex-wrap:wrap;justify-content:space-between;align-items:center;gap:10px}
.badge{background:#EFECE6;border:1px solid #DFDDD6;color:#52565E;font:600 11px ui-monospace,monospace;padding:4px 8px;border-radius:6px}
.accent{background:#181A1F;color:#FFFFFF;border:1px solid #181A1F;font-weight:600;padding:8px 14px;border-radius:7px;cursor:pointer;font-size:12px;white-space:nowrap;flex-shrink:0}
.wrap{max-width:1200px;width:100%;margin:0 auto;padding:18px;flex:1}
.gate{max-width:420px;margin:60px auto;background:#FFFFFF;border:1px solid #DFDDD6;border-radius:10px;padding:28px;text-align:center}
.pin{width:170px;text-align:center;font:700 20px ui-monospace,monospace;letter-spacing:0.25em;background:#FAF9F6;color:#141518;border:1px solid #C9C6BE;border-radius:7px;padding:10px}
.grid{display:grid;grid-template-columns:1fr;gap:16px}
@media (min-width:860px){.grid{grid-template-columns:420px 1fr}}
.card{background:#FFFFFF;border:1px solid #DFDDD6;border-radius:8px;padding:12px;margin-bottom:10px;cursor:pointer;text-align:left;width:100%;color:inherit;display:block;font:inherit}
.card:hover{border-color:#C9C6BE;background:#FAF9F6}
.sheet{background:#FFFFFF;color:#141518;border-radius:8px;padding:22px;font-family:Georgia,serif;border:1px solid #DFDDD6}
.hl{background:rgba(242,194,48,0.34);border-bottom:1.5px solid rgba(196,142,18,0.55);padding:4px 6px;display:block;margin:10px 0}
.search{width:100%;background:#FFFFFF;color:#141518;border:1px solid #DFDDD6;border-radius:7px;padding:10px 12px;font-size:13px;margin-bottom:12px}
.mono{font-family:ui-monospace,SFMono-Regular,monospace}
.err{color:#991B1B;font-size:12px;margin-top:8px}
</style>
</head>
<body>
<header class="bar"><div style="display:flex;align-items:center;gap:10px"><span class="badge">RED LOCAL · SOLO LECTURA</span><b style="font-size:14px">Quillstone · )HTML";

// Closes the bold title and its box but leaves the header open, because the logout button or the
// address still has to go into it; the bar's space-between layout pushes that item to the right.
constexpr std::string_view titleEnd = "</b></div>";

// logout() reloads the page even when its request fails, so what appears next depends on whether
// the server still counts the browser as authenticated.
constexpr std::string_view logoutButton = R"HTML(<button class="accent" onclick="logout()">Cerrar Sesión PIN</button>)HTML";

// Closes the header left open since documentStart and opens the main element, which scriptAndEnd
// closes in its first line.
constexpr std::string_view mainStart = "</header>\n<main class=\"wrap\">\n";

// unlock() reads the field "pin" and writes failures into "err". The PIN travels as a JSON string,
// so "012345" keeps its leading zero. This view has no element "q", and so the script's last line
// starts no search here.
constexpr std::string_view pinGate = R"HTML(<div class="gate">
<h2 style="font-size:18px;color:#141518;margin:0 0 8px 0">Red de Oficina (Wi-Fi Local)</h2>
<p style="font-size:12px;color:#52565E;margin:0 0 18px 0">Tus expedientes nunca suben a internet. Ingresa el PIN de 6 dígitos para consultar en modo solo lectura.</p>
<div style="display:flex;justify-content:center;align-items:center;gap:10px"><input id="pin" class="pin" maxlength="6" placeholder="000000" inputmode="numeric" autocomplete="off"><button class="accent" onclick="unlock()">Desbloquear</button></div>
<div id="err" class="err"></div>
</div>
)HTML";

// The presence of "q" makes the script search once on loading, with the field's current text.
// Later searches wait for 250 ms without typing: input at 0, 100 and 200 ms leads to one search at
// 450 ms. Each search takes a number, and a reply whose number is no longer the latest is dropped
// before it touches "list". The export link stays hidden until showHit has given it the document
// and node of a clicked card.
constexpr std::string_view searchGrid = R"HTML(<div class="grid">
<div><input id="q" class="search" placeholder="Buscar cláusula, folio o concepto..." oninput="queueSearch()" autocomplete="off"><div id="list"></div></div>
<div class="sheet">
<div class="mono" style="font-size:11px;color:#7A7F89;display:flex;justify-content:space-between;border-bottom:1px solid #DFDDD6;padding-bottom:6px"><span id="docHdr">Selecciona una cláusula</span><b>SOLO LECTURA</b></div>
<div id="tocHdr" style="font-weight:600;font-size:13px;font-family:-apple-system,sans-serif;margin-top:10px;color:#141518"></div>
<div id="snip" class="hl">Usa el buscador de la izquierda para consultar cláusulas desde la red local del despacho sin exponer carpetas completas.</div>
<div style="display:flex;justify-content:space-between;align-items:center;margin-top:14px;border-top:1px solid #DFDDD6;padding-top:10px"><span id="sha" class="mono" style="font-size:10px;color:#52565E"></span><a id="dlBtn" class="accent" style="text-decoration:none;display:none" href="#">Exportar Certificado PDF</a></div>
</div>
</div>
)HTML";

// Every value from a reply goes in as text content, never as markup.
constexpr std::string_view scriptAndEnd = R"HTML(</main>
<script>
function el(tag, text, style) {
  const node = document.createElement(tag);
  if (text !== undefined) node.textContent = String(text);
  if (style) node.style.cssText = style;
  return node;
}
async function unlock() {
  const pin = document.getElementById('pin').value.trim();
  const errLine = document.getElementById('err');
  try {
    const reply = await fetch('/api/auth', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify({pin: pin})});
    const data = await reply.json();
    if (data.ok === true) { location.reload(); return; }
    errLine.textContent = data.error ? String(data.error) : 'PIN inválido';
  } catch (e) {
    errLine.textContent = 'PIN inválido';
  }
}
async function logout() {
  try { await fetch('/api/logout', {method: 'POST'}); } catch (e) {}
  location.reload();
}
function showHit(hit) {
  document.getElementById('docHdr').textContent = String(hit.doc) + ' · Pág. ' + String(hit.page);
  document.getElementById('tocHdr').textContent = String(hit.toc_path);
  document.getElementById('snip').textContent = String(hit.snippet);
  document.getElementById('sha').textContent = 'Sello Digital de Integridad: ' + String(hit.sha256);
  const link = document.getElementById('dlBtn');
  link.href = '/api/evidence?doc=' + encodeURIComponent(hit.doc) + '&node_id=' + encodeURIComponent(hit.node_id);
  link.style.display = 'inline-block';
}
// Typing searches once the keys pause (each search counts against the
// per-minute allowance), and only the latest search may fill the list:
// searches run side by side and can answer out of order.
let searchTimer = null;
let searchTurn = 0;
function queueSearch() {
  clearTimeout(searchTimer);
  searchTimer = setTimeout(runSearch, 250);
}
async function runSearch() {
  clearTimeout(searchTimer);
  const turn = ++searchTurn;
  const list = document.getElementById('list');
  let data;
  try {
    const reply = await fetch('/api/search?q=' + encodeURIComponent(document.getElementById('q').value));
    data = await reply.json();
  } catch (e) {
    data = {ok: false};
  }
  if (turn !== searchTurn) return;
  list.replaceChildren();
  if (data.ok !== true) {
    list.appendChild(el('div', (data.code ? String(data.code) : 'ERROR') + ': ' + (data.error ? String(data.error) : ''),
                        'border-color:#991B1B;color:#991B1B;cursor:default')).className = 'card';
    return;
  }
  for (const hit of (data.results || [])) {
    const card = el('button');
    card.className = 'card';
    card.type = 'button';
    const top = el('div', undefined, 'color:#7A7F89;font-size:11px;display:flex;justify-content:space-between');
    top.appendChild(el('span', hit.doc));
    top.appendChild(el('span', 'Pág. ' + String(hit.page)));
    card.appendChild(top);
    card.appendChild(el('div', hit.toc_path, 'color:#141518;font-size:14px;font-weight:600;margin-top:4px'));
    card.appendChild(el('div', hit.snippet, 'font-size:12.5px;color:#52565E;margin-top:4px'));
    card.addEventListener('click', () => showHit(hit));
    list.appendChild(card);
  }
}
if (document.getElementById('q')) runSearch();
</script>
</body>
</html>
)HTML";

} // namespace

// Replaces the five characters that could end a text or a quoted attribute value. Each input
// character is handled once, so the ampersands added here are not escaped again; text that is
// already escaped would be, turning "&lt;" into "&amp;lt;", so pass raw text and call this once.
std::string escapedHTML(std::string_view text)
{
    std::string out;
    // Enough when nothing needs escaping; otherwise the string grows as needed.
    out.reserve(text.size());
    // Going byte by byte is fine for UTF-8: the bytes of a multi-byte character are all above the
    // ASCII range and match none of the cases, so "ñ" passes through whole.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// The order of the appends matters, since several fragments open elements that a later one closes.
// `authenticated` only selects what is shown; nothing is checked here, so the caller must have
// settled it.
std::string render(bool authenticated, std::string_view firmSeal, std::uint16_t activePort, std::string_view officeHost)
{
    std::string page;
    // A size hint that saves reallocations, not a limit on the page.
    page.reserve(12000);
    page += documentStart;
    // The seal lands inside the bold title, where unescaped text could open elements of its own.
    page += escapedHTML(firmSeal);
    page += titleEnd;
    if (authenticated) {
        page += logoutButton;
    } else {
        page += R"(<span class="mono" style="font-size:11px;color:#7A7F89">)";
        // Escaped after joining, so the host name cannot add markup either.
        page += escapedHTML("http://" + std::string(officeHost) + ":" + std::to_string(activePort));
        page += "</span>";
    }
    page += mainStart;
    // Exactly one view is sent, so the ids of the other do not exist in the page and the script
    // must test for them before use.
    page += authenticated ? searchGrid : pinGate;
    // Comes last so that the elements already exist when the script's final line looks for "q".
    page += scriptAndEnd;
    return page;
}

} // namespace quillstone::PortalPage
