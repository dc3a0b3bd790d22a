#pragma once

#include "index/OCRLineBox.h"

#include <utility>
#include <vector>

namespace quillstone {

// Puts one page's OCR lines into reading order: up to three columns of
// running text found from the gutters between narrow boxes; the full-width
// boxes (a title, a heading or paragraph across the columns, a footer) cut
// them into blocks, and each block is read column by column, top to bottom,
// before the full-width box that follows it. Gaps that only part ragged
// lines (a table's cells, short lines at paragraph ends) or are as wide as
// the columns beside them are no gutters: such a page is read line by line,
// each line (and a table's row) left to right, pieces of one line together.
namespace OCRLayoutSorter {

std::vector<OCRLineBox> sort(const std::vector<OCRLineBox>& boxes);

// Gutters (start, end) between the narrow boxes, at most two, left to right.
std::vector<std::pair<double, double>> findLayoutColumns(const std::vector<OCRLineBox>& narrow, double minLeft,
                                                         double maxRight, double span);

// Rows of boxes (by vertical overlap), top to bottom, each left to right.
std::vector<OCRLineBox> groupBoxesIntoLines(const std::vector<OCRLineBox>& boxes);

} // namespace OCRLayoutSorter
} // namespace quillstone
