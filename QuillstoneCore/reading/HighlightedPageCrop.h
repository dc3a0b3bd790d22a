#pragma once

#include "index/NormalizedBBox.h"
#include "reading/CairoOwners.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quillstone {

class OriginalFile;

// The cited page of an original drawn at twice its size with the clause's
// line boxes highlighted, cut to the window around the clause.
namespace HighlightedPageCrop {

using Surface = CairoSurface;

// An RGB24 image surface; absent when the file does not open as a PDF, has
// no such page (page numbers below 1 read page 1), or the page is too large
// or cannot be drawn.
std::optional<Surface> render(const OriginalFile& original, std::int64_t page, const NormalizedBBox& bbox,
                              const std::vector<NormalizedBBox>& boxes);

} // namespace HighlightedPageCrop
} // namespace quillstone
