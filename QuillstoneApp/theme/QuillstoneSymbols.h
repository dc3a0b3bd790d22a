#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace quillstone {

// Our own line icons, named like the symbols the views ask for:
// "xmark", "magnifyingglass", "plus", "qrcode", "chevron.left",
// "chevron.right", "doc.text.magnifyingglass", "sidebar.left",
// "lock.shield", "doc.on.doc", "square.on.square".
//
// A symbol is drawn in a square of `points` interface points, in one ink
// (the colour's alpha kept); the weight thickens the strokes like a font's
// weight (Normal, Medium, DemiBold, Bold). Typical use:
//   button->setIcon(QuillstoneSymbols::icon("xmark", palette.inkMuted(), QFont::DemiBold));
//   button->setIconSize(QSize(12 * s, 12 * s));
// or QuillstoneSymbols::paint(painter, rect, "qrcode", palette.inkPrimary()).
namespace QuillstoneSymbols {

QStringList names();
bool exists(const QString& name);

// A tinted picture `points` wide and high at the given device pixel ratio;
// a null pixmap for an unknown name.
QPixmap pixmap(const QString& name, const QColor& ink, double points, QFont::Weight weight = QFont::Normal,
               qreal devicePixelRatio = 1.0);
// An icon that draws the symbol sharp at any size asked of it, in one ink.
QIcon icon(const QString& name, const QColor& ink, QFont::Weight weight = QFont::Normal);
// Draws the symbol into `rect` (the largest centred square of it).
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& ink,
           QFont::Weight weight = QFont::Normal);

} // namespace QuillstoneSymbols
} // namespace quillstone
