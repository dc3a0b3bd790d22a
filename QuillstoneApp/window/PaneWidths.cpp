/*
 * Splits a content width into whole-pixel pane widths.
 */
#include "window/PaneWidths.h"

#include <algorithm>
#include <cmath>

namespace quillstone {

PaneWidths PaneWidths::forWidth(double width, bool sidebarVisible)
{
    const double w = std::isfinite(width) ? std::max(width, 780.0) : 780.0;
    PaneWidths widths;
    if (sidebarVisible) {
        widths.left = static_cast<int>(std::max(std::min(std::floor(w * 0.1931), 295.0), 265.0));
    }
    widths.right = static_cast<int>(std::floor(w * 0.5));
    // At 1200 with the sidebar, left is 265, right 600 and centre 335; at 780 the centre is raised
    // from 125 to 265.
    widths.centre = static_cast<int>(std::max(std::floor(w) - widths.right - widths.left, 265.0));
    return widths;
}

} // namespace quillstone
