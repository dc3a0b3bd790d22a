#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

#include <cstdint>

class QWidget;

namespace quillstone::WindowStyle {

// A font of the interface at `px` points (one point is one pixel here).
QFont font(double px, QFont::Weight weight, bool monospaced = false);

// 0xRRGGBB as a style-sheet colour, optionally with an opacity.
QString css(std::uint32_t hex);
QString css(std::uint32_t hex, double opacity);
QColor colour(std::uint32_t hex, double opacity = 1.0);

// A symbol of the interface ("magnifyingglass", "xmark", ...) in one ink.
QIcon symbol(const QString& symbolName, const QColor& tint, QFont::Weight weight = QFont::Normal);

// Names a control for assistive technology. Labels that a driver reads
// keep their text as name and carry a fixed description.
void name(QWidget* widget, const QString& accessibleName, const QString& description = {});

} // namespace quillstone::WindowStyle
