/*
 * Paints a rounded box, first the fill and then, if there is one, the outline over its edge.
 */
#include "sheets/SheetBox.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace quillstone {

SheetBox::SheetBox(const QColor& fill, std::optional<QColor> outline, double radius, QWidget* parent)
    : QWidget(parent)
    , fill_(fill)
    , outline_(std::move(outline))
    , radius_(radius)
{
}

void SheetBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1-point line is centred on its path, so the path is moved in by half a point; otherwise
    // the outer half would be clipped.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, radius_, radius_);
    painter.fillPath(path, fill_);
    if (outline_) {
        QPen pen(*outline_, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.drawPath(path);
    }
}

} // namespace quillstone
