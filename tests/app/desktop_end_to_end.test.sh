#!/usr/bin/env bash
# The real Quillstone program from an empty start to an AI assistant opening a
# citation, on a virtual screen with a private session bus (unlocked keyring)
# and the accessibility bus; driven by tests/app/desktop_driver.py. Ctrl+Q
# must end the program with status 0 and a clean sanitizer report, and a
# second start must list the vault again. Quitting while a mount still runs
# lets the mount finish into the index and still ends with status 0.
set -euo pipefail
BUILD="$1"
SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [ -z "${QS_INNER:-}" ]; then
  QS_INNER=1 exec "$SRC/tests/support/with-session-bus.sh" \
    xvfb-run -a -s "-screen 0 1600x1000x24" bash "${BASH_SOURCE[0]}" "$BUILD"
fi

APP="$BUILD/Quillstone"
MCP="$BUILD/quillstone-mcp"
SHOTS="${QUILLSTONE_SHOT_DIR:-$BUILD/e2e-shots}"
mkdir -p "$SHOTS"
OUT="$(mktemp -d)"
BUS_LAUNCHER="" APP_PID=""
cleanup() {
  [ -n "$APP_PID" ] && kill -KILL "$APP_PID" 2>/dev/null || true
  [ -n "$BUS_LAUNCHER" ] && kill "$BUS_LAUNCHER" 2>/dev/null || true
  rm -rf "$OUT"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; for log in "$OUT"/app-*.log; do [ -f "$log" ] && { echo "--- $log"; tail -n 60 "$log"; } >&2; done; exit 1; }

/usr/libexec/at-spi-bus-launcher --launch-immediately &
BUS_LAUNCHER=$!
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# The screen has no window manager: Qt places the window at the origin.
export QT_QPA_PLATFORM=xcb

start_app() { # log name
  "$APP" >"$OUT/app-$1.log" 2>&1 &
  APP_PID=$!
}

quit_with_ctrl_q() { # log name
  local window=""
  for _ in $(seq 1 100); do
    window="$(xdotool search --onlyvisible --pid "$APP_PID" --name '^Quillstone$' 2>/dev/null | head -n1 || true)"
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || fail "no Quillstone window to send Ctrl+Q to"
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  xdotool key --clearmodifiers ctrl+q
  local status=0 waited=0
  while kill -0 "$APP_PID" 2>/dev/null; do
    sleep 0.2
    waited=$((waited + 1))
    [ "$waited" -le 300 ] || fail "Quillstone still runs 60 s after Ctrl+Q"
  done
  wait "$APP_PID" || status=$?
  APP_PID=""
  [ "$status" -eq 0 ] || fail "Quillstone exited with status $status after Ctrl+Q"
  if grep -E "ERROR: (Address|Leak)Sanitizer|runtime error:" "$OUT/app-$1.log" >/dev/null; then
    fail "sanitizer report in the $1 run"
  fi
}

start_app first
mkdir -p "$OUT/saved"
timeout 600 /usr/bin/python3 "$SRC/tests/app/desktop_driver.py" first "$SHOTS" "$MCP" "$OUT/saved" || fail "first run"
quit_with_ctrl_q first

start_app again
timeout 300 /usr/bin/python3 "$SRC/tests/app/desktop_driver.py" again || fail "second run"
import -window root "$SHOTS/e2e-second-start.png" || true
quit_with_ctrl_q again

# Quit at once after starting a mount, in a home of its own.
export HOME="$OUT/second-home"
mkdir -p "$HOME"
start_app mount
timeout 300 /usr/bin/python3 "$SRC/tests/app/desktop_driver.py" mount || fail "starting a mount"
# The press lands a moment later; quit as soon as the sample folder appears.
for _ in $(seq 1 300); do
  [ -d "$HOME/.local/share/com.glimmerfen.quillstone/SampleCorpusReadOnly" ] && break
  sleep 0.1
done
[ -d "$HOME/.local/share/com.glimmerfen.quillstone/SampleCorpusReadOnly" ] || fail "the mount did not start"
quit_with_ctrl_q mount
"$MCP" status >"$OUT/status.json" 2>"$OUT/status.err" || fail "status after quitting: $(cat "$OUT/status.err")"
grep -q '"vault_count" : 1' "$OUT/status.json" || fail "the mount did not reach the index: $(cat "$OUT/status.json")"
echo "end-to-end run passed"
