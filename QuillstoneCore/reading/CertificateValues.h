#pragma once

#include <string>

// The certificate's small value types and the rules on them, shared by the
// exporter, the certificate's layout and the page crop.
namespace quillstone::ForensicExporter {

// What the certificate's badge says about the original.
enum class OriginalState {
    intact,          // digest now equals the digest stored at indexing
    modified,        // it differs
    missing,         // no file at the path any more
    noStoredDigest,  // nothing stored at indexing to compare with
};
std::string badgeText(OriginalState state);

// The header lines and the holder text for a firm name.
struct Seal {
    std::string headerLine1;
    std::string headerLine2;
    std::string sealText;
};

// A window of the page raster in pixels, top-left origin.
struct PixelWindow {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelWindow&) const = default;
};
// The crop window around a box whose top and height are given in raster
// pixels, always inside the raster.
PixelWindow cropWindow(int rasterWidth, int rasterHeight, double boxTop, double boxHeight);

// Drawn size in points of a crop of the given pixel size inside the page
// view (at most 512 x 157, aspect kept).
struct DrawnSize {
    double width = 0;
    double height = 0;
};
DrawnSize pageViewSize(int imageWidth, int imageHeight);

} // namespace quillstone::ForensicExporter
