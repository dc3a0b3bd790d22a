#!/usr/bin/env bash
# The server's line loop under awkward input, on a private session bus.
set -euo pipefail
BUILD="$1"
SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
exec "$SRC/tests/support/with-session-bus.sh" node "$SRC/tests/js/mcp-stdio-edges.mjs" "$BUILD/quillstone-mcp"
