#pragma once

#include "theme/QuillstonePalette.h"
#include "theme/SoberButtonLook.h"

namespace quillstone {

// The filled accent button: 13 x scale semibold in accentFg on accentBg
// (0.85 opacity while pressed), padding 14 x min(scale, 1.15) by
// 7 x min(scale, 1.12), at least 32 x scale high, corners of radius 7.
// Use it with SoberButton:
//   auto* save = new SoberButton(tr("Save"), SoberAccentButtonStyle{palette, scale}, parent);
struct SoberAccentButtonStyle {
    QuillstonePalette palette;
    double scale = 1.0;

    SoberButtonLook look() const;
};

} // namespace quillstone
