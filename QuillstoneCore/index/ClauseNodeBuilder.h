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

// What the other pages of a document tell about the page being divided.
// The caller keeps one for the whole document and hands it to every page in
// order; the builder reads what the earlier pages left in force and leaves
// this page's for the next. The neighbouring pages' edges are the caller's
// to fill (see pageEdges).
struct DocumentContext {
    // The last chapter heading of the earlier pages: the chapter in force
    // where a page without an outline entry begins.
    std::optional<std::string> chapter;
    // The clause whose text runs on past the end of the earlier page, and,
    // when that page held two parallel columns (a contract in two
    // languages), the right column's.
    std::optional<std::string> clause;
    std::optional<std::string> rightClause;
    // The first and last lines of the pages just before and after: a line
    // at the same place on a neighbour, numbers aside, is a running header
    // or footer.
    std::vector<std::string> neighbourTops, neighbourBottoms;
};

// The page's nodes in order, at least one. `text` is never empty (the
// page's cleaned text layer or its OCR text). Without OCR, `ocrBoxes` is
// empty and the image size is the media box's size truncated. `mediaBox` is
// in PDF user space. `document`, when given, is read and then updated as
// DocumentContext says.
std::vector<TOCNode> buildTOCNodes(const std::string& text, const PdfPage& page,
                                   const std::vector<OCRLineBox>& ocrBoxes, std::int64_t imageWidth,
                                   std::int64_t imageHeight, const std::optional<std::string>& outlineChapter,
                                   const PdfRect& mediaBox, const std::optional<std::string>& outlineClause,
                                   const std::string& filename, const std::string& docId, std::int64_t pageNumber,
                                   DocumentContext* document = nullptr);

// The lines at the top and at the bottom of a page's text, as
// DocumentContext keeps them for its neighbours.
struct PageEdges {
    std::vector<std::string> top, bottom;
};
PageEdges pageEdges(const std::string& text);

// The last chapter heading line of a page's text, if it has one.
std::optional<std::string> lastChapterHeading(const std::string& text);

// Whether a line is one of the running headers (file numbers, notary and
// folio lines, document titles repeated on every page) that no node holds.
bool isRunningHeader(const std::string& line);
// The same for each line of a page, in order: also the wrapped second line
// of a document title set in capitals, page numbers ("Página 2 de 4") at
// the top or foot of the page, and, with the document's context, the lines
// at the top or foot that a neighbouring page repeats (a court's name).
std::vector<bool> runningHeaderLines(const std::vector<std::string>& lines,
                                     const DocumentContext* document = nullptr);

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
