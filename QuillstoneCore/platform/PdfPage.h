#pragma once

#include "platform/PageGeometry.h"
#include "platform/PageText.h"
#include "platform/PdfRect.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

typedef struct _PopplerPage PopplerPage;
typedef struct _cairo cairo_t;

namespace quillstone {

// One page of a PdfDocument. Holds its own reference to the underlying
// document, so it stays usable after the PdfDocument object is gone. Like
// the document, a page belongs to the thread that opened it.
class PdfPage {
public:
    enum class PixelFormat { grey8, rgb8 };

    // A drawn page: rows top to bottom, each exactly width (grey) or
    // 3 * width (RGB, in R, G, B order) bytes, no padding.
    struct Raster {
        int width = 0;
        int height = 0;
        PixelFormat format = PixelFormat::grey8;
        std::vector<std::uint8_t> pixels;
    };

    // Takes a reference of `page`. An unreadable page (drawing instructions
    // past the document's bounds) keeps its geometry but gives no text and
    // no drawing.
    PdfPage(PopplerPage* page, int index, const PageGeometry& geometry, bool readable = true);
    ~PdfPage();
    PdfPage(const PdfPage&) = delete;
    PdfPage& operator=(const PdfPage&) = delete;

    int index() const { return index_; }           // 0-based
    int pageNumber() const { return index_ + 1; }  // 1-based
    const PageGeometry& geometry() const { return geometry_; }
    const PdfRect& mediaBox() const { return geometry_.mediaBox(); } // user space
    int rotation() const { return geometry_.rotation(); }            // 0, 90, 180 or 270
    bool isReadable() const { return readable_; }

    // The page's text layer with a box per unit; built on first use.
    const PageText& text() const;

    // Draws the media box as shown (rotation applied) on white into exactly
    // width x height pixels; the image maps linearly onto the shown media box
    // (PageGeometry's raster space). Absent for a size below 1 or above
    // 16384 pixels a side, for a size far out of the page's shape (one
    // axis stretched over 16 times the other) or over 256 pixels a point,
    // or when drawing fails.
    std::optional<Raster> render(int width, int height, PixelFormat format) const;

    // The same drawing straight onto a context whose target is width x
    // height pixels (white first), for callers that keep their own surface.
    // False when drawing fails.
    bool drawOn(cairo_t* cr, int width, int height) const;

    // Pixels per inch of the largest image drawn on the page, across its
    // width (a scanned page is one such image); absent when the page draws
    // no image of at least a quarter of the page's area.
    std::optional<double> scannedImageResolution() const;

private:
    PopplerPage* page_;
    int index_;
    PageGeometry geometry_;
    bool readable_ = true;
    mutable std::unique_ptr<PageText> text_;
};

} // namespace quillstone
