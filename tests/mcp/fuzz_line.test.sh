#!/usr/bin/env bash
# Fuzzes the MCP line handler with libFuzzer for a bounded time, in a clang
# build of its own beside the test build.
set -euo pipefail
BUILD="$1"
SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if ! command -v clang++ >/dev/null 2>&1; then
  echo "skipped: clang++ is not installed, so the line handler cannot be fuzzed here"
  exit 77
fi
FUZZ_BUILD="$BUILD/fuzz"
mkdir -p "$FUZZ_BUILD"
# One build at a time in the shared fuzz build.
(
  flock 9
  cmake -S "$SRC" -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQUILLSTONE_ASAN=ON -DQUILLSTONE_FUZZ=ON -DQUILLSTONE_TESTS=OFF -DQUILLSTONE_APP=OFF -DQUILLSTONE_BENCH=OFF >/dev/null
  cmake --build "$FUZZ_BUILD" --target fuzz_mcp_line -j 6
) 9>"$BUILD/fuzz.lock"
CORPUS="$(mktemp -d)"
trap 'rm -rf "$CORPUS"' EXIT
cp "$SRC"/tests/mcp/fuzz-seeds/* "$CORPUS"/
"$FUZZ_BUILD/fuzz_mcp_line" -max_total_time="${QUILLSTONE_FUZZ_SECONDS:-30}" -max_len=65536 -timeout=20 \
  -rss_limit_mb=4096 -print_final_stats=1 "$CORPUS"
