#include "theme/QuillstoneTypography.h"

#include <cmath>
#include <limits>

namespace quillstone::QuillstoneTypography {

double clampedScale(double x)
{
    if (std::isnan(x) || !(x >= 0.9)) {
        return 0.9;
    }
    const double capped = std::min(x, 1.5);
    return std::round(capped * 100.0) / 100.0;
}

double steppedScale(double from, int direction)
{
    const double b = clampedScale(from);
    if (direction > 0) {
        const double t = b + 0.02;
        for (double p : presets) {
            if (p > t) {
                return p;
            }
        }
        return 1.45;
    }
    if (direction < 0) {
        const double t = b - 0.02;
        for (auto it = presets.rbegin(); it != presets.rend(); ++it) {
            if (*it < t) {
                return *it;
            }
        }
        return 0.9;
    }
    return 1.0;
}

QString percentageString(double x)
{
    const double v = std::round(x * 100.0);
    // Out of the range of a 64-bit integer (or not a number): no conversion.
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) {
        return QStringLiteral("—%");
    }
    return QString::number(static_cast<long long>(v)) + QStringLiteral("%");
}

} // namespace quillstone::QuillstoneTypography
