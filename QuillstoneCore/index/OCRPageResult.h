#pragma once

#include "index/OCRLineBox.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillstone {

// The OCR result of one page; the boxes are in reading order.
struct OCRPageResult {
    std::int64_t pageNumber = 0;
    std::int64_t imageWidth = 0;
    std::int64_t imageHeight = 0;
    std::vector<OCRLineBox> boxes;
    std::string fullText;
    std::string engineName;
};

} // namespace quillstone
