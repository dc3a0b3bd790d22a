#!/usr/bin/env bash
# Sets up the machine, builds Quillstone (Release) and starts the desktop
# application. On a desktop (DISPLAY or WAYLAND_DISPLAY set) it opens there.
# Without a display it runs on a virtual screen (Xvfb) and leaves a screenshot
# in <build>/run-shots/ every few seconds, until Ctrl+C or, when
# QUILLSTONE_RUN_SECONDS is set, for that many seconds.
#
#   QUILLSTONE_BUILD_DIR   build folder to use (default: build/); an already
#                          configured folder is only brought up to date
#   QUILLSTONE_RUN_SECONDS stop the application after this many seconds
#   QUILLSTONE_SHOT_EVERY  seconds between screenshots (default 5)
#   QUILLSTONE_SKIP_SETUP  1: do not run scripts/setup.sh first
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QUILLSTONE_BUILD_DIR:-$ROOT/build}"
RUN_SECONDS="${QUILLSTONE_RUN_SECONDS:-}"
SHOT_EVERY="${QUILLSTONE_SHOT_EVERY:-5}"

if [ -n "$RUN_SECONDS" ] && ! [[ "$RUN_SECONDS" =~ ^[0-9]+$ ]]; then
  echo "run: QUILLSTONE_RUN_SECONDS must be a whole number of seconds" >&2
  exit 2
fi
if ! [[ "$SHOT_EVERY" =~ ^[1-9][0-9]*$ ]]; then
  echo "run: QUILLSTONE_SHOT_EVERY must be a whole number of seconds" >&2
  exit 2
fi

# Inner stage: on the virtual screen. Starts the application, takes the
# screenshots and stops it when the time is up or on Ctrl+C.
if [ "${1:-}" = "--inside-virtual-screen" ]; then
  APP="$2" SHOTS="$3" CONTROL="$4"
  mkdir -p "$SHOTS"
  export QT_QPA_PLATFORM=xcb
  echo "$$" >"$CONTROL/inner.pid"
  "$APP" &
  app=$!
  stop() { kill -TERM "$app" 2>/dev/null || true; }
  trap stop INT TERM
  started=$SECONDS n=0
  while kill -0 "$app" 2>/dev/null; do
    sleep 1
    elapsed=$((SECONDS - started))
    # A first picture early (start-up notices last a few seconds), then
    # one every SHOT_EVERY seconds.
    if { [ "$elapsed" -eq 3 ] || [ $((elapsed % SHOT_EVERY)) -eq 0 ]; } && kill -0 "$app" 2>/dev/null; then
      n=$((n + 1))
      shot="$SHOTS/$(printf 'shot-%04d.png' "$n")"
      import -window root "$shot" 2>/dev/null && echo "run: screenshot $shot" || true
    fi
    if [ -n "$RUN_SECONDS" ] && [ "$elapsed" -ge "$RUN_SECONDS" ]; then
      echo "run: $RUN_SECONDS seconds are up, closing Quillstone"
      stop
      break
    fi
  done
  status=0
  wait "$app" || status=$?
  exit "$status"
fi

if [ "${QUILLSTONE_SKIP_SETUP:-0}" != 1 ]; then
  "$ROOT/scripts/setup.sh"
fi
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLSTONE_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" -j "$(nproc)" --target Quillstone quillstone-mcp
APP="$BUILD/Quillstone"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  if [ -z "$RUN_SECONDS" ]; then
    exec "$APP"
  fi
  "$APP" &
  app=$!
  trap 'kill -TERM "$app" 2>/dev/null || true' INT TERM
  for _ in $(seq 1 "$RUN_SECONDS"); do
    kill -0 "$app" 2>/dev/null || break
    sleep 1
  done
  kill -TERM "$app" 2>/dev/null || true
  status=0
  wait "$app" || status=$?
  exit "$status"
fi

echo "run: no display found (DISPLAY and WAYLAND_DISPLAY are unset); starting Quillstone on a virtual screen."
echo "run: screenshots go to $BUILD/run-shots/ every $SHOT_EVERY seconds; stop with Ctrl+C."
# The virtual screen runs in a session of its own, so a Ctrl+C in this
# terminal reaches only this script, which closes Quillstone like Ctrl+Q
# before the screen goes away.
control="$(mktemp -d)"
trap 'rm -rf "$control"' EXIT
inner=("$ROOT/scripts/run.sh" --inside-virtual-screen "$APP" "$BUILD/run-shots" "$control")
launch=(xvfb-run -a -s "-screen 0 1600x1000x24" "${inner[@]}")
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && ! [ -S "${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/bus" ]; then
  echo "run: no session bus found; starting a private one (nothing is kept in a keyring, so the index lives in memory)."
  # A bare bus: no service is started on demand, so no keyring appears
  # half-working; the application says that nothing will be saved.
  cat >"$control/bus.conf" <<'BUS'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS
  launch=(dbus-run-session --config-file="$control/bus.conf" -- "${launch[@]}")
fi
setsid "${launch[@]}" &
session=$!
forward_stop() {
  if [ -s "$control/inner.pid" ]; then
    kill -TERM "$(cat "$control/inner.pid")" 2>/dev/null || true
  else
    kill -TERM -- "-$session" 2>/dev/null || true
  fi
}
trap forward_stop INT TERM
status=0
while kill -0 "$session" 2>/dev/null; do
  status=0
  wait "$session" || status=$?
done
exit "$status"
