#pragma once

#include <algorithm>

namespace quillstone {

// A rectangle of four floats (origin x, origin y, width, height), in whatever
// page space the caller states: PDF space (bottom-left origin) or top-left
// page units.
struct PageRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // The same rectangle with a non-negative width and height.
    PageRect standardized() const
    {
        PageRect r = *this;
        if (r.width < 0) { r.x += r.width; r.width = -r.width; }
        if (r.height < 0) { r.y += r.height; r.height = -r.height; }
        return r;
    }
    double minX() const { return std::min(x, x + width); }
    double maxX() const { return std::max(x, x + width); }
    double minY() const { return std::min(y, y + height); }
    double maxY() const { return std::max(y, y + height); }

    bool operator==(const PageRect&) const = default;
};

} // namespace quillstone
