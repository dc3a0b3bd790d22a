#!/usr/bin/env bash
# The portal advertises itself as "quillstone" (_http._tcp, its real port)
# through a real Avahi daemon, and withdraws when it goes away. The daemon
# runs on a private system bus in a scratch folder, never the machine's own.
set -euo pipefail
BUILD="$1"
SCRATCH="$(mktemp -d /tmp/qs-portal-mdns.XXXXXX)"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$SCRATCH"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$SCRATCH/avahi.log" ] && cat "$SCRATCH/avahi.log" >&2; exit 1; }

for tool in avahi-daemon avahi-browse dbus-daemon; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done

cat >"$SCRATCH/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$SCRATCH/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
cat >"$SCRATCH/avahi.conf" <<CONF
[server]
use-ipv4=yes
use-ipv6=no
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONF

dbus-daemon --config-file="$SCRATCH/bus.conf" --nofork --nopidfile &
PIDS+=($!)
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$SCRATCH/system_bus_socket"
for _ in $(seq 1 50); do [ -S "$SCRATCH/system_bus_socket" ] && break; sleep 0.1; done

# Without a daemon on the bus the portal serves all the same.
mkfifo "$SCRATCH/quiet-stdin"
"$BUILD/portal-fixture" --advertise <"$SCRATCH/quiet-stdin" >"$SCRATCH/quiet-out" 2>&1 &
QUIET=$!
exec 4>"$SCRATCH/quiet-stdin"
for _ in $(seq 1 100); do grep -q '^sha=' "$SCRATCH/quiet-out" 2>/dev/null && break; sleep 0.1; done
QUIET_PORT="$(sed -n 's/^port=//p' "$SCRATCH/quiet-out")"
[ -n "$QUIET_PORT" ] || fail "portal did not start without a daemon: $(cat "$SCRATCH/quiet-out")"
curl -fsS "http://127.0.0.1:$QUIET_PORT/api/health" | grep -q '"service":"quillstone-lan"' || fail "no health reply"
exec 4>&-
wait "$QUIET" || fail "fixture failed without a daemon"

# Only one avahi-daemon can run on a machine (it keeps a fixed pid file).
if avahi-daemon --check 2>/dev/null; then
  echo "portal advertising: the machine's own avahi-daemon runs; the daemon part is left out here"
  exit 0
fi
avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$SCRATCH/avahi.conf" >"$SCRATCH/avahi.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 1 100); do grep -q 'Server startup complete' "$SCRATCH/avahi.log" && break; sleep 0.1; done
grep -q 'Server startup complete' "$SCRATCH/avahi.log" || fail "avahi-daemon did not start"

mkfifo "$SCRATCH/stdin"
"$BUILD/portal-fixture" --advertise <"$SCRATCH/stdin" >"$SCRATCH/out" 2>&1 &
FIXTURE=$!
PIDS+=($FIXTURE)
exec 3>"$SCRATCH/stdin"
for _ in $(seq 1 100); do grep -q '^sha=' "$SCRATCH/out" 2>/dev/null && break; sleep 0.1; done
PORT="$(sed -n 's/^port=//p' "$SCRATCH/out")"
[ -n "$PORT" ] || fail "portal did not start: $(cat "$SCRATCH/out")"

found=""
for _ in $(seq 1 20); do
  if avahi-browse --resolve --terminate --parsable --no-db-lookup _http._tcp >"$SCRATCH/browse" 2>&1 \
     && grep -E '^=;[^;]*;IPv4;quillstone;_http\._tcp;local;[^;]*;[^;]*;'"$PORT"';' "$SCRATCH/browse" >/dev/null; then
    found=1; break
  fi
  sleep 0.25
done
[ -n "$found" ] || fail "service not advertised on port $PORT: $(cat "$SCRATCH/browse")"

# The portal object goes away: the advertisement goes with it.
exec 3>&-
wait "$FIXTURE" || fail "fixture failed"
gone=""
for _ in $(seq 1 20); do
  avahi-browse --terminate --parsable --no-db-lookup _http._tcp >"$SCRATCH/browse" 2>&1 || true
  if ! grep -q ';quillstone;_http\._tcp;' "$SCRATCH/browse"; then gone=1; break; fi
  sleep 0.25
done
[ -n "$gone" ] || fail "advertisement stayed after the portal ended"
echo "portal advertising: ok"
