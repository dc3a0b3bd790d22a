#!/usr/bin/env bash
# Fuzzes the portal's request parser and router with libFuzzer for a bounded
# time, in the clang build the MCP line fuzzing also uses.
set -euo pipefail
SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$SRC/tests/support/fuzz-harness.sh"
fuzz_harness "$1" fuzz_http_request "$SRC/tests/sharing/fuzz-seeds" 40000
