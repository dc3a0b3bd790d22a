#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace quillstone {

// One recognised text line, in pixels of the OCR raster (top-left origin).
struct OCRLineBox {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
    std::string text;

    std::int64_t width() const { return std::max<std::int64_t>(right - left, 1); }
    std::int64_t height() const { return std::max<std::int64_t>(bottom - top, 1); }
    // Integer division truncating toward zero, as the line grouping expects.
    std::int64_t centerY() const { return (top + bottom) / 2; }

    bool operator==(const OCRLineBox&) const = default;
};

} // namespace quillstone
