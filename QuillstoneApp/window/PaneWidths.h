#pragma once

namespace quillstone {

// Widths of the three panes of the main window for a content width: the
// sidebar (0 when hidden), the console and the viewer. Widths below 780 are
// laid out as 780, so the row may then be wider than the window.
struct PaneWidths {
    int left = 0;
    int centre = 0;
    int right = 0;

    static PaneWidths forWidth(double width, bool sidebarVisible);

    bool operator==(const PaneWidths&) const = default;
};

} // namespace quillstone
