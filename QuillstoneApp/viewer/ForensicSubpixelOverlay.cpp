/*
 * Turns the line boxes of one page into highlight rectangles and paints them along with the page's
 * rotation. boxes() scales and clips them in an upright space, and overlayToPage() maps that space
 * onto the shown page. paint() and paintedRects() use both, so the reported rectangles match the
 * filled ones. Both steps must get the same scale, because the map divides by what boxes()
 * multiplied.
 */
#include "viewer/ForensicSubpixelOverlay.h"

#include "theme/QuillstoneTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace quillstone {

void ForensicSubpixelOverlay::setTarget(const PageGeometry& geometry, std::vector<NormalizedBBox> lineBBoxes)
{
    geometry_ = geometry;
    lineBBoxes_ = std::move(lineBBoxes);
}

void ForensicSubpixelOverlay::clearHighlights()
{
    // The geometry stays; an empty list is enough to make paint() return early.
    lineBBoxes_.clear();
}

std::vector<ForensicSubpixelOverlay::Box> ForensicSubpixelOverlay::boxes(double scale) const
{
    std::vector<Box> out;
    const PdfRect& media = geometry_.mediaBox().standardized();
    const double mediaW = std::max(media.width, 1.0);
    const double mediaH = std::max(media.height, 1.0);
    const double sx = scale;
    const double sy = scale;
    const QRectF bounds(0, 0, mediaW * sx, mediaH * sy);
    for (const NormalizedBBox& box : lineBBoxes_) {
        const PdfRect r = box.pdfRect(media).standardized();
        // Taking off the media box's origin lets the overlay start at zero even when the box does
        // not: with media.x = 20 and scale 2, an r.x of 92 gives 144.
        const QRectF view(sx * (r.x - media.x), sy * (r.y - media.y), sx * r.width, sy * r.height);
        // A single box with a NaN or infinite side is left out here, and the others are still
        // drawn.
        if (!(std::isfinite(view.x()) && std::isfinite(view.y()) && std::isfinite(view.width())
              && std::isfinite(view.height()))) {
            continue;
        }
        const QRectF clipped = view.intersected(bounds);
        // Measured after scaling and clipping: at scale 0.5 a box 2 points high comes to 1 and is
        // dropped.
        if (clipped.isEmpty() || !(clipped.width() > 1.0) || !(clipped.height() > 1.0)) {
            continue;
        }
        // y grows upwards here, so the lower edge is the smaller y.
        const double ruleHeight = std::min(0.14 * clipped.height(), 1.2);
        // The rule takes 14% of the height up to 1.2: a box 5 high gets 0.7, one 10 high gets 1.2
        // instead of 1.4.
        out.push_back({clipped, QRectF(clipped.x(), clipped.y(), clipped.width(), ruleHeight)});
    }
    return out;
}

QTransform ForensicSubpixelOverlay::overlayToPage(const QRectF& page, double scale) const
{
    // Overlay space -> user space -> the shown page, through the page's own
    // geometry (three points fix the affine map, rotation included).
    const PdfRect& media = geometry_.mediaBox().standardized();
    const double w = page.width();
    const double h = page.height();
    // A rectangle of no size stands in for a point, so userToRaster() can map single positions.
    auto shown = [&](double ux, double uy) {
        const PdfRect p = geometry_.userToRaster(PdfRect{ux, uy, 0, 0}, w, h);
        return QPointF(p.x, p.y);
    };
    const QPointF o = shown(media.x, media.y);
    // The images of one-point steps along x and y, less the image of the origin, are the two axes
    // of the map. They carry rotation and scale together.
    const QPointF ex = shown(media.x + 1, media.y) - o;
    const QPointF ey = shown(media.x, media.y + 1) - o;
    // Both maps take points relative to the media box's origin.
    const QTransform mediaToShown(ex.x(), ex.y(), ey.x(), ey.y(), o.x() + page.x(), o.y() + page.y());
    const QTransform overlayToMedia(1.0 / scale, 0, 0, 1.0 / scale, 0, 0);
    // QTransform products apply the left factor first: at scale 2, overlay x = 144 becomes 72
    // points and only then a place on the page. The division needs a scale above zero, which both
    // callers check.
    return overlayToMedia * mediaToShown;
}

std::vector<QRectF> ForensicSubpixelOverlay::paintedRects(const QRectF& page, double scale) const
{
    std::vector<QRectF> out;
    if (!(scale > 0) || page.isEmpty()) {
        return out;
    }
    const QTransform t = overlayToPage(page, scale);
    for (const Box& b : boxes(scale)) {
        // mapRect() returns the upright bounding rectangle, which is exact for quarter turns.
        out.push_back(t.mapRect(b.overlay));
    }
    return out;
}

void ForensicSubpixelOverlay::paint(QPainter& painter, const QRectF& page, double scale, double opacity) const
{
    if (lineBBoxes_.empty() || !(scale > 0) || page.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Combined with the transform already set, so `page` is read in the painter's current
    // coordinates. The opacity below likewise multiplies the painter's own, and restore() brings
    // both back.
    painter.setTransform(overlayToPage(page, scale), true);
    painter.setOpacity(painter.opacity() * std::clamp(opacity, 0.0, 1.0));
    painter.setPen(Qt::NoPen);
    for (const Box& b : boxes(scale)) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.addRoundedRect(b.overlay, 2, 2);
        painter.fillPath(path, QuillstoneTheme::evidenceHighlightFillColor());
        painter.fillRect(b.rule, QuillstoneTheme::evidenceHighlightRuleColor());
    }
    painter.restore();
}

} // namespace quillstone
