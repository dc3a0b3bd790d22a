#pragma once

#include "platform/PageGeometry.h"
#include "platform/PdfRect.h"
#include "platform/VisualLines.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillstone {

// The text of one PDF page with a rectangle and a line number for every
// UTF-16 unit, so that any range of the text maps to boxes on the page.
// Offsets and lengths count UTF-16 units, like the ranges of ICU patterns.
// A line is a visual line of the page, as a reader sees it: pieces of text on
// one baseline, side by side (a footer's left and right parts, the cells of a
// table row, a tabbed line), are one line, left to right, joined by a space
// that covers the gap between them; poppler's lines are first cut where it
// glued pieces of different places together. Two text columns are read
// column after column, and no line joins pieces of both. Elsewhere lines
// are read top to bottom: a table's row is one line even when poppler gives
// the table column by column, and the second line of a cell follows its
// row (blocks of lines side by side that are no table keep poppler's order).
//
// Made by PdfPage (or by tests from parts). Not safe to use from two threads
// at once: the folded form for searching is built on first use.
class PageText {
public:
    struct Range {
        std::size_t location = 0;
        std::size_t length = 0;
        bool operator==(const Range&) const = default;
    };

    // One line's share of a selection.
    struct LineSelection {
        Range range;
        std::string text;             // UTF-8
        std::optional<PdfRect> bounds; // PDF user space; absent when the part holds no box
    };

    PageText() = default;
    // `text` is UTF-8 (ill-formed bytes become U+FFFD); `charRects` holds one
    // display-space rectangle per code point, as poppler's text layout gives
    // them (missing trailing ones leave those characters without a box).
    // Every character keeps its box when lines are joined. Past 2^20 code
    // points (no page of text comes near) the rest is dropped.
    PageText(std::string_view text, const std::vector<PdfRect>& charRects, const PageGeometry& geometry);

    const std::u16string& utf16() const { return text_; }
    std::string utf8() const;
    std::size_t length() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    const PageGeometry& geometry() const { return geometry_; }

    // Units where the text of a column begins that stands right of another
    // column on the page (the left one's text comes first), in order.
    const std::vector<std::size_t>& columnStarts() const { return columnStarts_; }

    // Line number (from 0) of a unit; the line feed that ends a line belongs to it.
    int lineOf(std::size_t unit) const { return units_[unit].line; }
    // Display-space box of a unit, absent when poppler gave none.
    std::optional<PdfRect> unitRect(std::size_t unit) const;

    // The selection of a range split by line, in text order. Bounds are the
    // union of the boxes of the part's non-white-space units, in user space.
    std::vector<LineSelection> selectionsByLine(Range range) const;

    // First occurrence of `needle` (UTF-8) at or after `from`, ignoring letter
    // case and diacritics. White space is compared as it is.
    std::optional<Range> findFolded(std::string_view needle, std::size_t from = 0) const;

    // First occurrence of the white-space separated words of `needle` (UTF-8),
    // in order, ignoring letter case (not diacritics), where any run of white
    // space on the page stands between two words: the meaning of the words
    // joined by a "\s+" pattern, matched case-insensitively.
    std::optional<Range> findWords(std::string_view needle) const;

private:
    using CodePoint = VisualLines::CodePoint;

    struct Unit {
        PdfRect rect;
        int line = 0;
        bool hasRect = false;
    };

    struct FoldedIndex {
        bool built = false;
        std::u16string text;
        std::vector<std::size_t> start; // original unit where each folded unit's character (or space run) begins
        std::vector<std::size_t> end;   // and ends (exclusive)
    };

    // Builds `index` on first use: with `spaced`, case folded with white-space
    // runs as one space; else case and diacritics folded.
    void buildIndex(FoldedIndex& index, bool spaced) const;
    std::optional<Range> find(const FoldedIndex& index, const std::u16string& wanted, std::size_t from) const;

    std::u16string text_;
    std::vector<Unit> units_;
    std::vector<std::size_t> columnStarts_;
    PageGeometry geometry_;

    mutable FoldedIndex folded_; // case and diacritics folded
    mutable FoldedIndex spaced_; // case folded, white-space runs as one space
};

} // namespace quillstone
