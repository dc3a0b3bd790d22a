#!/usr/bin/env bash
# quillstone-mcp from a terminal: argument dispatch, usage text, status and
# setup, in a throw-away HOME on a private session bus.
set -euo pipefail
BUILD="$1"
SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [ -z "${QS_INNER:-}" ]; then
  QS_INNER=1 exec "$SRC/tests/support/with-session-bus.sh" bash "${BASH_SOURCE[0]}" "$BUILD"
fi

MCP="$BUILD/quillstone-mcp"
OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

USAGE='quillstone-mcp v1.0.0 (Zero-Knowledge Read-Only MCP Server)
Usage:
  quillstone-mcp [--readonly] [--fail-closed]   Start stdio JSON-RPC 2.0 server
  quillstone-mcp setup                            Register into Claude Desktop, Cursor, and Antigravity (.bak backup)
  quillstone-mcp status                           Check mounted vaults & encrypted index status'
printf '%s' "$USAGE" >"$OUT/usage.expected"
[ "$(wc -c <"$OUT/usage.expected")" -eq 360 ] || fail "usage fixture is not 360 bytes"

# Usage: exactly the 360 bytes on stderr, nothing on stdout, status 0.
for args in "-h" "--help" "foo --help bar" "--readonly -h"; do
  # shellcheck disable=SC2086
  "$MCP" $args >"$OUT/stdout" 2>"$OUT/stderr" </dev/null || fail "usage ($args) exit $?"
  cmp -s "$OUT/stderr" "$OUT/usage.expected" || fail "usage text differs for: $args"
  [ ! -s "$OUT/stdout" ] || fail "usage wrote to stdout for: $args"
done

# Words that match nothing start the server: it reads stdin to its end.
for args in "help" "HELP" "--status" "Status" "--readonly --fail-closed" ""; do
  # shellcheck disable=SC2086
  printf '{"jsonrpc":"2.0","id":1,"method":"ping"}\n' | "$MCP" $args >"$OUT/stdout" 2>"$OUT/stderr" \
    || fail "server ($args) exit $?"
  [ "$(cat "$OUT/stdout")" = '{"id":1,"jsonrpc":"2.0","result":{}}' ] || fail "server ($args) answered: $(cat "$OUT/stdout")"
done

# No master secret in the keyring and no index: the server answers from an
# empty index, and neither writes the index nor creates a secret.
printf '%s\n%s\n' '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"search_vault","arguments":{"query":"contrato"}}}' \
  | "$MCP" >"$OUT/stdout" 2>"$OUT/stderr" || fail "server without secret exit $?"
[ "$(sed -n 2p "$OUT/stdout")" = '{"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"[]","type":"text"}],"isError":false}}' ] \
  || fail "search without secret: $(cat "$OUT/stdout")"
if secret-tool lookup service com.glimmerfen.quillstone.vault account qs.master.secret.v1 >/dev/null 2>&1; then
  fail "the server created a master secret"
fi
[ ! -e "$HOME/.local/share/com.glimmerfen.quillstone/vault.idx.enc" ] || fail "the server wrote the index"

# status with no index: empty record, the support folder made private.
printf '{\n  "fail_closed" : true,\n  "readonly" : true,\n  "service" : "quillstone-mcp",\n  "vault_count" : 0,\n  "vaults" : []\n}\n' >"$OUT/status.expected"
"$MCP" --readonly status >"$OUT/stdout" 2>"$OUT/stderr" || fail "status exit $?"
SUPPORT="$HOME/.local/share/com.glimmerfen.quillstone"
[ -d "$SUPPORT" ] || fail "support folder not created"
[ "$(stat -c %a "$SUPPORT")" = 700 ] || fail "support folder mode $(stat -c %a "$SUPPORT")"
[ ! -e "$SUPPORT/vault.idx.enc" ] || fail "status wrote the index"
cmp -s "$OUT/stdout" "$OUT/status.expected" || fail "status record: $(cat "$OUT/stdout")"

# "setup status": status wins, nothing configured.
"$MCP" setup status >"$OUT/stdout" 2>"$OUT/stderr" || fail "setup status exit $?"
grep -q '"service" : "quillstone-mcp"' "$OUT/stdout" || fail "setup status did not print status"
[ ! -e "$HOME/.cursor" ] || fail "setup status configured clients"

