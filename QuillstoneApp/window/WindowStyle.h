#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>

class QLabel;
class QWidget;

namespace quillstone {
struct QuillstonePalette;
}

namespace quillstone::WindowStyle {

// 0xRRGGBB as a style-sheet colour, optionally with an opacity.
QString css(std::uint32_t hex);
QString css(std::uint32_t hex, double opacity);

// Style-sheet rules for a slim scroll bar (no arrows, a rounded handle) in
// the palette's inks, for the window's scrolling lists.
QString slimScrollBar(const QuillstonePalette& palette);

// The font made smaller, down to `minimumFactor` of its size, until `text`
// fits in `width` points (what does not fit even then is cut).
QFont fitted(const QFont& font, const QString& text, double width, double minimumFactor);

// Plain text in one ink on no background; clicks pass through to what is below.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& ink, QWidget* parent);

// Names a control for assistive technology. Labels that a driver reads
// keep their text as name and carry a fixed description.
void name(QWidget* widget, const QString& accessibleName, const QString& description = {});

} // namespace quillstone::WindowStyle
