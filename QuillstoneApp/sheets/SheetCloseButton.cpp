#include "sheets/SheetCloseButton.h"

#include "index/L10n.h"
#include "theme/QuillstoneSymbols.h"

#include <QPainter>
#include <QPen>

namespace quillstone {

SheetCloseButton::SheetCloseButton(const QuillstonePalette& palette, double scale, QWidget* parent)
    : QAbstractButton(parent)
    , palette_(palette)
    , scale_(scale)
{
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    // Escape closes the sheet from the keyboard; a focus ring on the cross
    // at every opening would only distract.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString::fromStdString(L10n::s("Cerrar", "Close")));
}

QSize SheetCloseButton::sizeHint() const
{
    return {diameter, diameter};
}

void SheetCloseButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette_.elevatedBg());
    painter.drawEllipse(circle);
    QPen outline(palette_.hairlineBorder(), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outline.setMiterLimit(10);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
    // Our cross fills half of its square, like a font's glyph fills about
    // two thirds of its size: the square is widened to match the type size.
    const double side = symbolPoints() * 1.4;
    const QRectF symbol(QPointF(width() / 2.0 - side / 2, height() / 2.0 - side / 2), QSizeF(side, side));
    QuillstoneSymbols::paint(painter, symbol, QStringLiteral("xmark"), palette_.inkSecondary(), QFont::DemiBold);
}

SheetCloseButton* sheetCloseButtonLabel(const QuillstonePalette& palette, double scale, QWidget* parent)
{
    return new SheetCloseButton(palette, scale, parent);
}

} // namespace quillstone
