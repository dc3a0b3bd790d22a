/*
 * Draws a push button by hand from a SoberButtonLook, in place of the platform's own button
 * drawing. A style is turned into a look once, and setLook() stores it for both measuring and
 * painting. labelSize() feeds sizeHint() as well as paintEvent(), so the space asked for and the
 * centring of the label rest on the same numbers. A change of look or symbol must therefore
 * announce new geometry as well as a repaint.
 */
#include "theme/SoberButton.h"

#include "theme/QuillstoneSymbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quillstone {

SoberButton::SoberButton(QWidget* parent)
    : QPushButton(parent)
{
    // A button made without a style still gets a full look here, so it can be measured and painted
    // before setButtonStyle() is called.
    setButtonStyle(SoberSecondaryButtonStyle{QuillstonePalette::editorialLight(), 1.0});
}

SoberButton::SoberButton(const QString& text, const SoberAccentButtonStyle& style, QWidget* parent)
    : QPushButton(text, parent)
{
    setButtonStyle(style);
}

SoberButton::SoberButton(const QString& text, const SoberSecondaryButtonStyle& style, QWidget* parent)
    : QPushButton(text, parent)
{
    setButtonStyle(style);
}

void SoberButton::setButtonStyle(const SoberAccentButtonStyle& style)
{
    setLook(style.look());
}

void SoberButton::setButtonStyle(const SoberSecondaryButtonStyle& style)
{
    setLook(style.look());
}

void SoberButton::setLook(const SoberButtonLook& look)
{
    look_ = look;
    setFont(look_.font);
    setFlat(true);
    setAttribute(Qt::WA_Hover);
    // The size hint depends on the look's font, padding and minimum height, so the layout has to
    // ask for it again.
    updateGeometry();
    update();
}

void SoberButton::setSymbol(const QString& name, double points, QFont::Weight weight, double spacing)
{
    symbol_ = name;
    symbolPoints_ = points;
    symbolWeight_ = weight;
    symbolSpacing_ = spacing;
    updateGeometry();
    update();
}

QSizeF SoberButton::labelSize() const
{
    const QFontMetricsF fm(look_.font);
    double w = text().isEmpty() ? 0.0 : fm.horizontalAdvance(text());
    double h = fm.height();
    if (!symbol_.isEmpty() && symbolPoints_ > 0) {
        // The spacing counts only between a symbol and a text: a 13 point symbol, spacing 7 and a
        // text 40 wide give 60, the symbol alone gives 13.
        w += symbolPoints_ + (text().isEmpty() ? 0.0 : symbolSpacing_);
        h = std::max(h, symbolPoints_);
    }
    return {w, h};
}

QSize SoberButton::sizeHint() const
{
    const QSizeF label = labelSize();
    const double w = label.width() + 2 * look_.horizontalPadding;
    const double h = std::max(label.height() + 2 * look_.verticalPadding, look_.minimumHeight);
    // Rounding up keeps a fraction from cutting the label: a width of 64.2 becomes 65.
    return {int(std::ceil(w)), int(std::ceil(h))};
}

QSize SoberButton::minimumSizeHint() const
{
    return sizeHint();
}

void SoberButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(r, look_.cornerRadius, look_.cornerRadius);
    p.fillPath(shape, isDown() ? look_.pressedBackground : look_.background);
    if (look_.border) {
        QPen pen(*look_.border, 1.0);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A stroke 1 wide reaches half a unit to each side of its line, so the line runs 0.5
        // inside the edge and the radius shrinks by the same amount.
        const QRectF inner = r.adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(inner, look_.cornerRadius - 0.5, look_.cornerRadius - 0.5);
    }
    // A focus ring only when the focus came from the keyboard.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        QColor ring = look_.foreground;
        ring.setAlphaF(0.35f);
        p.setPen(QPen(ring, 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(2, 2, -2, -2), look_.cornerRadius - 2, look_.cornerRadius - 2);
    }

    // Label centred as one line: symbol, spacing, text.
    const QSizeF label = labelSize();
    double x = r.center().x() - label.width() / 2;
    const double cy = r.center().y();
    if (!symbol_.isEmpty() && symbolPoints_ > 0) {
        QuillstoneSymbols::paint(p, QRectF(x, cy - symbolPoints_ / 2, symbolPoints_, symbolPoints_), symbol_,
                                 look_.foreground, symbolWeight_);
        x += symbolPoints_ + symbolSpacing_;
    }
    if (!text().isEmpty()) {
        p.setFont(look_.font);
        p.setPen(look_.foreground);
        const QFontMetricsF fm(look_.font);
        const QString shown = fm.elidedText(text(), Qt::ElideRight, std::max(0.0, r.right() - x));
        // drawText takes the baseline, not the top: with cy 16, height 15 and ascent 12 the
        // baseline is 16 - 7.5 + 12 = 20.5.
        p.drawText(QPointF(x, cy - fm.height() / 2 + fm.ascent()), shown);
    }
}

} // namespace quillstone
