/*
 * Wraps a single poppler page and turns it into text with boxes, pixels, or an estimate of scan
 * resolution. The readable flag given at construction gates these: an unreadable page yields empty
 * text, a failed drawing and no resolution, while its geometry stays usable. render creates an
 * image surface, lets drawOn do the drawing, then repacks cairo's pixels into tight rows. The text
 * is built once and kept in a mutable member without a lock, so calls must stay on one thread.
 */
#include "platform/PdfPage.h"

#include <cairo.h>
#include <glib-object.h>
#include <poppler.h>

#include <cmath>

namespace quillstone {

PdfPage::PdfPage(PopplerPage* page, int index, const PageGeometry& geometry, bool readable)
    : page_(page), index_(index), geometry_(geometry), readable_(readable)
{
    g_object_ref(page_);
}

PdfPage::~PdfPage()
{
    g_object_unref(page_);
}

const PageText& PdfPage::text() const
{
    // The reference returned points into text_, so it lasts as long as the page object. An
    // unreadable page also gets a cached, empty PageText.
    if (text_)
        return *text_;
    if (!readable_) {
        text_ = std::make_unique<PageText>(std::string_view(), std::vector<PdfRect>(), geometry_);
        return *text_;
    }
    char* raw = poppler_page_get_text(page_);
    PopplerRectangle* rects = nullptr;
    guint count = 0;
    std::vector<PdfRect> charRects;
    // If the layout call gives nothing, charRects stays empty and PageText still receives the
    // text. Poppler's rectangles are two corners, converted here to origin and size.
    if (raw && raw[0] && poppler_page_get_text_layout(page_, &rects, &count)) {
        charRects.reserve(count);
        for (guint i = 0; i < count; ++i) {
            const PopplerRectangle& r = rects[i];
            charRects.push_back(PdfRect{r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1}.standardized());
        }
    }
    g_free(rects);
    text_ = std::make_unique<PageText>(raw ? std::string_view(raw) : std::string_view(), charRects, geometry_);
    g_free(raw);
    return *text_;
}

bool PdfPage::drawOn(cairo_t* cr, int width, int height) const
{
    cairo_save(cr);
    // White goes down before the checks, so a refused page still leaves a blank sheet on the
    // caller's surface.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    if (!readable_) {
        cairo_restore(cr);
        return false;
    }
    const PageGeometry::ScaleShift t = geometry_.displayToRaster(width, height);
    // cairo keeps a font in error once asked for its glyphs at an absurd
    // scale, and every later drawing with that font fails, in any document:
    // a page drawn far out of its own shape, or hundreds of times its size,
    // is refused instead.
    constexpr double maxScale = 256, maxStretch = 16;
    // Written as a negated "all good" test so that a NaN scale is refused too, since comparisons
    // with NaN are false. For example, scaleX 40 with scaleY 2 fails because 40 > 16 * 2.
    if (!(t.scaleX > 0 && t.scaleY > 0 && t.scaleX <= maxScale && t.scaleY <= maxScale &&
          t.scaleX <= maxStretch * t.scaleY && t.scaleY <= maxStretch * t.scaleX) ||
        !std::isfinite(t.offsetX) || !std::isfinite(t.offsetY)) {
        cairo_restore(cr);
        return false;
    }
    // Translating before scaling keeps the offsets in raster pixels; the other order would
    // multiply them by the scale.
    cairo_translate(cr, t.offsetX, t.offsetY);
    cairo_scale(cr, t.scaleX, t.scaleY);
    poppler_page_render(page_, cr);
    cairo_restore(cr);
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

std::optional<PdfPage::Raster> PdfPage::render(int width, int height, PixelFormat format) const
{
    constexpr int maxSide = 16384;
    if (width < 1 || height < 1 || width > maxSide || height > maxSide)
        return std::nullopt;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    cairo_t* cr = cairo_create(surface);
    const bool ok = drawOn(cr, width, height);
    cairo_destroy(cr);
    // Pending drawing must reach memory before the pixels are read directly below.
    cairo_surface_flush(surface);
    if (!ok) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }

    Raster raster;
    raster.width = width;
    raster.height = height;
    raster.format = format;
    const int channels = format == PixelFormat::grey8 ? 1 : 3;
    raster.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * channels);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::uint8_t* out = raster.pixels.data();
    for (int y = 0; y < height; ++y) {
        // Rows are found by stride, which is in bytes and may exceed 4 * width. An RGB24 pixel is
        // a native-endian 32-bit word with its top byte unused, hence the shifts.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = row[x];
            const unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // The grey weights sum to 1000 and the 500 rounds: white gives 255500 / 1000 = 255,
            // pure red 76745 / 1000 = 76.
            if (channels == 1) {
                *out++ = static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
            } else {
                *out++ = static_cast<std::uint8_t>(r);
                *out++ = static_cast<std::uint8_t>(g);
                *out++ = static_cast<std::uint8_t>(b);
            }
        }
    }
    cairo_surface_destroy(surface);
    return raster;
}

std::optional<double> PdfPage::scannedImageResolution() const
{
    if (!readable_ || page_ == nullptr) return std::nullopt;
    const double pageArea = std::abs(geometry_.mediaBox().width * geometry_.mediaBox().height);
    GList* mappings = poppler_page_get_image_mapping(page_);
    const PopplerImageMapping* largest = nullptr;
    double largestArea = 0;
    for (GList* item = mappings; item != nullptr; item = item->next) {
        const auto* mapping = static_cast<const PopplerImageMapping*>(item->data);
        const double area = std::abs((mapping->area.x2 - mapping->area.x1) * (mapping->area.y2 - mapping->area.y1));
        if (area > largestArea) {
            largestArea = area;
            largest = mapping;
        }
    }
    std::optional<double> resolution;
    if (largest != nullptr && pageArea > 0 && largestArea >= pageArea / 4) {
        // Decoding the image is the only way poppler tells its size.
        if (cairo_surface_t* image = poppler_page_get_image(page_, largest->image_id)) {
            // By area, so that an image drawn turned by a quarter gives the same.
            const double pixels = static_cast<double>(cairo_image_surface_get_width(image)) *
                                  static_cast<double>(cairo_image_surface_get_height(image));
            // A 2550 x 3300 image over 612 x 792 points gives sqrt(8415000 / 484704) * 72 = 300.
            if (pixels > 0) resolution = std::sqrt(pixels / largestArea) * 72.0;
            cairo_surface_destroy(image);
        }
    }
    // Freed last, because largest points into this list.
    poppler_page_free_image_mapping(mappings);
    return resolution;
}

} // namespace quillstone
