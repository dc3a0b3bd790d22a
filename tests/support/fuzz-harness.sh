# Sourced by the fuzz scripts. fuzz_harness BUILD HARNESS SEEDS MAX_LEN
# builds one libFuzzer harness in a clang build of its own beside the test
# build BUILD (shared by every fuzz script) and runs it for a bounded time on
# a scratch copy of the seed folder SEEDS, inputs up to MAX_LEN bytes.
# Without clang there is no libFuzzer: the test is skipped, not passed.
fuzz_harness() {
  local build="$1" harness="$2" seeds="$3" max_len="$4"
  if ! command -v clang++ >/dev/null 2>&1; then
    echo "skipped: clang++ is not installed, so $harness cannot be built here"
    exit 77
  fi
  local src
  src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  local fuzz_build="$build/fuzz"
  mkdir -p "$fuzz_build"
  # One build at a time in the shared fuzz build.
  (
    flock 9
    cmake -S "$src" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DQUILLSTONE_ASAN=ON -DQUILLSTONE_FUZZ=ON -DQUILLSTONE_TESTS=OFF -DQUILLSTONE_APP=OFF -DQUILLSTONE_BENCH=OFF >/dev/null
    cmake --build "$fuzz_build" --target "$harness" -j 6
  ) 9>"$build/fuzz.lock"
  FUZZ_CORPUS="$(mktemp -d)"
  trap 'rm -rf "$FUZZ_CORPUS"' EXIT
  cp "$seeds"/* "$FUZZ_CORPUS"/
  "$fuzz_build/$harness" -max_total_time="${QUILLSTONE_FUZZ_SECONDS:-30}" -max_len="$max_len" -timeout=20 \
    -rss_limit_mb=4096 -print_final_stats=1 "$FUZZ_CORPUS"
}
