#pragma once

#include "theme/QuillstonePalette.h"

#include <QRectF>

class QPainter;

namespace quillstone {

// The card decoration: background (activeRowBg when active, else
// elevatedBg), a 3-point activeBarAccent bar along the left edge when
// active, corners of radius 8 and a 1-point outline (strongBorder when
// active, else hairlineBorder).
//
// Paint it under a row's content in a delegate or paintEvent:
//   EditorialCardModifier{palette, active}.paint(painter, rect);
// or use EditorialCard, a container widget that paints it.
struct EditorialCardModifier {
    QuillstonePalette palette;
    bool active = false;

    static constexpr double cornerRadius = 8;
    static constexpr double activeBarWidth = 3;

    QColor background() const;
    QColor border() const;
    // Everything but the content, in `rect`.
    void paint(QPainter& painter, const QRectF& rect) const;
};

} // namespace quillstone
