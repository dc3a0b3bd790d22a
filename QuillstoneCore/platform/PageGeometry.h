#pragma once

#include "platform/PdfRect.h"

namespace quillstone {

// Every coordinate conversion of a PDF page goes through here, so the
// indexer, the line resolver, the certificate and the viewer agree.
//
// The spaces of one page:
//  - user: the PDF's own space, points, origin bottom left, y up. The media
//    box and the crop box are given in it and need not start at (0, 0).
//  - display: the space poppler reports text boxes in: points, origin at the
//    top left of the crop box as shown, that is after the page's rotation.
//  - top-left: the space of stored boxes (NormalizedBBox): points, x to the
//    right of the unrotated media box's left edge, y down from its top edge.
//  - raster: pixels of an image of the media box as shown (rotation
//    applied), origin top left; the image covers the media box exactly.
class PageGeometry {
public:
    PageGeometry() = default;
    // `rotation` is the page's /Rotate in degrees; anything is brought to
    // 0, 90, 180 or 270 (a value that is not a multiple of 90 counts as 0).
    PageGeometry(const PdfRect& mediaBox, const PdfRect& cropBox, int rotation);

    const PdfRect& mediaBox() const { return media_; }
    const PdfRect& cropBox() const { return crop_; }
    int rotation() const { return rotation_; }

    // Size of the crop box as shown (poppler's page size).
    double displayWidth() const;
    double displayHeight() const;
    // Size of the media box as shown: the aspect of a raster of the page.
    double shownMediaWidth() const;
    double shownMediaHeight() const;

    PdfRect displayToUser(const PdfRect& r) const;
    PdfRect userToDisplay(const PdfRect& r) const;

    PdfRect userToTopLeft(const PdfRect& r) const;
    PdfRect topLeftToUser(const PdfRect& r) const;

    PdfRect rasterToUser(const PdfRect& r, double imageWidth, double imageHeight) const;
    PdfRect userToRaster(const PdfRect& r, double imageWidth, double imageHeight) const;

    PdfRect displayToTopLeft(const PdfRect& r) const { return userToTopLeft(displayToUser(r)); }
    PdfRect rasterToTopLeft(const PdfRect& r, double imageWidth, double imageHeight) const
    {
        return userToTopLeft(rasterToUser(r, imageWidth, imageHeight));
    }

    // Display space to raster pixels is a scale and a shift (both spaces are
    // shown the same way up): pixel = scale * display + offset, per axis.
    struct ScaleShift {
        double scaleX, scaleY, offsetX, offsetY;
    };
    ScaleShift displayToRaster(double imageWidth, double imageHeight) const;

    // Normalises any /Rotate value the way PDF readers do.
    static int normalizedRotation(long long degrees);

private:
    PdfRect media_{0, 0, 612, 792};
    PdfRect crop_{0, 0, 612, 792};
    int rotation_ = 0;
};

} // namespace quillstone
