#!/usr/bin/env bash
# The include check must fail on every kind of upward include: planted one at
# a time into a copy of the sources, each must fail the check and be named
# with its file; the untouched copy must pass.
set -euo pipefail
SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
CHECK="$SRC/tests/platform/layering.test.sh"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

copy="$WORK/clean"
mkdir -p "$copy"
cp -r "$SRC/QuillstoneCore" "$SRC/QuillstoneApp" "$SRC/quillstone-mcp" "$copy/"
QUILLSTONE_SOURCE_DIR="$copy" bash "$CHECK" >/dev/null || {
  echo "FAIL: the untouched sources do not pass"
  QUILLSTONE_SOURCE_DIR="$copy" bash "$CHECK" | tail -5
  exit 1
}

failures=0
# file to plant (under the copy) | the include line
while IFS='|' read -r file include; do
  [ -n "$file" ] || continue
  tree="$WORK/planted"
  rm -rf "$tree"
  cp -r "$copy" "$tree"
  mkdir -p "$(dirname "$tree/$file")"
  printf '#pragma once\n\n%s\n' "$include" >>"$tree/$file"
  if out="$(QUILLSTONE_SOURCE_DIR="$tree" bash "$CHECK" 2>&1)"; then
    echo "FAIL: not caught: $include in $file"
    failures=$((failures + 1))
  elif ! grep -qF "$file:" <<<"$out"; then
    echo "FAIL: $include in $file failed the check without naming the file:"
    echo "$out" | tail -3
    failures=$((failures + 1))
  fi
done <<'PLANTED'
QuillstoneCore/platform/Utf8.cpp|#include <index/VaultCrypto.h>
QuillstoneCore/platform/Utf8.cpp|#  include "reading/ForensicExporter.h"
QuillstoneCore/platform/detail/Planted.h|#include "index/VaultCrypto.h"
QuillstoneCore/index/Planted.hpp|#include "reading/ForensicExporter.h"
QuillstoneCore/reading/Planted.cc|#include "../sharing/QuillstoneMCPService.h"
QuillstoneCore/sharing/Planted.h|#include "window/ElidedLabel.h"
QuillstoneCore/sharing/Planted.h|#include "QuillstoneApp/viewmodel/VaultViewModel.h"
QuillstoneApp/theme/UiText.h|#include "viewer/ForensicPDFView.h"
QuillstoneApp/viewer/ForensicPDFView.h|#include <viewmodel/VaultViewModel.h>
QuillstoneApp/viewmodel/ErrorText.h|#include "window/ElidedLabel.h"
QuillstoneApp/viewmodel/deep/Planted.hpp|#include "sheets/SavePanel.h"
QuillstoneApp/window/ElidedLabel.h|#include "sheets/SavePanel.h"
QuillstoneApp/sheets/SavePanel.h|#include "../window/ElidedLabel.h"
quillstone-mcp/main.cpp|#include "viewmodel/VaultViewModel.h"
QuillstoneCore/Planted.cpp|#include "platform/Utf8.h"
PLANTED

[ "$failures" = 0 ] || exit 1
echo "every planted upward include fails the check"
