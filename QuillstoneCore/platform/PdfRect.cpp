/*
 * Clips and grows rectangles from their sorted edges, so inputs with negative sizes work too.
 */
#include "platform/PdfRect.h"

#include <algorithm>

namespace quillstone {

std::optional<PdfRect> PdfRect::intersection(const PdfRect& other) const
{
    const double x1 = std::max(minX(), other.minX());
    const double y1 = std::max(minY(), other.minY());
    const double x2 = std::min(maxX(), other.maxX());
    const double y2 = std::min(maxY(), other.maxY());
    // Negated so that a NaN in these bounds also gives no result.
    if (!(x1 <= x2) || !(y1 <= y2))
        return std::nullopt;
    return PdfRect{x1, y1, x2 - x1, y2 - y1};
}

PdfRect PdfRect::grownBy(double dx, double dy) const
{
    const PdfRect s = standardized();
    // Shrinking is not clamped: width 10 with dx -6 becomes -2.
    return PdfRect{s.x - dx, s.y - dy, s.width + 2 * dx, s.height + 2 * dy};
}

} // namespace quillstone
