#pragma once

#include <QColor>
#include <QFont>

#include <optional>

namespace quillstone {

// What a SoberButton paints: computed by SoberAccentButtonStyle::look() or
// SoberSecondaryButtonStyle::look().
struct SoberButtonLook {
    QFont font;
    QColor foreground;
    QColor background;
    QColor pressedBackground;
    std::optional<QColor> border; // stroked 1 point wide inside the shape
    double horizontalPadding = 0;
    double verticalPadding = 0;
    double minimumHeight = 0;
    double cornerRadius = 7;
};

} // namespace quillstone
