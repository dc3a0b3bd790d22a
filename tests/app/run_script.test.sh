#!/usr/bin/env bash
# scripts/run.sh on a machine without a display or session bus: it must say
# so, run Quillstone on a virtual screen for QUILLSTONE_RUN_SECONDS, leave a
# screenshot of the window in <build>/run-shots/ and end with status 0. It
# reuses this build instead of making a Release build.
set -euo pipefail
BUILD="$1"
SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT
fail() { echo "FAIL: $*" >&2; tail -n 40 "$SCRATCH/run.log" >&2 || true; exit 1; }

rm -rf "$BUILD/run-shots"
mkdir -p "$SCRATCH/home" "$SCRATCH/run"
chmod 0700 "$SCRATCH/run"
status=0
timeout 240 env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM \
  HOME="$SCRATCH/home" XDG_RUNTIME_DIR="$SCRATCH/run" \
  QUILLSTONE_BUILD_DIR="$BUILD" QUILLSTONE_RUN_SECONDS=15 QUILLSTONE_SKIP_SETUP=1 \
  bash "$SRC/scripts/run.sh" >"$SCRATCH/run.log" 2>&1 </dev/null || status=$?
[ "$status" -eq 0 ] || fail "run.sh exited with status $status"
grep -q "no display found" "$SCRATCH/run.log" || fail "run.sh did not say that there is no display"
grep -q "no session bus found" "$SCRATCH/run.log" || fail "run.sh did not say that there is no session bus"
shopt -s nullglob
shots=("$BUILD"/run-shots/*.png)
[ "${#shots[@]}" -ge 1 ] || fail "no screenshot in $BUILD/run-shots"
# The last screenshot shows the window, not an empty screen.
colours="$(convert "${shots[-1]}" -format %k info:)"
[ "$colours" -gt 50 ] || fail "the screenshot ${shots[-1]} is nearly blank ($colours colours)"
if grep -E "ERROR: (Address|Leak)Sanitizer|runtime error:" "$SCRATCH/run.log" >/dev/null; then
  fail "sanitizer report"
fi
echo "run.sh left ${#shots[@]} screenshots"
