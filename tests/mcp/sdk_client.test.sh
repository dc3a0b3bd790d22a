#!/usr/bin/env bash
# The official MCP SDK client against the built server, on a private session
# bus with an unlocked gnome-keyring: the server must find the sealed index
# written under HOME, unseal it through the Secret Service and answer from it,
# and its open-citation request must reach a listener on the bus.
set -euo pipefail
BUILD="$1"
SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [ -z "${QS_INNER:-}" ]; then
  QS_INNER=1 exec "$SRC/tests/support/with-session-bus.sh" bash "${BASH_SOURCE[0]}" "$BUILD"
fi

MCP="$BUILD/quillstone-mcp"
OUT="$(mktemp -d)"
MONITOR=""
cleanup() { [ -n "$MONITOR" ] && kill "$MONITOR" 2>/dev/null; rm -rf "$OUT"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The desktop side: a sealed index and its master secret in the keyring.
"$BUILD/mcp-index-fixture" "$OUT/facts.json"
[ -f "$HOME/.local/share/com.glimmerfen.quillstone/vault.idx.enc" ] || fail "fixture wrote no index"
secret-tool lookup service com.glimmerfen.quillstone.vault account qs.master.secret.v1 >"$OUT/secret" \
  || fail "fixture left no master secret in the keyring"

# A listener nobody here wrote.
dbus-monitor --session "type='signal',interface='com.glimmerfen.quillstone',member='openVerifiedCitation'" \
  >"$OUT/monitor" 2>&1 &
MONITOR=$!
sleep 1

node "$SRC/tests/js/mcp-sdk-client.mjs" "$MCP" "$OUT/facts.json"

DOC="$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1],"utf8")).docFilename)' "$OUT/facts.json")"
for _ in $(seq 1 50); do grep -q "$DOC" "$OUT/monitor" && break; sleep 0.1; done
grep -q "member=openVerifiedCitation" "$OUT/monitor" || fail "no signal on the bus: $(cat "$OUT/monitor")"
# dbus-monitor prints the one string argument as: string "<json>"
ARG="$(grep -A1 'member=openVerifiedCitation' "$OUT/monitor" | sed -n 's/^ *string "\(.*\)"$/\1/p' | head -n1)"
node -e '
  const got = JSON.parse(process.argv[1]);
  const want = { doc: process.argv[2], page: 2, bbox: [72, 140.5, 300, 28] };
  const same = JSON.stringify(Object.keys(got).sort()) === JSON.stringify(Object.keys(want).sort())
    && got.doc === want.doc && got.page === want.page && JSON.stringify(got.bbox) === JSON.stringify(want.bbox);
  if (!same) { console.error("event on the bus:", process.argv[1]); process.exit(1); }
' "$ARG" "$DOC" || fail "event JSON on the bus"

# status under the same reduced environment sees the vault.
env -i HOME="$HOME" PATH="$PATH" USER="${USER:-root}" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
  LSAN_OPTIONS="${LSAN_OPTIONS:-}" "$MCP" status >"$OUT/status"
grep -q '"vault_count" : 1' "$OUT/status" || fail "status: $(cat "$OUT/status")"
grep -q '"reachable" : true' "$OUT/status" || fail "status: $(cat "$OUT/status")"
grep -q '"refused_pages" : 0' "$OUT/status" || fail "status: $(cat "$OUT/status")"
# Scans that OCR could not read are told, in both languages.
grep -q '"unread_scanned_pages" : 2' "$OUT/status" || fail "status: $(cat "$OUT/status")"
grep -q '"en" : "2 scanned pages could not be read: ' "$OUT/status" || fail "status: $(cat "$OUT/status")"
grep -q '"es" : "No se pudieron leer 2 páginas escaneadas: ' "$OUT/status" || fail "status: $(cat "$OUT/status")"
# Without the bus variable the server finds the user's bus socket itself
# ($XDG_RUNTIME_DIR/bus here, /run/user/<uid>/bus on a desktop) and still
# unseals the index through the Secret Service.
SOCKET="$(printf '%s' "$DBUS_SESSION_BUS_ADDRESS" | sed -n 's/^unix:path=\([^,]*\).*/\1/p')"
if [ -n "$SOCKET" ]; then
  ln -sf "$SOCKET" "$XDG_RUNTIME_DIR/bus"
  env -i HOME="$HOME" PATH="$PATH" USER="${USER:-root}" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
    LSAN_OPTIONS="${LSAN_OPTIONS:-}" "$MCP" status >"$OUT/status"
  rm -f "$XDG_RUNTIME_DIR/bus"
  grep -q '"vault_count" : 1' "$OUT/status" || fail "status without the bus variable: $(cat "$OUT/status")"
fi

# The server only read the keyring: the secret is the one the fixture made.
secret-tool lookup service com.glimmerfen.quillstone.vault account qs.master.secret.v1 | cmp -s - "$OUT/secret" \
  || fail "the master secret changed"
echo "sdk client: all checks passed"
