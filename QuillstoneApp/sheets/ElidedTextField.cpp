/*
 * Keeps the whole text in a member and lets the line edit display either that text or a version
 * cut to the current width. Focus decides which: with focus the whole text is shown, without it
 * every change of text, size or font fits it again. The cut text is derived from the stored one
 * each time, so widening the field brings characters back.
 */
#include "sheets/ElidedTextField.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace quillstone {

ElidedTextField::ElidedTextField(const QString& text, QWidget* parent)
    : QLineEdit(parent)
    , full_(text)
{
    setReadOnly(true);
    // Only a click brings the whole text up; a sheet opening must not.
    setFocusPolicy(Qt::ClickFocus);
    setFrame(false);
    setTextMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
    setAutoFillBackground(false);
    showFitted();
}

void ElidedTextField::setFullText(const QString& text)
{
    full_ = text;
    if (hasFocus()) {
        setText(full_);
    } else {
        showFitted();
    }
}

bool ElidedTextField::isElided() const
{
    // False as well while the field has focus, because the whole text is then on show however
    // narrow the field is.
    return text() != full_;
}

QSize ElidedTextField::sizeHint() const
{
    const QFontMetrics metrics(font());
    QSize size = QLineEdit::sizeHint();
    // Measures the whole text, not the cut one; otherwise a field once narrowed would ask for less
    // room and stay narrow.
    size.setWidth(metrics.horizontalAdvance(full_) + 8);
    return size;
}

QSize ElidedTextField::minimumSizeHint() const
{
    QSize size = QLineEdit::minimumSizeHint();
    // Three ellipses wide, so a layout may shrink the field far below its text.
    size.setWidth(fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3);
    return size;
}

void ElidedTextField::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    if (!hasFocus()) showFitted();
}

void ElidedTextField::focusInEvent(QFocusEvent* event)
{
    setText(full_);
    QLineEdit::focusInEvent(event);
}

void ElidedTextField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    showFitted();
}

void ElidedTextField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange && !hasFocus()) showFitted();
}

void ElidedTextField::showFitted()
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // The line edit keeps a couple of pixels of its own on each side.
    const int available = std::max(0, area.width() - 4);
    // An area 200 pixels wide leaves 196 for the text; one 3 pixels wide gives 0, not -1.
    setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, available));
    setCursorPosition(0);
}

} // namespace quillstone
