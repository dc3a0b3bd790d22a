/*
 * Draws an on/off pill over QAbstractButton, which keeps the checked state and handles input,
 * while paintEvent turns that state, the focus and the colours from setColours into the picture.
 */
#include "window/ToggleSwitch.h"

#include <QPainter>
#include <QPainterPath>

namespace quillstone {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::setColours(const QColor& onTrack, const QColor& offTrack, const QColor& knob, const QColor& outline)
{
    onTrack_ = onTrack;
    offTrack_ = offTrack;
    knob_ = knob;
    outline_ = outline;
    update();
}

QSize ToggleSwitch::sizeHint() const
{
    return {32, 18};
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-point inset keeps the 1-wide outline inside the widget instead of cutting it at the
    // edge.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    painter.setPen(isChecked() ? Qt::NoPen : QPen(outline_, 1));
    painter.setBrush(isChecked() ? onTrack_ : offTrack_);
    painter.drawRoundedRect(track, radius, radius);
    const double knobSide = track.height() - 4;
    // At 32 by 18 the track is 31 by 17 and the knob 13 wide, so its left edge is at 2.5 when off
    // and 16.5 when on.
    const double x = isChecked() ? track.right() - 2 - knobSide : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(knob_);
    if (!isChecked()) {
        painter.setPen(QPen(outline_, 0.8));
    }
    painter.drawEllipse(QRectF(x, track.top() + 2, knobSide, knobSide));
    if (hasFocus()) {
        painter.setPen(QPen(outline_, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    }
}

} // namespace quillstone
