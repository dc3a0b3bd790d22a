/*
 * Picks the badge wording and works out the two sizes behind the certificate's page view: which
 * pixels of the page raster to cut out, and how large that cut appears in points. Nothing is drawn
 * here, and zero sizes or non-finite box values are replaced or clamped instead of failing.
 */
#include "reading/CertificateValues.h"

#include <algorithm>
#include <cmath>

namespace quillstone::ForensicExporter {
namespace {

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

} // namespace

std::string badgeText(OriginalState state)
{
    switch (state) {
    case OriginalState::modified: return "ORIGINAL MODIFICADO DESDE LA INDEXACIÓN";
    case OriginalState::missing: return "ARCHIVO ORIGINAL NO DISPONIBLE";
    case OriginalState::noStoredDigest: return "SIN HUELLA DE INDEXACIÓN PARA COMPARAR";
    case OriginalState::intact: break;
    }
    return "ORIGINAL INTACTO";
}

PixelWindow cropWindow(int rasterWidth, int rasterHeight, double boxTop, double boxHeight)
{
    const int w = std::max(rasterWidth, 1);
    const int h = std::max(rasterHeight, 1);
    boxTop = finiteOr(boxTop, 0);
    boxHeight = std::max(finiteOr(boxHeight, 0), 0.0);

    // Leaves 52 pixels above and below the box, with at least 160 in all: a box at 300 of height
    // 20 gives 248 to 408 on a tall enough raster.
    double top = std::clamp(boxTop - 52, 0.0, static_cast<double>(h));
    double height = std::min(std::max(boxHeight + 104, 160.0), h - top);
    if (height < 1) {
        // The box lies below the raster: show the page's last rows.
        top = std::max(h - 160.0, 0.0);
        height = h - top;
    }
    PixelWindow window;
    window.y = static_cast<int>(std::floor(top));
    window.height = std::clamp(static_cast<int>(std::ceil(top + height)) - window.y, 1, h - window.y);
    window.x = std::min(48, w - 1);
    // Trims 48 pixels from each side: width 1000 gives 904 from x 48, while width 100 leaves just
    // 52.
    window.width = std::clamp(std::max(w - 96, 120), 1, w - window.x);
    return window;
}

DrawnSize pageViewSize(int imageWidth, int imageHeight)
{
    const double aspect = static_cast<double>(std::max(imageWidth, 0)) / std::max(imageHeight, 1);
    constexpr double available = 520 - 8;
    constexpr double maxHeight = 157;
    if (aspect <= 0) return DrawnSize{0, 0};
    // Fills the width first, then shrinks if too tall: 904 x 160 becomes about 512 x 90.6, and 400
    // x 400 becomes 157 x 157.
    const double height = available / aspect;
    if (height > maxHeight) return DrawnSize{maxHeight * aspect, maxHeight};
    return DrawnSize{available, height};
}

} // namespace quillstone::ForensicExporter
