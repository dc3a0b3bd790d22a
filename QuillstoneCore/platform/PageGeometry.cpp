/*
 * Converts rectangles between the spaces of a PDF page using two point mappings, userToShown and
 * shownToUser, that undo each other for the same box and rotation. The conversions differ in the
 * box they measure from, the crop box for display and the media box for top-left and raster, and
 * in whether the page's rotation applies. mapRect lifts a point mapping to rectangles. The
 * constructor standardises both boxes and the rotation once, and the conversions rely on that.
 */
#include "platform/PageGeometry.h"

#include <algorithm>

namespace quillstone {
namespace {

struct Point {
    double x, y;
};

// User space to the box's shown space (origin top left after rotation).
Point userToShown(Point u, const PdfRect& b, int rotation)
{
    switch (rotation) {
    case 90: return {u.y - b.minY(), u.x - b.minX()};
    case 180: return {b.maxX() - u.x, u.y - b.minY()};
    case 270: return {b.maxY() - u.y, b.maxX() - u.x};
    default: return {u.x - b.minX(), b.maxY() - u.y};
    }
}

// Inverse of userToShown, so a change to one switch needs the matching change in the other. With
// rotation 90 and a 612 by 792 box at (0, 0), user (100, 700) is shown at (700, 100), and this
// turns it back.
Point shownToUser(Point d, const PdfRect& b, int rotation)
{
    switch (rotation) {
    case 90: return {b.minX() + d.y, b.minY() + d.x};
    case 180: return {b.maxX() - d.x, b.minY() + d.y};
    case 270: return {b.maxX() - d.y, b.maxY() - d.x};
    default: return {b.minX() + d.x, b.maxY() - d.y};
    }
}

template <typename F>
PdfRect mapRect(const PdfRect& r, F f)
{
    const PdfRect s = r.standardized();
    // Two opposite corners suffice because the mappings only shift, scale, flip or swap axes; a
    // flip can reverse their order, hence the sorting below.
    const Point a = f(Point{s.minX(), s.minY()});
    const Point b = f(Point{s.maxX(), s.maxY()});
    const double x1 = std::min(a.x, b.x), x2 = std::max(a.x, b.x);
    const double y1 = std::min(a.y, b.y), y2 = std::max(a.y, b.y);
    return PdfRect{x1, y1, x2 - x1, y2 - y1};
}

bool swapsSides(int rotation) { return rotation == 90 || rotation == 270; }

} // namespace

int PageGeometry::normalizedRotation(long long degrees)
{
    long long r = degrees % 360;
    // The remainder keeps the sign of its dividend, so -90 arrives here as -90 and becomes 270.
    if (r < 0)
        r += 360;
    return r % 90 == 0 ? static_cast<int>(r) : 0;
}

PageGeometry::PageGeometry(const PdfRect& mediaBox, const PdfRect& cropBox, int rotation)
    : media_(mediaBox.standardized()), crop_(cropBox.standardized()), rotation_(normalizedRotation(rotation))
{
}

double PageGeometry::displayWidth() const { return swapsSides(rotation_) ? crop_.height : crop_.width; }
double PageGeometry::displayHeight() const { return swapsSides(rotation_) ? crop_.width : crop_.height; }
double PageGeometry::shownMediaWidth() const { return swapsSides(rotation_) ? media_.height : media_.width; }
double PageGeometry::shownMediaHeight() const { return swapsSides(rotation_) ? media_.width : media_.height; }

PdfRect PageGeometry::displayToUser(const PdfRect& r) const
{
    return mapRect(r, [&](Point p) { return shownToUser(p, crop_, rotation_); });
}

PdfRect PageGeometry::userToDisplay(const PdfRect& r) const
{
    return mapRect(r, [&](Point p) { return userToShown(p, crop_, rotation_); });
}

PdfRect PageGeometry::userToTopLeft(const PdfRect& r) const
{
    // Passes rotation 0 even for a rotated page, as stored boxes refer to the unrotated one.
    return mapRect(r, [&](Point p) { return userToShown(p, media_, 0); });
}

PdfRect PageGeometry::topLeftToUser(const PdfRect& r) const
{
    return mapRect(r, [&](Point p) { return shownToUser(p, media_, 0); });
}

PdfRect PageGeometry::rasterToUser(const PdfRect& r, double imageWidth, double imageHeight) const
{
    // Pixels become points before the box is applied; both image sizes must be nonzero.
    const double sx = shownMediaWidth() / imageWidth;
    const double sy = shownMediaHeight() / imageHeight;
    return mapRect(r, [&](Point p) { return shownToUser(Point{p.x * sx, p.y * sy}, media_, rotation_); });
}

PdfRect PageGeometry::userToRaster(const PdfRect& r, double imageWidth, double imageHeight) const
{
    const double sx = imageWidth / shownMediaWidth();
    const double sy = imageHeight / shownMediaHeight();
    return mapRect(r, [&](Point p) {
        const Point d = userToShown(p, media_, rotation_);
        return Point{d.x * sx, d.y * sy};
    });
}

PageGeometry::ScaleShift PageGeometry::displayToRaster(double imageWidth, double imageHeight) const
{
    const double sx = imageWidth / shownMediaWidth();
    const double sy = imageHeight / shownMediaHeight();
    // Where the crop box's shown origin lies in the media box's shown space.
    const PdfRect cropShown = mapRect(crop_, [&](Point p) { return userToShown(p, media_, rotation_); });
    // With a 612 by 792 media box at (0, 0), no rotation, a crop box spanning (36, 72) to (576,
    // 772) and a 1224 by 1584 image, the scale is 2 and the offsets are 72 and 40.
    return ScaleShift{sx, sy, cropShown.x * sx, cropShown.y * sy};
}

} // namespace quillstone
