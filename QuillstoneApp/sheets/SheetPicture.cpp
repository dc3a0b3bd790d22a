/*
 * Keeps an image and its display settings, and turns them into pixels in paintEvent alone. Each
 * setter stores its value and asks for a repaint, so setters may be called in any order, and
 * several in a row usually share one paint. Painting goes from the frame's shape to the clipped
 * image to the outline.
 */
#include "sheets/SheetPicture.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace quillstone {

SheetPicture::SheetPicture(QWidget* parent)
    : QWidget(parent)
{
}

void SheetPicture::setImage(const QImage& image)
{
    image_ = image;
    update();
}

void SheetPicture::setMode(Mode mode)
{
    mode_ = mode;
    update();
}

void SheetPicture::setSmooth(bool smooth)
{
    smooth_ = smooth;
    update();
}

void SheetPicture::setCornerRadius(double radius)
{
    radius_ = radius;
    update();
}

void SheetPicture::setOutline(std::optional<QColor> outline)
{
    outline_ = std::move(outline);
    update();
}

void SheetPicture::setPlaceholder(std::optional<QColor> placeholder)
{
    placeholder_ = std::move(placeholder);
    update();
}

void SheetPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, radius_ > 0 || outline_.has_value());
    const QRectF frame(rect());
    QPainterPath shape;
    if (radius_ > 0) {
        shape.addRoundedRect(frame, radius_, radius_);
    } else {
        shape.addRect(frame);
    }

    if (image_.isNull()) {
        if (placeholder_) painter.fillPath(shape, *placeholder_);
        // Leaving here means the placeholder gets no outline.
        return;
    }

    // The clip must end before the outline is drawn, or it would also trim the stroke; restore()
    // removes it.
    painter.save();
    painter.setClipPath(shape);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth_);
    QRectF source(image_.rect());
    if (mode_ == Mode::fill && frame.width() > 0 && frame.height() > 0) {
        // Cover the frame: crop the image's longer side, keep the centre.
        const double frameRatio = frame.width() / frame.height();
        const double imageRatio = source.width() / source.height();
        // A 400 by 200 image in a 100 by 100 frame has ratio 2 against 1, so w is 200 and the
        // source starts at x = 100, dropping 100 from each side.
        if (imageRatio > frameRatio) {
            const double w = source.height() * frameRatio;
            source = QRectF(source.x() + (source.width() - w) / 2, source.y(), w, source.height());
        } else {
            const double h = source.width() / frameRatio;
            source = QRectF(source.x(), source.y() + (source.height() - h) / 2, source.width(), h);
        }
    }
    painter.drawImage(frame, image_, source);
    painter.restore();

    if (outline_) {
        QPen pen(*outline_, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        QPainterPath edge;
        // A 1-wide pen straddles its path, so half a unit of inset keeps the whole stroke inside
        // the widget.
        const QRectF inner = frame.adjusted(0.5, 0.5, -0.5, -0.5);
        if (radius_ > 0) {
            edge.addRoundedRect(inner, radius_, radius_);
        } else {
            edge.addRect(inner);
        }
        painter.drawPath(edge);
    }
}

} // namespace quillstone
