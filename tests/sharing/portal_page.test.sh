#!/usr/bin/env bash
# The portal's page in headless Chromium against a running portal on
# 127.0.0.1 (tests/js/portal-page.mjs does the checks).
set -euo pipefail
BUILD="$1"
SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SCRATCH="$(mktemp -d /tmp/qs-portal-page.XXXXXX)"
FIXTURE_PID=""
cleanup() {
  if [ -n "$FIXTURE_PID" ]; then kill "$FIXTURE_PID" 2>/dev/null || true; wait "$FIXTURE_PID" 2>/dev/null || true; fi
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

mkfifo "$SCRATCH/stdin"
"$BUILD/portal-fixture" <"$SCRATCH/stdin" >"$SCRATCH/out" 2>"$SCRATCH/err" &
FIXTURE_PID=$!
exec 3>"$SCRATCH/stdin" # keeps the fixture serving until this script ends

for _ in $(seq 1 200); do
  grep -q '^sha=' "$SCRATCH/out" 2>/dev/null && break
  kill -0 "$FIXTURE_PID" 2>/dev/null || { cat "$SCRATCH/err" >&2; echo "FAIL: fixture exited" >&2; exit 1; }
  sleep 0.1
done
PORT="$(sed -n 's/^port=//p' "$SCRATCH/out")"
PIN="$(sed -n 's/^pin=//p' "$SCRATCH/out")"
SHA="$(sed -n 's/^sha=//p' "$SCRATCH/out")"
[ -n "$PORT" ] && [ -n "$PIN" ] && [ -n "$SHA" ] || { echo "FAIL: fixture did not report its port" >&2; exit 1; }

cd "$SRC/tests/js"
node portal-page.mjs "$PORT" "$PIN" "$SHA" "$SCRATCH"
