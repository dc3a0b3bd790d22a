#pragma once

#include "platform/PdfRect.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// poppler's lines regrouped into the visual lines a reader sees (see
// PageText): pieces on one baseline joined left to right with a space over
// the gap, lines glued across columns cut apart, two columns read one after
// the other, the rest top to bottom.
namespace quillstone::VisualLines {

struct CodePoint {
    std::int32_t c = 0; // code point
    PdfRect rect;
    bool hasRect = false;
};

// Letter-spaced words that poppler wrote letter by letter, joined again.
std::vector<CodePoint> joinLetterSpacing(std::vector<CodePoint> points);

// The visual lines of a page shown turned by `rotation` degrees.
// `columnStarts` receives the positions (in code points of the result)
// where a right-hand column begins.
std::vector<CodePoint> visualLines(std::vector<CodePoint> points, int rotation,
                                   std::vector<std::size_t>& columnStarts);

} // namespace quillstone::VisualLines
