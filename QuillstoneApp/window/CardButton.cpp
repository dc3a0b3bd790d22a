/*
 * Paints a card button from a copy of the palette and active flag handed to setCard(), which
 * queues the repaint. Size queries go to whatever layout is installed, with fixed fallbacks when
 * there is none. Until the first setCard() there is no palette and paintEvent() draws nothing.
 */
#include "window/CardButton.h"

#include "theme/QuillstonePalette.h"
#include "theme/EditorialCardModifier.h"

#include <QLayout>
#include <QPainter>

namespace quillstone {

CardButton::CardButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void CardButton::setCard(const QuillstonePalette& palette, bool active)
{
    palette_ = palette;
    active_ = active;
    update();
}

QSize CardButton::sizeHint() const
{
    return layout() != nullptr ? layout()->sizeHint() : QSize(100, 40);
}

QSize CardButton::minimumSizeHint() const
{
    return layout() != nullptr ? layout()->minimumSize() : QSize(40, 20);
}

bool CardButton::hasHeightForWidth() const
{
    return layout() != nullptr && layout()->hasHeightForWidth();
}

int CardButton::heightForWidth(int width) const
{
    // -1 is Qt's answer for a height that does not depend on width.
    return layout() != nullptr ? layout()->totalHeightForWidth(width) : -1;
}

void CardButton::paintEvent(QPaintEvent*)
{
    if (!palette_) {
        return;
    }
    QPainter painter(this);
    EditorialCardModifier{*palette_, active_}.paint(painter, QRectF(rect()));
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QuillstonePalette::color(palette_->strongBorderHex), 1.5));
        // Inset so the 1.5 stroke stays inside the widget: it covers 0.75 to 2.25 from each edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 7, 7);
    }
}

} // namespace quillstone
