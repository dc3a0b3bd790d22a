#pragma once

#include <QFont>
#include <QString>

#include <array>

namespace quillstone::QuillstoneTypography {

inline constexpr const char* uiScaleKey = "qs_ui_scale";
inline constexpr std::array<double, 5> presets{0.9, 1.0, 1.15, 1.3, 1.45};

// x >= 0.9: min(x, 1.5) rounded to two decimals; anything else (NaN too): 0.9.
double clampedScale(double x);
// The next preset up (direction > 0) or down (< 0); 1.0 for direction 0.
double steppedScale(double from, int direction);
// x * 100 rounded half away from zero, then "%"; never converts a value
// that does not fit an integer.
QString percentageString(double x);

} // namespace quillstone::QuillstoneTypography
