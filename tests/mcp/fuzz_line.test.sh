#!/usr/bin/env bash
# Fuzzes the MCP line handler with libFuzzer for a bounded time, in a clang
# build of its own beside the test build.
set -euo pipefail
SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$SRC/tests/support/fuzz-harness.sh"
fuzz_harness "$1" fuzz_mcp_line "$SRC/tests/mcp/fuzz-seeds" 65536
