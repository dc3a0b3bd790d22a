#pragma once

#include "index/NormalizedBBox.h"
#include "index/OCRLineBox.h"
#include "platform/PageText.h"
#include "platform/PdfRect.h"

#include <optional>
#include <string>
#include <vector>

namespace quillstone {

class PdfPage;

// Which rectangles cover the visual lines of a clause on a page: from the
// page's text layer, else from its OCR lines, else a padded stored box.
// Pure functions; they throw nothing and answer an empty list when they find
// nothing. The page must belong to the calling thread.
namespace ForensicLineHighlightResolver {

inline constexpr double horizontalPadding = 3.5;
inline constexpr double verticalPadding = 1.5;
inline constexpr double bottomDescenderPadding = 2.4;

// Size of an OCR raster in pixels (may be zero: no raster).
struct ImageSize {
    double width = 0;
    double height = 0;
};

// One box per visual line, top-left page units of the unrotated media box.
std::vector<NormalizedBBox> resolveLineBBoxes(const PdfPage& page, const std::string& citationText,
                                              const std::vector<OCRLineBox>& ocrBoxes, ImageSize ocrImageSize,
                                              const std::optional<NormalizedBBox>& fallbackBBox);

// Line rectangles of the text on the page's text layer, in PDF user space,
// padded and clipped to the media box.
std::vector<PdfRect> resolveNativePDFLineRects(const PdfPage& page, const std::string& text);

// The boxes (input order) that belong to the text.
std::vector<OCRLineBox> matchingOCRBoxes(const std::vector<OCRLineBox>& boxes, const std::string& text);

// One padded box per visual line of the OCR boxes. The raster shows the
// media box turned by `rotation` degrees (as a page is drawn for OCR); with
// rotation 0 this is the plain linear map of pixels onto the media box.
std::vector<NormalizedBBox> lineBBoxesFromOCRBoxes(const std::vector<OCRLineBox>& boxes, ImageSize imageSize,
                                                   const PdfRect& mediaBox, int rotation = 0);

// Steps of the above, open for tests.

// The range of the page text that the citation covers. `text` has its white
// space collapsed to single spaces and trimmed.
std::optional<PageText::Range> findCitationSelection(const PageText& pageText, const std::string& text);
// Row sort (2-point tolerance, top first in user space) and merge of line parts.
std::vector<PdfRect> mergeLineRects(std::vector<PdfRect> rects);
// Case- and diacritic-folded pieces of letters, marks and digits, longer than one unit.
std::vector<std::u16string> foldedTokens(const std::string& text);

} // namespace ForensicLineHighlightResolver
} // namespace quillstone
