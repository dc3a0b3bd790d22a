#pragma once

#include <cstdint>
#include <vector>

namespace quillstone {

// An 8-bit grey image, rows top to bottom, each exactly `width` bytes.
struct GrayRaster {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    GrayRaster() = default;
    GrayRaster(int w, int h, std::uint8_t fill = 255);

    bool empty() const { return width <= 0 || height <= 0; }
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }

    // The rectangle (clipped to the image); empty when nothing of it is inside.
    GrayRaster cropped(int x, int y, int w, int h) const;

    // The whole image stretched over w x h pixels with a smooth filter that
    // averages when shrinking (no aliasing) and interpolates when enlarging.
    GrayRaster resized(int w, int h) const;
};

} // namespace quillstone
