#pragma once

#include "theme/QuillstonePalette.h"
#include "theme/SoberButtonLook.h"

namespace quillstone {

// The quiet button: 12 x scale medium in inkPrimary on elevatedBg
// (activeRowBg while pressed) with a hairlineBorder outline, padding
// 12 x min(scale, 1.15) by 6 x min(scale, 1.12), at least 32 x scale high,
// corners of radius 7. Use it with SoberButton:
//   auto* b = new SoberButton(text, SoberSecondaryButtonStyle{palette, scale}, parent);
struct SoberSecondaryButtonStyle {
    QuillstonePalette palette;
    double scale = 1.0;

    SoberButtonLook look() const;
};

} // namespace quillstone
