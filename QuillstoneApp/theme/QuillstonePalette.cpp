/*
 * Holds the two fixed colour sets, each built on first use and shared by reference, and turns
 * their hex values into QColors.
 */
#include "theme/QuillstonePalette.h"

#include <algorithm>
#include <cmath>

namespace quillstone {

const QuillstonePalette& QuillstonePalette::editorialLight()
{
    // The values are matched to the struct's fields by position, so a field added or moved in the
    // header needs the same change in both palettes.
    static const QuillstonePalette palette{QuillstoneAppearanceMode::editorialLight,
                                           0xF6F5F2, 0xEFECE6, 0xFAF9F6, 0xFFFFFF, 0xFFFFFF,
                                           0xDFDDD6, 0xC9C6BE, 0x141518, 0x52565E, 0x7A7F89,
                                           0xEAE7DF, 0x1E293B, 0x181A1F, 0xFFFFFF, 0xE9E6DE};
    return palette;
}

const QuillstonePalette& QuillstonePalette::graphiteDark()
{
    // The paper stays light: documents are read as printed.
    static const QuillstonePalette palette{QuillstoneAppearanceMode::graphiteDark,
                                           0x1B1C20, 0x17181C, 0x1E2025, 0x23262D, 0xF5F4F0,
                                           0x2B2E35, 0x3A3E47, 0xF1F2F4, 0xA3A8B3, 0x757A86,
                                           0x282C34, 0xE2E5EC, 0xECEDEF, 0x141518, 0x15161A};
    return palette;
}

const QuillstonePalette& QuillstonePalette::forMode(QuillstoneAppearanceMode mode)
{
    return mode == QuillstoneAppearanceMode::graphiteDark ? graphiteDark() : editorialLight();
}

QColor QuillstonePalette::color(std::uint32_t hex, double opacity)
{
    // std::clamp would pass NaN through, so NaN is caught first and counts as opaque; 1.7 becomes
    // 1.0.
    const double alpha = std::isnan(opacity) ? 1.0 : std::clamp(opacity, 0.0, 1.0);
    // 0x1E293B splits into 30, 41 and 59; bits above the lowest 24 are ignored.
    QColor c(static_cast<int>((hex >> 16) & 0xFF), static_cast<int>((hex >> 8) & 0xFF), static_cast<int>(hex & 0xFF));
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

} // namespace quillstone
