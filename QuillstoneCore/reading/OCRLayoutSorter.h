#pragma once

#include "index/OCRLineBox.h"

#include <utility>
#include <vector>

namespace quillstone {

// Puts one page's OCR lines into reading order: up to three columns found
// from the gutters between narrow boxes, each read top to bottom, with the
// full-width boxes before, between and after them. Without a clear column
// structure the page is read line by line, each line left to right.
namespace OCRLayoutSorter {

std::vector<OCRLineBox> sort(const std::vector<OCRLineBox>& boxes);

// Gutters (start, end) between the narrow boxes, at most two, left to right.
std::vector<std::pair<double, double>> findLayoutColumns(const std::vector<OCRLineBox>& narrow, double minLeft,
                                                         double maxRight, double span);

// Rows of boxes (by vertical overlap), top to bottom, each left to right.
std::vector<OCRLineBox> groupBoxesIntoLines(const std::vector<OCRLineBox>& boxes);

} // namespace OCRLayoutSorter
} // namespace quillstone
