#pragma once

#include "theme/QuillstoneAppearanceMode.h"

#include <QColor>

#include <cstdint>

namespace quillstone {

// The colours of one appearance, each 0xRRGGBB. Views take the palette of the
// current mode (forMode) and read the getters, which give opaque sRGB
// QColors; the *Hex fields are the stored values.
struct QuillstonePalette {
    QuillstoneAppearanceMode mode = QuillstoneAppearanceMode::editorialLight;
    std::uint32_t windowBgHex = 0;
    std::uint32_t sidebarBgHex = 0;
    std::uint32_t listBgHex = 0;
    std::uint32_t elevatedBgHex = 0;
    std::uint32_t paperBgHex = 0;
    std::uint32_t hairlineBorderHex = 0;
    std::uint32_t strongBorderHex = 0;
    std::uint32_t inkPrimaryHex = 0;
    std::uint32_t inkSecondaryHex = 0;
    std::uint32_t inkMutedHex = 0;
    std::uint32_t activeRowBgHex = 0;
    std::uint32_t activeBarAccentHex = 0;
    std::uint32_t accentBgHex = 0;
    std::uint32_t accentFgHex = 0;
    std::uint32_t viewerStageBgHex = 0;

    static const QuillstonePalette& editorialLight();
    static const QuillstonePalette& graphiteDark();
    static const QuillstonePalette& forMode(QuillstoneAppearanceMode mode);

    // An sRGB colour from 0xRRGGBB and an opacity in 0...1.
    static QColor color(std::uint32_t hex, double opacity = 1.0);

    QColor windowBg() const { return color(windowBgHex); }
    QColor sidebarBg() const { return color(sidebarBgHex); }
    QColor listBg() const { return color(listBgHex); }
    QColor elevatedBg() const { return color(elevatedBgHex); }
    QColor paperBg() const { return color(paperBgHex); }
    QColor hairlineBorder() const { return color(hairlineBorderHex); }
    QColor strongBorder() const { return color(strongBorderHex); }
    QColor inkPrimary() const { return color(inkPrimaryHex); }
    QColor inkSecondary() const { return color(inkSecondaryHex); }
    QColor inkMuted() const { return color(inkMutedHex); }
    QColor activeRowBg() const { return color(activeRowBgHex); }
    QColor activeBarAccent() const { return color(activeBarAccentHex); }
    QColor accentBg() const { return color(accentBgHex); }
    QColor accentFg() const { return color(accentFgHex); }
    QColor viewerStageBg() const { return color(viewerStageBgHex); }

    bool operator==(const QuillstonePalette&) const = default;
};

} // namespace quillstone
