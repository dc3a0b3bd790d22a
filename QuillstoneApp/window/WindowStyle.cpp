/*
 * Small helpers that turn palette values into style-sheet text and set up fonts, labels and
 * accessible names for the window's widgets. They keep no state between calls.
 */
#include "window/WindowStyle.h"

#include "theme/QuillstonePalette.h"
#include "theme/QuillstoneTypography.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QWidget>

namespace quillstone::WindowStyle {

QString css(std::uint32_t hex)
{
    // Bits above the low 24 are dropped and short values padded: 0xAB gives #0000ab.
    return QStringLiteral("#%1").arg(hex & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
}

QString css(std::uint32_t hex, double opacity)
{
    // 0x52565E at 0.45 gives rgba(82, 86, 94, 0.450); an opacity outside 0 to 1 is clamped.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg((hex >> 16) & 0xFF)
        .arg((hex >> 8) & 0xFF)
        .arg(hex & 0xFF)
        .arg(QString::number(qBound(0.0, opacity, 1.0), 'f', 3));
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& ink, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Without this QLabel may take text that looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ink.name()));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QString slimScrollBar(const QuillstonePalette& p)
{
    return QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 1px 2px 1px; border: none; }"
                          "QScrollBar::handle:vertical { background: %1; min-height: 28px; border-radius: 4px; margin: 0px 1px; }"
                          "QScrollBar::handle:vertical:hover { background: %2; }"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none; background: none; }"
                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
        .arg(css(p.strongBorderHex), css(p.inkMutedHex));
}

QFont fitted(const QFont& font, const QString& text, double width, double minimumFactor)
{
    const double full = QuillstoneTypography::pointsOf(font);
    QFont result = font;
    // Tries steps of 2%. The tiny allowance lets the minimum itself be tried despite rounding in
    // the repeated subtraction: 0.9 tests six sizes, 1.0 to 0.90.
    for (double factor = 1.0; factor >= minimumFactor - 1e-9; factor -= 0.02) {
        result = QuillstoneTypography::font(full * factor, static_cast<QFont::Weight>(font.weight()),
                                            font.styleHint() == QFont::Monospace);
        // The font is built anew from size, weight and monospace hint, so the spacing is copied
        // before measuring.
        result.setLetterSpacing(font.letterSpacingType(), font.letterSpacing());
        if (QFontMetricsF(result).horizontalAdvance(text) <= width) {
            break;
        }
    }
    return result;
}

void name(QWidget* widget, const QString& accessibleName, const QString& description)
{
    widget->setAccessibleName(accessibleName);
    // An empty description leaves one set earlier in place.
    if (!description.isEmpty()) {
        widget->setAccessibleDescription(description);
    }
}

} // namespace quillstone::WindowStyle
