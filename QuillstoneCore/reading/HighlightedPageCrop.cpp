#include "reading/HighlightedPageCrop.h"

#include "platform/OriginalFile.h"
#include "platform/PdfDocument.h"
#include "platform/PdfPage.h"
#include "platform/Rgba.h"
#include "reading/CertificateValues.h"

#include <algorithm>
#include <cmath>

namespace quillstone::HighlightedPageCrop {
namespace {

using ForensicExporter::cropWindow;
using ForensicExporter::PixelWindow;

constexpr double kMaxRasterSide = 16384;

constexpr Rgba kHighlightFill = Rgba::bytes(242, 194, 48, 0.34);
constexpr Rgba kHighlightRule = Rgba::bytes(196, 142, 18, 0.55);

double atLeastOne(double value) { return std::isfinite(value) ? std::max(value, 1.0) : 1.0; }

// A stored box, rescaled from its own page size to the page's media box
// (top-left space), then placed on the raster through the page geometry,
// so rotated pages and shifted media boxes line up.
std::optional<PdfRect> boxOnRaster(const NormalizedBBox& box, const PageGeometry& geometry, int width, int height)
{
    const double values[] = {box.x, box.y, box.width, box.height};
    for (double v : values) {
        if (!std::isfinite(v)) return std::nullopt;
    }
    const double sx = geometry.mediaBox().width / atLeastOne(box.pageWidth);
    const double sy = geometry.mediaBox().height / atLeastOne(box.pageHeight);
    const PdfRect topLeft{box.x * sx, box.y * sy, box.width * sx, box.height * sy};
    return geometry.userToRaster(geometry.topLeftToUser(topLeft), width, height);
}

// The page drawn at the raster size with the boxes highlighted, only the
// given window of it kept. Absent when it cannot be drawn.
std::optional<Surface> drawnWindow(const PdfPage& page, const PageGeometry& geometry,
                                   const std::vector<NormalizedBBox>& boxes, int width, int height,
                                   const PixelWindow& window)
{
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, window.width, window.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    bool drawn = false;
    {
        const CairoContext cr(cairo_create(surface.get()));
        cairo_translate(cr.get(), -window.x, -window.y);
        drawn = page.drawOn(cr.get(), width, height);
        // Highlights in list order, so overlapping boxes deepen; each gets a
        // 2-pixel rule along its lower edge as shown.
        for (const NormalizedBBox& box : boxes) {
            if (!drawn) break;
            const std::optional<PdfRect> r = boxOnRaster(box, geometry, width, height);
            if (!r) continue;
            kHighlightFill.fill(cr.get(), r->x, r->y, r->width, r->height);
            kHighlightRule.fill(cr.get(), r->x, r->maxY() - 2, r->width, 2);
        }
        drawn = drawn && cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS;
    }
    if (!drawn) return std::nullopt;
    cairo_surface_flush(surface.get());
    return surface;
}

} // namespace

std::optional<Surface> render(const OriginalFile& original, std::int64_t page, const NormalizedBBox& bbox,
                              const std::vector<NormalizedBBox>& boxes)
{
    const std::unique_ptr<PdfDocument> document = PdfDocument::open(original);
    if (!document) return std::nullopt;
    const std::int64_t index = std::max<std::int64_t>(page, 1) - 1;
    if (index >= document->pageCount()) return std::nullopt;
    const std::unique_ptr<PdfPage> pdfPage = document->page(static_cast<int>(index));
    if (!pdfPage) return std::nullopt;

    const PageGeometry& geometry = pdfPage->geometry();
    const double shownWidth = geometry.shownMediaWidth();
    const double shownHeight = geometry.shownMediaHeight();
    // Twice the page size, at least 100 pixels a side; a page too large to
    // draw gives no page view rather than an absurd bitmap.
    const double rasterWidth = std::max(std::round(2 * shownWidth), 100.0);
    const double rasterHeight = std::max(std::round(2 * shownHeight), 100.0);
    if (!(rasterWidth <= kMaxRasterSide) || !(rasterHeight <= kMaxRasterSide)) return std::nullopt;
    const int width = static_cast<int>(rasterWidth);
    const int height = static_cast<int>(rasterHeight);

    const std::optional<PdfRect> anchor = boxOnRaster(bbox, geometry, width, height);
    const PixelWindow window = cropWindow(width, height, anchor ? anchor->y : 0, anchor ? anchor->height : 0);
    // Only the window is drawn: the same pixels as cutting it from the whole
    // page (the shift is whole pixels), without rasterising the rest.
    std::optional<Surface> drawn = drawnWindow(*pdfPage, geometry, boxes, width, height, window);
    if (!drawn) {
        // The whole page rather than none.
        drawn = drawnWindow(*pdfPage, geometry, boxes, width, height, PixelWindow{0, 0, width, height});
    }
    return drawn;
}

} // namespace quillstone::HighlightedPageCrop
