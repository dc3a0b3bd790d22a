/*
 * Works out the accent button's font, colours and measures from its scale and palette.
 */
#include "theme/SoberAccentButtonStyle.h"

#include "theme/QuillstoneTypography.h"

#include <algorithm>

namespace quillstone {

SoberButtonLook SoberAccentButtonStyle::look() const
{
    SoberButtonLook l;
    l.font = QuillstoneTypography::font(13 * scale, QFont::DemiBold);
    l.foreground = palette.accentFg();
    l.background = palette.accentBg();
    l.pressedBackground = QuillstonePalette::color(palette.accentBgHex, 0.85);
    // Padding stops growing before the font and height do: at scale 1.3 it is 16.1, not 18.2.
    l.horizontalPadding = 14 * std::min(scale, 1.15);
    l.verticalPadding = 7 * std::min(scale, 1.12);
    l.minimumHeight = QuillstoneTypography::controlMinHeight(scale);
    return l;
}

} // namespace quillstone
