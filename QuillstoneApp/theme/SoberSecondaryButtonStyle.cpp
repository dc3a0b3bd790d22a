/*
 * Turns a palette and a scale into the font, colours and measures of a quiet, outlined button.
 */
#include "theme/SoberSecondaryButtonStyle.h"

#include "theme/QuillstoneTypography.h"

#include <algorithm>

namespace quillstone {

SoberButtonLook SoberSecondaryButtonStyle::look() const
{
    SoberButtonLook l;
    l.font = QuillstoneTypography::font(12 * scale, QFont::Medium);
    l.foreground = palette.inkPrimary();
    l.background = palette.elevatedBg();
    l.pressedBackground = palette.activeRowBg();
    l.border = palette.hairlineBorder();
    // Padding stops growing before the font does: at scale 1.5 the font is 18, but the padding is
    // 13.8 by 6.72.
    l.horizontalPadding = 12 * std::min(scale, 1.15);
    l.verticalPadding = 6 * std::min(scale, 1.12);
    l.minimumHeight = QuillstoneTypography::controlMinHeight(scale);
    return l;
}

} // namespace quillstone
