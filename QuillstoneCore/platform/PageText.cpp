/*
 * Turns the decoded characters of a page and their boxes into UTF-16 text with a parallel array of
 * units, then answers selections and searches from the two. The constructor fixes the reading
 * order, line numbers and column starts. A search first builds a folded copy of the text that
 * remembers which original units each folded unit came from, folds the needle the same way, and
 * maps a match back to original offsets. Those offsets can then be passed to selectionsByLine to
 * get text and boxes per line.
 */
#include "platform/PageText.h"

#include "platform/UnicodeText.h"
#include "platform/VisualLines.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace quillstone {
namespace {

// A page of text holds some thousands of characters; a file that draws
// millions on one page keeps the first million.
constexpr std::size_t maxCodePoints = std::size_t{1} << 20;

void append(const icu::UnicodeString& s, std::u16string& out)
{
    out.append(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<std::size_t>(s.length()));
}

// Case- and diacritic-free form of one code point, appended to `out`.
void appendFolded(UChar32 c, std::u16string& out)
{
    append(UnicodeText::foldedCodePoint(static_cast<char32_t>(c)), out);
}

// Case-free form of one code point (diacritics kept), appended to `out`.
void appendCaseFolded(UChar32 c, std::u16string& out)
{
    if (c < 0x80) {
        out.push_back(static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        return;
    }
    // Full case folding can lengthen a character: "ß" becomes "ss". Folded offsets therefore
    // differ from page offsets, and FoldedIndex has to map them back.
    icu::UnicodeString s(c);
    s.foldCase(U_FOLD_CASE_DEFAULT);
    append(s, out);
}

// Words of a text, case folded, joined by single spaces.
std::u16string spacedText(std::string_view utf8)
{
    std::u16string out;
    bool pendingSpace = false;
    UnicodeText::forEachCodePoint(utf8, [&](char32_t c, std::size_t, std::size_t) {
        if (UnicodeText::isWhitespace(c)) {
            // A space is only noted here and written before the next word, so leading and trailing
            // white space vanish: "  Foo \n Bar " becomes "foo bar". A needle of white space alone
            // gives an empty string, which find rejects.
            pendingSpace = !out.empty();
            return true;
        }
        if (pendingSpace)
            out.push_back(u' ');
        pendingSpace = false;
        appendCaseFolded(static_cast<UChar32>(c), out);
        return true;
    });
    return out;
}

// Folds one code point at a time, just as buildIndex does for the page, so that needle and page
// text stay comparable. White space is kept.
std::u16string foldedText(std::string_view utf8)
{
    std::u16string out;
    UnicodeText::forEachCodePoint(utf8, [&](char32_t c, std::size_t, std::size_t) {
        appendFolded(static_cast<UChar32>(c), out);
        return true;
    });
    return out;
}

} // namespace

PageText::PageText(std::string_view text, const std::vector<PdfRect>& charRects, const PageGeometry& geometry)
    : geometry_(geometry)
{
    std::vector<CodePoint> points;
    points.reserve(std::min(text.size(), maxCodePoints));
    UnicodeText::forEachCodePoint(text, [&](char32_t c, std::size_t, std::size_t) {
        if (points.size() == maxCodePoints)
            return false;
        CodePoint point;
        point.c = static_cast<std::int32_t>(c);
        // Boxes are matched by position in the input, so this has to happen before the characters
        // are joined and reordered below; from then on each box travels with its character.
        if (points.size() < charRects.size()) {
            point.rect = charRects[points.size()];
            point.hasRect = true;
        }
        points.push_back(point);
        return true;
    });

    int line = 0;
    std::vector<std::size_t> columnStarts; // in code points
    std::size_t index = 0;
    const std::vector<CodePoint> ordered =
        VisualLines::visualLines(VisualLines::joinLetterSpacing(std::move(points)), geometry_.rotation(), columnStarts);
    auto nextStart = columnStarts.begin();
    text_.reserve(ordered.size());
    units_.reserve(ordered.size());
    for (const CodePoint& point : ordered) {
        // Column starts arrive as code point indexes into the reordered text and are stored as
        // UTF-16 offsets. With one surrogate pair before it, a column starting at code point 10 is
        // stored as 11. The check precedes the append, while text_.size() is still the offset of
        // this character.
        if (nextStart != columnStarts.end() && *nextStart == index) {
            columnStarts_.push_back(text_.size());
            ++nextStart;
        }
        ++index;
        Unit unit;
        unit.line = line;
        unit.rect = point.rect;
        unit.hasRect = point.hasRect;
        if (U_IS_BMP(point.c)) {
            text_.push_back(static_cast<char16_t>(point.c));
            units_.push_back(unit);
        } else {
            // Both halves of a surrogate pair get the same box and line, which keeps units_
            // exactly as long as text_, so one offset indexes both.
            text_.push_back(U16_LEAD(point.c));
            text_.push_back(U16_TRAIL(point.c));
            units_.push_back(unit);
            units_.push_back(unit);
        }
        // Counted after the unit is stored, so the line feed keeps the number of the line it ends.
        if (point.c == '\n')
            ++line;
    }
}

std::string PageText::utf8() const
{
    std::string out;
    // The false flag says the buffer is not NUL-terminated; ICU reads text_ in place instead of
    // copying it, so the temporary must not outlive it.
    icu::UnicodeString(false, text_.data(), static_cast<int32_t>(text_.size())).toUTF8String(out);
    return out;
}

std::optional<PdfRect> PageText::unitRect(std::size_t unit) const
{
    if (unit >= units_.size() || !units_[unit].hasRect)
        return std::nullopt;
    return units_[unit].rect;
}

std::vector<PageText::LineSelection> PageText::selectionsByLine(Range range) const
{
    std::vector<LineSelection> lines;
    if (range.location >= text_.size())
        return lines;
    const std::size_t end = std::min(text_.size(), range.location + range.length);
    std::size_t i = range.location;
    while (i < end) {
        const int line = units_[i].line;
        std::size_t j = i;
        std::optional<PdfRect> bounds;
        // Collects one line's part, from i up to j. White space stays in the range and the text
        // but does not widen the bounds, so a part of white space alone has none.
        while (j < end && units_[j].line == line) {
            UChar32 c;
            std::size_t next = j;
            U16_NEXT(text_.data(), next, end, c);
            if (!UnicodeText::isWhitespace(static_cast<char32_t>(c))) {
                for (std::size_t k = j; k < next; ++k) {
                    if (!units_[k].hasRect)
                        continue;
                    // Converted box by box, since the stored boxes are in display space and the
                    // result is promised in user space.
                    const PdfRect r = geometry_.displayToUser(units_[k].rect);
                    bounds = bounds ? bounds->united(r) : r;
                }
            }
            j = next;
        }
        LineSelection part;
        part.range = Range{i, j - i};
        icu::UnicodeString(false, text_.data() + i, static_cast<int32_t>(j - i)).toUTF8String(part.text);
        part.bounds = bounds;
        lines.push_back(std::move(part));
        i = j;
    }
    return lines;
}

void PageText::buildIndex(FoldedIndex& index, bool spaced) const
{
    if (index.built)
        return;
    for (std::size_t i = 0; i < text_.size();) {
        UChar32 c;
        std::size_t next = i;
        U16_NEXT(text_.data(), next, text_.size(), c);
        const std::size_t before = index.text.size();
        if (spaced && UnicodeText::isWhitespace(static_cast<char32_t>(c))) {
            // One space for the whole run.
            while (next < text_.size()) {
                // Looks one character ahead and moves next only past white space, so the single
                // folded space spans the whole run. For "a \n b" it starts at 1 and ends at 4.
                std::size_t after = next;
                UChar32 d;
                U16_NEXT(text_.data(), after, text_.size(), d);
                if (!UnicodeText::isWhitespace(static_cast<char32_t>(d)))
                    break;
                next = after;
            }
            index.text.push_back(u' ');
        } else if (spaced) {
            appendCaseFolded(c, index.text);
        } else {
            appendFolded(c, index.text);
        }
        // Every folded unit of a character gets that character's whole span, however many units it
        // folded to; one that folds to nothing adds no entries. Since i only grows, start stays
        // sorted, as the binary search in find requires.
        index.start.insert(index.start.end(), index.text.size() - before, i);
        index.end.insert(index.end.end(), index.text.size() - before, next);
        i = next;
    }
    index.built = true;
}

std::optional<PageText::Range> PageText::find(const FoldedIndex& index, const std::u16string& wanted,
                                              std::size_t from) const
{
    if (wanted.empty() || from >= text_.size())
        return std::nullopt;
    // First folded unit that belongs to a character at or after `from`.
    const std::size_t start = static_cast<std::size_t>(
        std::lower_bound(index.start.begin(), index.start.end(), from) - index.start.begin());
    const std::size_t at = index.text.find(wanted, start);
    if (at == std::u16string::npos)
        return std::nullopt;
    // The result covers whole characters even when the match stops inside an expansion. In the
    // spaced index of "Straße", the needle "strass" ends on the second "s" of "ß", and the range
    // is 0 with length 5.
    const std::size_t first = index.start[at];
    const std::size_t last = index.end[at + wanted.size() - 1];
    return Range{first, last - first};
}

std::optional<PageText::Range> PageText::findFolded(std::string_view needle, std::size_t from) const
{
    buildIndex(folded_, false);
    return find(folded_, foldedText(needle), from);
}

std::optional<PageText::Range> PageText::findWords(std::string_view needle) const
{
    // The flag must suit the index passed: spaced_ pairs with spacedText, folded_ with foldedText.
    // An index is filled once and then reused, so a wrong flag on the first call would persist.
    buildIndex(spaced_, true);
    return find(spaced_, spacedText(needle), 0);
}

} // namespace quillstone
