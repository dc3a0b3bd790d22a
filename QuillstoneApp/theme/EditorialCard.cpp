/*
 * Forwards its state and paint events to an EditorialCardModifier, which does the drawing; the
 * widget adds only storage and repaint requests.
 */
#include "theme/EditorialCard.h"

#include <QPainter>

namespace quillstone {

EditorialCard::EditorialCard(QWidget* parent)
    : EditorialCard(QuillstonePalette::editorialLight(), false, parent)
{
}

EditorialCard::EditorialCard(const QuillstonePalette& palette, bool active, QWidget* parent)
    : QWidget(parent), card_{palette, active}
{
    setAttribute(Qt::WA_StyledBackground, false);
}

void EditorialCard::setCard(const QuillstonePalette& palette, bool active)
{
    // Replaces palette and active state together, so no paint sees a mix of old and new.
    card_ = EditorialCardModifier{palette, active};
    update();
}

void EditorialCard::setActive(bool active)
{
    card_.active = active;
    update();
}

void EditorialCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    card_.paint(p, QRectF(rect()));
}

} // namespace quillstone
