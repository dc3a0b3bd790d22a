#!/usr/bin/env bash
# Builds the four core libraries as shared objects linked with -z defs, in a
# build of its own beside the test build: a call from a lower layer into a
# higher one (which the include check cannot see) leaves an undefined symbol
# and fails the link. Then checks that no layer needs one above it.
set -euo pipefail
BUILD="$1"
SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
LAYERS_BUILD="$BUILD/shared-layers"
cmake -S "$SRC" -B "$LAYERS_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLSTONE_SHARED_LAYERS=ON \
  -DQUILLSTONE_ASAN=OFF -DQUILLSTONE_APP=OFF -DQUILLSTONE_TESTS=OFF -DQUILLSTONE_BENCH=OFF >/dev/null
cmake --build "$LAYERS_BUILD" -j 8

layers=(QuillstonePlatform QuillstoneIndex QuillstoneReading QuillstoneSharing)
for i in "${!layers[@]}"; do
  lib="$LAYERS_BUILD/QuillstoneCore/lib${layers[$i]}.so"
  [ -f "$lib" ] || { echo "FAIL: $lib was not built as a shared object"; exit 1; }
  needed="$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
  for above in "${layers[@]:$((i + 1))}"; do
    if grep -qx "lib$above.so" <<<"$needed"; then
      echo "FAIL: ${layers[$i]} needs $above, a layer above it"
      exit 1
    fi
  done
done
# Read the whole usage text first: grep -q leaving early would make the
# program's write fail with SIGPIPE, which pipefail reports as a failure.
usage="$("$LAYERS_BUILD/quillstone-mcp" --help 2>&1 || true)"
grep -q "quillstone-mcp" <<<"$usage" || {
  echo "FAIL: quillstone-mcp linked against the shared layers does not start"
  exit 1
}
echo "shared layers: built with -z defs, each needing only those below it"
