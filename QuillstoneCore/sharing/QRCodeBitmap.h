#pragma once

#include <cstdint>
#include <vector>

namespace quillstone {

// A QR code drawn as an 8-bit grey bitmap: 0 for dark modules, 255 for light,
// rows of `width` bytes without padding. `pointSize` is the size the image
// is meant to be shown at (the pixel width unless asked otherwise).
struct QRCodeBitmap {
    int width = 0;
    int height = 0;
    double pointSize = 0;
    std::vector<std::uint8_t> pixels;

    // The bitmap as a PNG file (grey); empty when encoding fails.
    std::vector<std::uint8_t> pngData() const;
};

} // namespace quillstone
