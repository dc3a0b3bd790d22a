/*
 * Paints a fixed-size card picture and keeps it as a pixmap between repaints. setPalette drops the
 * kept pixmap when the palette differs, and paintEvent calls draw() again when there is none or
 * when the pixel ratio or size no longer matches. Otherwise painting is a single copy. Anything
 * new that affects the drawing must also clear the pixmap, or the old picture stays.
 */
#include "window/ViewerEmptyPicture.h"

#include "theme/QuillstoneSymbols.h"
#include "theme/QuillstoneTheme.h"
#include "theme/QuillstoneTypography.h"

#include <QPainter>
#include <QPainterPath>

namespace quillstone {

namespace {
constexpr double cardWidth = 230;
constexpr double cardHeight = 144;
// Room for the shadow below and beside the card.
constexpr double shadowMargin = 18;
} // namespace

ViewerEmptyPicture::ViewerEmptyPicture(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    setAccessibleName(QStringLiteral("QUILLSTONE \u00B7 ARCHIVO"));
}

void ViewerEmptyPicture::setPalette(const QuillstonePalette& palette)
{
    // An equal palette keeps the pixmap, so repeated calls cost no redraw.
    if (palette == palette_) return;
    palette_ = palette;
    drawn_ = QPixmap();
    update();
}

QSize ViewerEmptyPicture::sizeHint() const
{
    // 230 + 36 by 144 + 36 gives 266 by 180.
    return QSize(static_cast<int>(cardWidth + 2 * shadowMargin), static_cast<int>(cardHeight + 2 * shadowMargin));
}

void ViewerEmptyPicture::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    if (drawn_.isNull() || drawn_.devicePixelRatio() != ratio || drawn_.deviceIndependentSize() != QSizeF(size())) {
        // Allocated in device pixels, 532 by 360 at a ratio of 2, while draw() goes on working in
        // widget points.
        drawn_ = QPixmap(size() * ratio);
        drawn_.setDevicePixelRatio(ratio);
        drawn_.fill(Qt::transparent);
        QPainter painter(&drawn_);
        draw(painter);
    }
    QPainter(this).drawPixmap(0, 0, drawn_);
}

void ViewerEmptyPicture::draw(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Sits 15 from the top, which leaves 21 below, where the shadow reaches 13 past the card.
    const QRectF card((width() - cardWidth) / 2, shadowMargin - 3, cardWidth, cardHeight);

    // A soft shadow (black at 0.08, radius 14, 6 points down), built from
    // widening translucent outlines.
    for (int i = 14; i >= 1; i -= 1) {
        QPainterPath blur;
        blur.addRoundedRect(card.translated(0, 6).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), 10 + i / 2.0,
                            10 + i / 2.0);
        // The fills overlap, so the shade builds up towards the card. At i = 7 the outline is 3.5
        // out with alpha 2; at i = 1 it is 0.5 out with alpha 4.
        painter.fillPath(blur, QColor(0, 0, 0, static_cast<int>(0.08 * 255 * (1.0 - i / 15.0) / 4)));
    }
    QPainterPath shape;
    shape.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(shape, palette_.paperBg());
    painter.setPen(QPen(palette_.strongBorder(), 1));
    painter.drawPath(shape);

    // Symbol, caption and highlight bar, stacked 9 points apart and centred.
    const QFont caption = QuillstoneTypography::font(11.5, QFont::DemiBold, true);
    const QFontMetricsF metrics(caption);
    const double symbolSide = 28 * 1.2;
    // Sum of the symbol, gap, caption, gap and bar; it must match the steps added to y below, or
    // the stack is off centre.
    const double total = symbolSide + 9 + metrics.height() + 9 + 10;
    double y = card.center().y() - total / 2;
    QuillstoneSymbols::paint(painter, QRectF(card.center().x() - symbolSide / 2, y, symbolSide, symbolSide),
                             QStringLiteral("doc.text.magnifyingglass"), QuillstonePalette::color(0x141518));
    y += symbolSide + 9;
    painter.setFont(caption);
    painter.setPen(QuillstonePalette::color(0x52565E));
    painter.drawText(QRectF(card.left(), y, card.width(), metrics.height()), Qt::AlignCenter,
                     QStringLiteral("QUILLSTONE \u00B7 ARCHIVO"));
    y += metrics.height() + 9;
    const QRectF bar(card.center().x() - 74, y, 148, 10);
    QPainterPath barShape;
    barShape.addRoundedRect(bar, 2, 2);
    painter.fillPath(barShape, QuillstoneTheme::evidenceHighlightFillColor());
    painter.fillRect(QRectF(bar.left(), bar.bottom() - 1.5, bar.width(), 1.5), QuillstoneTheme::evidenceHighlightRuleColor());
}

} // namespace quillstone
