/*
 * Picks card colours by the active flag and paints them in layers: background, bar, then outline.
 * The caller's painter state is saved first and restored at the end.
 */
#include "theme/EditorialCardModifier.h"

#include <QPainter>
#include <QPainterPath>

namespace quillstone {

QColor EditorialCardModifier::background() const
{
    return active ? palette.activeRowBg() : palette.elevatedBg();
}

QColor EditorialCardModifier::border() const
{
    return active ? palette.strongBorder() : palette.hairlineBorder();
}

void EditorialCardModifier::paint(QPainter& painter, const QRectF& rect) const
{
    if (rect.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.fillRect(rect, background());
    // Filled as a plain rectangle under the rounded clip, so the bar's outer corners follow the
    // card's curve.
    if (active) {
        painter.fillRect(QRectF(rect.left(), rect.top(), activeBarWidth, rect.height()), palette.activeBarAccent());
    }
    // The outline is drawn unclipped, since clipping along the same curve would thin its smoothed
    // edge.
    painter.setClipping(false);
    QPen pen(border(), 1.0);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Inset by half the line so the whole outline lies on the card.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    painter.restore();
}

} // namespace quillstone
