#!/usr/bin/env bash
# A gigabyte without a line feed on the server's input: its peak memory
# stays bounded, the line is answered as a parse error, and the next request
# is answered as usual.
set -euo pipefail
BUILD="$1"
SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
MCP="$BUILD/quillstone-mcp"
WORK="$(mktemp -d)"
SERVER=""
cleanup() {
  if [ -n "$SERVER" ]; then kill "$SERVER" 2>/dev/null || true; wait "$SERVER" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkfifo "$WORK/in"
# The last word is ignored by the server and tells this run's process apart.
MARK="line-memory-$$"
"$SRC/tests/support/with-session-bus.sh" "$MCP" --readonly --fail-closed "$MARK" <"$WORK/in" >"$WORK/out" 2>"$WORK/err" &
SERVER=$!
exec 3>"$WORK/in"

# The server itself (the bus wrapper's child).
PID=""
for _ in $(seq 1 100); do
  PID="$(pgrep -f "^$MCP --readonly --fail-closed $MARK\$" | head -1 || true)"
  [ -n "$PID" ] && break
  sleep 0.1
done
[ -n "$PID" ] || fail "server did not start"

head -c $((1024 * 1024 * 1024)) /dev/zero | tr '\0' 'a' >&3
printf '\n{"jsonrpc":"2.0","id":1,"method":"ping"}\n' >&3

for _ in $(seq 1 600); do
  [ "$(wc -l <"$WORK/out")" -ge 2 ] && break
  sleep 0.1
done
PEAK_KB="$(awk '/^VmHWM:/ {print $2}' "/proc/$PID/status")"
exec 3>&-
wait "$SERVER" || true
SERVER=""

[ "$(sed -n 1p "$WORK/out")" = '{"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"}' ] \
  || fail "first answer: $(head -c 300 "$WORK/out")"
[ "$(sed -n 2p "$WORK/out")" = '{"id":1,"jsonrpc":"2.0","result":{}}' ] || fail "second answer: $(sed -n 2p "$WORK/out" | head -c 300)"
echo "peak resident memory: $((PEAK_KB / 1024)) MiB for a 1 GiB line"
# The sanitizer build keeps its own shadow memory; 256 MiB is far below the
# gigabyte a whole-line buffer would take.
[ "$PEAK_KB" -lt $((256 * 1024)) ] || fail "peak resident memory ${PEAK_KB} kB"
