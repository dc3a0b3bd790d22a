#!/usr/bin/env bash
# Runs a command on a private D-Bus session bus with an unlocked gnome-keyring
# (Secret Service), in throw-away HOME and XDG folders, so no test ever meets
# the real user's keyring or files. The keyring daemon leaves with its bus.
set -euo pipefail
scratch="$(mktemp -d /tmp/qs-bus.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/run" "$scratch/data" "$scratch/config"
chmod 0700 "$scratch/run"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
dbus-run-session -- bash -c '
  echo -n quillstone-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  exec "$@"
' bash "$@"