# setup: three [OK] lines without backup, then with one.
CLAUDE="$HOME/.config/Claude/claude_desktop_config.json"
CURSOR="$HOME/.cursor/mcp.json"
GEMINI="$HOME/.gemini/config/mcp_config.json"
"$MCP" setup -h >"$OUT/stdout" 2>"$OUT/stderr" || fail "setup exit $?"
[ ! -s "$OUT/stderr" ] || fail "setup -h wrote: $(cat "$OUT/stderr")"
printf '[OK] Claude Desktop: %s\n[OK] Cursor: %s\n[OK] Antigravity: %s\n' "$CLAUDE" "$CURSOR" "$GEMINI" >"$OUT/ok1"
cmp -s "$OUT/stdout" "$OUT/ok1" || { diff "$OUT/ok1" "$OUT/stdout" >&2; fail "first setup output"; }
ESCAPED="$(printf '%s' "$MCP" | sed 's|/|\\/|g')"
for f in "$CLAUDE" "$CURSOR" "$GEMINI"; do
  grep -qF "\"command\" : \"$ESCAPED\"" "$f" || fail "$f does not name $MCP"
done

chmod 600 "$CURSOR"
printf '{"mcpServers":{"other":{"command":"/bin/true","env":{"TOKEN":"t"}}}}' >"$CURSOR"
"$MCP" setup >"$OUT/stdout" 2>"$OUT/stderr" || fail "second setup exit $?"
printf '[OK] Claude Desktop: %s (backup: claude_desktop_config.json.bak)\n[OK] Cursor: %s (backup: mcp.json.bak)\n[OK] Antigravity: %s (backup: mcp_config.json.bak)\n' \
  "$CLAUDE" "$CURSOR" "$GEMINI" >"$OUT/ok2"
cmp -s "$OUT/stdout" "$OUT/ok2" || { diff "$OUT/ok2" "$OUT/stdout" >&2; fail "second setup output"; }
grep -q '"other"' "$CURSOR" || fail "other server lost"
[ "$(stat -c %a "$CURSOR")" = 600 ] || fail "cursor file mode changed to $(stat -c %a "$CURSOR")"

# An unparsable file whose .bak exists: the old backup stays, the new one is
# time-stamped and named in the [OK] line.
printf 'garbage {' >"$GEMINI"
"$MCP" setup >"$OUT/stdout" 2>"$OUT/stderr" || fail "third setup exit $?"
grep -Eq "^\[OK\] Antigravity: $GEMINI \(backup: mcp_config\.json\.bak\.[0-9]{8}T[0-9]{6}Z\)$" "$OUT/stdout" \
  || fail "time-stamped backup not named: $(cat "$OUT/stdout")"
grep -q '"quillstone"' "$GEMINI.bak" || fail "earlier backup was overwritten"
grep -qx 'garbage {' "$GEMINI".bak.* || fail "unparsable content not kept"

# A file nested far too deep to write back: a [WARN] for that client alone,
# the file byte for byte as it was, no backup beside it.
rm -f "$CURSOR".bak*
python3 -c 'import sys; sys.stdout.write("{\"mcpServers\":{},\"x\":" + "[" * 50000 + "]" * 50000 + "}")' >"$CURSOR"
cp "$CURSOR" "$OUT/deep"
"$MCP" setup >"$OUT/stdout" 2>"$OUT/stderr" || fail "deep setup exit $?"
printf '[WARN] Cursor: configuration file is nested more than 64 levels deep and was left unchanged: %s\n' "$CURSOR" >"$OUT/warn"
cmp -s "$OUT/stderr" "$OUT/warn" || { diff "$OUT/warn" "$OUT/stderr" >&2; fail "deep file warning"; }
grep -q '^\[OK\] Claude Desktop: ' "$OUT/stdout" || fail "other clients not configured: $(cat "$OUT/stdout")"
cmp -s "$CURSOR" "$OUT/deep" || fail "deep file was changed"
! ls "$CURSOR".bak* >/dev/null 2>&1 || fail "deep file was backed up"

# No runnable server program to register: a [WARN] per client, nothing
# written, status 0. A copy under another name has no quillstone-mcp beside it.
if [ ! -x "/usr/local/bin/quillstone-mcp" ]; then
  mkdir -p "$OUT/elsewhere"
  cp "$MCP" "$OUT/elsewhere/other-name"
  FRESH="$OUT/fresh-home"
  mkdir -p "$FRESH"
  HOME="$FRESH" "$OUT/elsewhere/other-name" setup >"$OUT/stdout" 2>"$OUT/stderr" || fail "setup without program exit $?"
  [ ! -s "$OUT/stdout" ] || fail "setup without program printed: $(cat "$OUT/stdout")"
  [ "$(grep -c '^\[WARN\] ' "$OUT/stderr")" -eq 3 ] || fail "expected three warnings: $(cat "$OUT/stderr")"
  [ -z "$(ls -A "$FRESH")" ] || fail "setup without program wrote files"
fi
echo "command line: all checks passed"
