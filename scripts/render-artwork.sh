#!/usr/bin/env bash
# Renders the SVG artwork in scripts/artwork/ into the PNG images the
# application loads (Resources/Assets.xcassets/<name>.imageset/<name>.png).
# Drawn at twice the SVG size so the pictures stay sharp on high-density
# screens. Needs chromium (headless).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for svg in "$ROOT"/scripts/artwork/*.svg; do
  name="$(basename "$svg" .svg)"
  width="$(sed -n 's/.*<svg[^>]* width="\([0-9]*\)".*/\1/p' "$svg" | head -1)"
  height="$(sed -n 's/.*<svg[^>]* height="\([0-9]*\)".*/\1/p' "$svg" | head -1)"
  out="$ROOT/Resources/Assets.xcassets/$name.imageset"
  mkdir -p "$out"
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars \
    --user-data-dir="$work/profile" \
    --window-size="$width,$height" --force-device-scale-factor=2 \
    --screenshot="$out/$name.png" "file://$svg" >/dev/null 2>&1
  echo "$out/$name.png"
done
