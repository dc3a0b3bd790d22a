// Drives the built quillstone-mcp over raw pipes with awkward input: blank and
// CRLF lines, notifications, broken JSON, invalid UTF-8, 3 and 10 MB lines, a last
// line without a line feed, a closed stdin and a closed stdout.
// Usage: node mcp-stdio-edges.mjs <path to quillstone-mcp>
import { spawn } from "node:child_process";
import assert from "node:assert/strict";

const program = process.argv[2];

function run(input, { closeStdout = false, timeoutMs = 60000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, ["--readonly", "--fail-closed"], { stdio: ["pipe", "pipe", "pipe"] });
    const out = [];
    const err = [];
    child.stdout.on("data", (d) => out.push(d));
    child.stderr.on("data", (d) => err.push(d));
    child.stdin.on("error", () => {});
    const timer = setTimeout(() => { child.kill("SIGKILL"); reject(new Error("server hung")); }, timeoutMs);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout: Buffer.concat(out), stderr: Buffer.concat(err).toString() });
    });
    if (closeStdout) child.stdout.destroy();
    child.stdin.end(input);
  });
}

const parseError = '{"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"}';
const b = (s) => Buffer.from(s, "utf8");

const cases = [
  // [input bytes, expected reply line or null when no reply]
  [b("\n"), null],
  [b("     \n"), null],
  [b("\t\r\n"), null],
  [b("\u00a0\u2028\n"), null],
  [b('  {"jsonrpc":"2.0","id":1,"method":"ping"}  \r\n'), '{"id":1,"jsonrpc":"2.0","result":{}}'],
  [b('{"jsonrpc":"2.0","method":"notifications/initialized"}\n'), null],
  [b('{"jsonrpc":"2.0","id":3,"method":"notifications/initialized"}\n'),
    '{"error":{"code":-32601,"message":"Method not found: notifications\\/initialized"},"id":3,"jsonrpc":"2.0"}'],
  [b('{"method":"ping"}\n'), null], // no id: a notification
  [b('{"method":"tools/call","params":{"name":"search_vault","arguments":{"query":"x"}}}\n'), null],
  [b("not json\n"), parseError],
  [b("[1,2]\n"), parseError],
  [b('[{"id":1,"method":"ping"}]\n'), parseError],
  [b("42\n"), parseError],
  [b("{}\n"), parseError],
  [b('{"id":2,"method":5}\n'), parseError],
  [b('{"id":4,"method":"nope"}\n'), '{"error":{"code":-32601,"message":"Method not found: nope"},"id":4,"jsonrpc":"2.0"}'],
  [b('{"id":"5.5","method":"ping"}\n'), '{"id":"5.5","jsonrpc":"2.0","result":{}}'],
  [b('{"id":5.5,"method":"ping"}\n'), '{"id":5.5,"jsonrpc":"2.0","result":{}}'],
  [Buffer.concat([b('{"id":"x'), Buffer.from([0xff, 0xc3]), b('","method":"ping"}\n')]),
    '{"id":"x\ufffd\ufffd","jsonrpc":"2.0","result":{}}'],
  [b('{"id":' + "[".repeat(5000) + "]".repeat(5000) + ',"method":"ping"}\n'), parseError],
  [b('{"id":6,"method":"ping","pad":"' + "a".repeat(3 * 1024 * 1024) + '"}\n'), '{"id":6,"jsonrpc":"2.0","result":{}}'],
  // Lines over 4 MiB are parse errors, whatever they hold.
  [b('{"id":6,"method":"ping","pad":"' + "a".repeat(10 * 1024 * 1024) + '"}\n'), parseError],
  [b("{" + "x".repeat(10 * 1024 * 1024) + "\n"), parseError],
  [b('{"id":7,"method":"tools/call","params":{"name":"search_vault","arguments":{"query":"' + "clausula ".repeat(400000) + '"}}}\n'),
    (line) => {
      const reply = JSON.parse(line);
      assert.equal(reply.id, 7);
      assert.equal(reply.result.isError, true);
      assert.equal(JSON.parse(reply.result.content[0].text).code, "403_FAIL_CLOSED");
    }],
  [b('{"id":7,"method":"tools/call","params":{"name":"search_vault","arguments":{"query":"' + "clausula ".repeat(1200000) + '"}}}\n'),
    parseError],
  [b('{"id":8,"method":"ping"}'), '{"id":8,"jsonrpc":"2.0","result":{}}'], // no final line feed
];

{
  const result = await run(Buffer.concat(cases.map(([input]) => input)));
  assert.equal(result.code, 0, result.stderr);
  const text = result.stdout.toString("utf8");
  assert.ok(text.endsWith("\n"), "every reply ends with a line feed");
  const lines = text.slice(0, -1).split("\n");
  const expected = cases.map(([, e]) => e).filter((e) => e !== null);
  assert.equal(lines.length, expected.length, text.slice(0, 2000));
  expected.forEach((e, i) => {
    if (typeof e === "function") e(lines[i]);
    else assert.equal(lines[i], e, `reply ${i}`);
  });
  console.log(`ok: ${lines.length} replies in order, none for blank lines and notifications`);
}

{
  const result = await run(Buffer.alloc(0));
  assert.equal(result.code, 0);
  assert.equal(result.stdout.length, 0);
  console.log("ok: closed stdin ends the server with status 0");
}

{
  const many = Buffer.from('{"jsonrpc":"2.0","id":1,"method":"tools/list"}\n'.repeat(2000));
  const result = await run(many, { closeStdout: true });
  assert.equal(result.signal, null, "no death by signal when the client stops reading");
  assert.equal(result.code, 0);
  console.log("ok: closed stdout ends the server in order");
}
