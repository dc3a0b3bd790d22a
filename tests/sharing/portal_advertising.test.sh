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

# start_portal NAME FD: a fixture with advertising on, serving while file
# descriptor FD of this script stays open; sets PORT.
start_portal() {
  mkfifo "$SCRATCH/$1-stdin"
  "$BUILD/portal-fixture" --advertise <"$SCRATCH/$1-stdin" >"$SCRATCH/$1-out" 2>&1 &
  PIDS+=($!)
  eval "PID_$1=$!"
  eval "exec $2>\"\$SCRATCH/$1-stdin\""
  for _ in $(seq 1 100); do grep -q '^sha=' "$SCRATCH/$1-out" 2>/dev/null && break; sleep 0.1; done
  PORT="$(sed -n 's/^port=//p' "$SCRATCH/$1-out")"
  [ -n "$PORT" ] || fail "portal $1 did not start: $(cat "$SCRATCH/$1-out")"
}
# advertised NAME PORT: waits until the daemon resolves the service (NAME as
# avahi-browse writes it in parsable form, "\032" for a space).
advertised() {
  for _ in $(seq 1 20); do
    avahi-browse --resolve --terminate --parsable --no-db-lookup _http._tcp >"$SCRATCH/browse" 2>&1 || true
    NAME="$1" WANTED_PORT="$2" awk -F';' '$1 == "=" && $3 == "IPv4" && $4 == ENVIRON["NAME"] &&
      $5 == "_http._tcp" && $9 == ENVIRON["WANTED_PORT"] { found = 1 } END { exit !found }' "$SCRATCH/browse" \
      && return 0
    sleep 0.25
  done
  fail "service $1 not advertised on port $2: $(cat "$SCRATCH/browse")"
}

start_portal first 3
FIRST_PORT="$PORT"
advertised 'quillstone' "$FIRST_PORT"

# A second portal on the network takes the next free name, as Bonjour renames.
start_portal second 5
advertised 'quillstone\032\0352' "$PORT"
advertised 'quillstone' "$FIRST_PORT"

# The portal objects go away: their advertisements go with them.
exec 3>&- 5>&-
wait "$PID_first" || fail "first fixture failed"
wait "$PID_second" || fail "second fixture failed"
gone=""
for _ in $(seq 1 20); do
  avahi-browse --terminate --parsable --no-db-lookup _http._tcp >"$SCRATCH/browse" 2>&1 || true
  if ! grep -q ';quillstone' "$SCRATCH/browse"; then gone=1; break; fi
  sleep 0.25
done
[ -n "$gone" ] || fail "advertisements stayed after the portals ended: $(cat "$SCRATCH/browse")"
echo "portal advertising: ok"
