#pragma once

#include "index/NormalizedBBox.h"
#include "index/OCRLineBox.h"
#include "index/TOCNode.h"
#include "platform/PdfRect.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillstone {

class PdfPage;

// Divides one page's text into chapter/clause nodes with their context,
// line boxes and token estimates. Pure; never fails.
namespace ClauseNodeBuilder {

// The page's nodes in order, at least one. `text` is never empty (the
// page's cleaned text layer or its OCR text). Without OCR, `ocrBoxes` is
// empty and the image size is the media box's size truncated. `mediaBox` is
// in PDF user space. `earlierChapter` is the last chapter heading of the
// document's earlier pages: the chapter in force where a page without an
// outline entry begins.
std::vector<TOCNode> buildTOCNodes(const std::string& text, const PdfPage& page,
                                   const std::vector<OCRLineBox>& ocrBoxes, std::int64_t imageWidth,
                                   std::int64_t imageHeight, const std::optional<std::string>& outlineChapter,
                                   const PdfRect& mediaBox, const std::optional<std::string>& outlineClause,
                                   const std::string& filename, const std::string& docId, std::int64_t pageNumber,
                                   const std::optional<std::string>& earlierChapter = std::nullopt);

// The last chapter heading line of a page's text, if it has one.
std::optional<std::string> lastChapterHeading(const std::string& text);

// Whether a line is one of the running headers (file numbers, notary and
// folio lines, document titles repeated on every page) that no node holds.
bool isRunningHeader(const std::string& line);
// The same for each line of a page, in order: also the wrapped second line
// of a document title set in capitals.
std::vector<bool> runningHeaderLines(const std::vector<std::string>& lines);

enum class HeadingKind { chapter, clause };

// Whether a line (trimmed) is a chapter or clause heading.
bool isHeadingLine(const std::string& line, HeadingKind kind);

// Bounding box of a non-empty list of boxes (page size of the first).
NormalizedBBox unionBBox(const std::vector<NormalizedBBox>& lineBoxes);

// 8 for a body of five words or fewer, else words * 4 / 3; a word is a run
// of characters other than U+0020.
std::int64_t tokenEstimate(const std::string& body);

} // namespace ClauseNodeBuilder
} // namespace quillstone
