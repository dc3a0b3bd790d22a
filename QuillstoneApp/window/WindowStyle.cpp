#include "window/WindowStyle.h"

#include "theme/QuillstonePalette.h"
#include "theme/QuillstoneSymbols.h"
#include "theme/QuillstoneTypography.h"

#include <QWidget>

namespace quillstone::WindowStyle {

QFont font(double px, QFont::Weight weight, bool monospaced)
{
    return QuillstoneTypography::font(px, weight, monospaced);
}

QString css(std::uint32_t hex)
{
    return QStringLiteral("#%1").arg(hex & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
}

QString css(std::uint32_t hex, double opacity)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg((hex >> 16) & 0xFF)
        .arg((hex >> 8) & 0xFF)
        .arg(hex & 0xFF)
        .arg(QString::number(qBound(0.0, opacity, 1.0), 'f', 3));
}

QColor colour(std::uint32_t hex, double opacity)
{
    return QuillstonePalette::color(hex, opacity);
}

QIcon symbol(const QString& symbolName, const QColor& tint, QFont::Weight weight)
{
    return QuillstoneSymbols::icon(symbolName, tint, weight);
}

void name(QWidget* widget, const QString& accessibleName, const QString& description)
{
    widget->setAccessibleName(accessibleName);
    if (!description.isEmpty()) {
        widget->setAccessibleDescription(description);
    }
}

} // namespace quillstone::WindowStyle
