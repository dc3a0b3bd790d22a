/*
 * Encodes the grey pixels as a PNG in memory by widening them onto a cairo image surface and
 * gathering the encoder's output in a vector.
 */
#include "sharing/QRCodeBitmap.h"

#include <cairo.h>

#include <memory>

namespace quillstone {

std::vector<std::uint8_t> QRCodeBitmap::pngData() const
{
    std::vector<std::uint8_t> out;
    // The loop indexes pixels from width and height alone, so a mismatched buffer must stop here;
    // 3 by 2 needs exactly 6 bytes.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return out;
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return out;
    // Cairo requires a flush before its pixels are written directly, and mark_dirty afterwards.
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < height; ++y) {
        // The stride counts bytes and may include padding, so rows are located in bytes.
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
            // Grey 0x80 becomes 0xFF808080.
            row[x] = 0xFF000000u | (v << 16) | (v << 8) | v;
        }
    }
    cairo_surface_mark_dirty(surface.get());
    const auto status = cairo_surface_write_to_png_stream(
        surface.get(),
        [](void* closure, const unsigned char* bytes, unsigned int length) {
            auto* sink = static_cast<std::vector<std::uint8_t>*>(closure);
            sink->insert(sink->end(), bytes, bytes + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    // The callback may have stored part of the file before the failure.
    if (status != CAIRO_STATUS_SUCCESS) out.clear();
    return out;
}

} // namespace quillstone
