#!/usr/bin/env bash
# Sets up the machine, builds the programs and runs the main job.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh"
BUILD="${QUILLSTONE_BUILD_DIR:-$ROOT/build}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLSTONE_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
if [ -x "$BUILD/quillstone-mcp" ]; then
  exec "$BUILD/quillstone-mcp" status
fi
echo "Quillstone core built in $BUILD"
