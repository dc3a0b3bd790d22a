#include "platform/PageText.h"

#include "platform/UnicodeText.h"

#include <algorithm>
#include <cmath>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace quillstone {
namespace {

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
        if (u_isUWhiteSpace(static_cast<UChar32>(c))) {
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
    UnicodeText::forEachCodePoint(text, [&](char32_t c, std::size_t, std::size_t) {
        CodePoint point;
        point.c = static_cast<std::int32_t>(c);
        if (points.size() < charRects.size()) {
            point.rect = charRects[points.size()];
            point.hasRect = true;
        }
        points.push_back(point);
        return true;
    });

    int line = 0;
    for (const CodePoint& point : visualLines(std::move(points), geometry_.rotation())) {
        Unit unit;
        unit.line = line;
        unit.rect = point.rect;
        unit.hasRect = point.hasRect;
        if (U_IS_BMP(point.c)) {
            text_.push_back(static_cast<char16_t>(point.c));
            units_.push_back(unit);
        } else {
            text_.push_back(U16_LEAD(point.c));
            text_.push_back(U16_TRAIL(point.c));
            units_.push_back(unit);
            units_.push_back(unit);
        }
        if (point.c == '\n')
            ++line;
    }
}

namespace {

// The way a line's text runs on the page as shown.
enum class Run { right, down, left, up };

// A rectangle in a line's own frame, where its text runs to the right and
// the next line lies below, and back.
PdfRect toFrame(const PdfRect& r, Run run)
{
    switch (run) {
    case Run::right: return r;
    case Run::down: return PdfRect{r.minY(), -r.maxX(), r.height, r.width};
    case Run::left: return PdfRect{-r.maxX(), -r.maxY(), r.width, r.height};
    case Run::up: return PdfRect{-r.maxY(), r.minX(), r.height, r.width};
    }
    return r;
}

PdfRect fromFrame(const PdfRect& f, Run run)
{
    switch (run) {
    case Run::right: return f;
    case Run::down: return PdfRect{-f.maxY(), f.minX(), f.height, f.width};
    case Run::left: return PdfRect{-f.maxX(), -f.maxY(), f.width, f.height};
    case Run::up: return PdfRect{f.minY(), -f.maxX(), f.height, f.width};
    }
    return f;
}

// One of poppler's lines: points [begin, end), without the line feed, which
// (when there is one) sits at `end`.
struct PopplerLine {
    std::size_t begin = 0, end = 0;
    bool fed = false;
    Run run = Run::right;
    std::optional<PdfRect> extent; // of the non-white-space boxes, in the line's frame
    bool flat = false;             // a single line of text
    bool alone = false;            // no line of its own block next to it
};

// Same baseline: bottoms (baseline plus descent) and centres agree.
bool level(const PdfRect& a, const PdfRect& b)
{
    const double smaller = std::min(a.height, b.height);
    return std::abs(a.maxY() - b.maxY()) <= std::max(1.0, 0.2 * smaller) &&
           std::abs(a.midY() - b.midY()) <= 0.35 * smaller;
}

// Side by side, not overlapping (a point of slack for touching boxes).
bool apart(const PdfRect& a, const PdfRect& b)
{
    return a.maxX() <= b.minX() + 1 || b.maxX() <= a.minX() + 1;
}

// One line above the other, as in a paragraph or a column.
bool stacked(const PdfRect& a, const PdfRect& b)
{
    const double smaller = std::min(a.height, b.height);
    const double gap = std::max(a.minY(), b.minY()) - std::min(a.maxY(), b.maxY());
    return a.minX() < b.maxX() && b.minX() < a.maxX() && gap >= -0.5 * smaller && gap <= smaller;
}

} // namespace

std::vector<PageText::CodePoint> PageText::visualLines(std::vector<CodePoint> points, int rotation)
{
    // Text drawn upright in the file runs this way on the page as shown.
    const Run pageRun = rotation == 90 ? Run::down : rotation == 180 ? Run::left : rotation == 270 ? Run::up : Run::right;
    std::vector<PopplerLine> lines;
    for (std::size_t i = 0; i <= points.size();) {
        PopplerLine l;
        l.begin = i;
        while (i < points.size() && points[i].c != '\n')
            ++i;
        l.end = i;
        l.fed = i < points.size();
        std::vector<PdfRect> boxes;
        for (std::size_t k = l.begin; k < l.end; ++k)
            if (points[k].hasRect && !u_isUWhiteSpace(points[k].c))
                boxes.push_back(points[k].rect.standardized());
        // The run from the first box to the last; a single box runs as the page does.
        l.run = pageRun;
        if (boxes.size() >= 2) {
            const double dx = boxes.back().midX() - boxes.front().midX();
            const double dy = boxes.back().midY() - boxes.front().midY();
            if (std::abs(dx) >= std::abs(dy))
                l.run = dx >= 0 ? Run::right : Run::left;
            else
                l.run = dy >= 0 ? Run::down : Run::up;
        }
        double tallest = 0;
        for (const PdfRect& box : boxes) {
            const PdfRect f = toFrame(box, l.run);
            l.extent = l.extent ? l.extent->united(f) : f;
            tallest = std::max(tallest, f.height);
        }
        // One line of text is about as high as its tallest box.
        l.flat = l.extent && l.extent->height > 0 && l.extent->height <= 1.5 * tallest;
        if (l.begin < l.end || l.fed)
            lines.push_back(l);
        if (!l.fed)
            break;
        ++i;
    }
    const std::size_t n = lines.size();
    for (std::size_t i = 0; i < n; ++i) {
        PopplerLine& l = lines[i];
        if (!l.flat)
            continue;
        const auto onTop = [&](std::size_t k) {
            return lines[k].extent && lines[k].run == l.run && stacked(*l.extent, *lines[k].extent);
        };
        l.alone = !(i > 0 && onTop(i - 1)) && !(i + 1 < n && onTop(i + 1));
    }

    // Lines that stand alone, by bottom edge, to find their partners on the
    // same baseline without comparing every pair.
    std::vector<std::size_t> byBottom;
    for (std::size_t i = 0; i < n; ++i)
        if (lines[i].alone)
            byBottom.push_back(i);
    std::sort(byBottom.begin(), byBottom.end(), [&](std::size_t a, std::size_t b) {
        const double ya = lines[a].extent->maxY(), yb = lines[b].extent->maxY();
        return ya < yb || (ya == yb && a < b);
    });

    // Rows: poppler's lines that sit on one baseline side by side. A line
    // joins a row when it follows the row's last line in poppler's order, or
    // when it and every line of the row stand alone (a footer's parts, which
    // poppler may give apart, after different columns). Lines of a column
    // have their column's lines above and below them, so two columns, which
    // poppler gives column after column, stay apart.
    std::vector<bool> taken(n, false);
    std::vector<std::vector<std::size_t>> rows;
    for (std::size_t i = 0; i < n; ++i) {
        if (taken[i])
            continue;
        taken[i] = true;
        std::vector<std::size_t> row{i};
        const PdfRect* first = lines[i].flat ? &*lines[i].extent : nullptr;
        const auto fits = [&](std::size_t k) {
            return !taken[k] && lines[k].flat && lines[k].run == lines[i].run && level(*first, *lines[k].extent) &&
                   std::all_of(row.begin(), row.end(),
                               [&](std::size_t m) { return apart(*lines[m].extent, *lines[k].extent); });
        };
        if (first) {
            for (std::size_t k = i + 1; k < n && fits(k); ++k) {
                taken[k] = true;
                row.push_back(k);
            }
        }
        const bool allAlone =
            first && std::all_of(row.begin(), row.end(), [&](std::size_t m) { return lines[m].alone; });
        if (allAlone) {
            const double reach = std::max(1.0, 0.2 * first->height);
            auto it = std::lower_bound(byBottom.begin(), byBottom.end(), first->maxY() - reach,
                                       [&](std::size_t k, double y) { return lines[k].extent->maxY() < y; });
            std::vector<std::size_t> partners;
            for (; it != byBottom.end() && lines[*it].extent->maxY() <= first->maxY() + reach; ++it)
                if (*it > i)
                    partners.push_back(*it);
            std::sort(partners.begin(), partners.end());
            for (std::size_t k : partners) {
                if (fits(k)) {
                    taken[k] = true;
                    row.push_back(k);
                }
            }
        }
        rows.push_back(std::move(row));
    }

    // Each row in the place of its first line, its pieces left to right
    // (they do not overlap, so their left edges order them strictly),
    // joined by a space that covers the gap between them.
    std::vector<CodePoint> out;
    out.reserve(points.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::vector<std::size_t>& row = rows[r];
        const PopplerLine& head = lines[row.front()];
        std::sort(row.begin(), row.end(),
                  [&](std::size_t a, std::size_t b) { return lines[a].extent->minX() < lines[b].extent->minX(); });
        for (std::size_t m = 0; m < row.size(); ++m) {
            const PopplerLine& piece = lines[row[m]];
            if (m > 0) {
                const PdfRect& left = *lines[row[m - 1]].extent;
                const PdfRect& right = *piece.extent;
                const double top = std::min(left.minY(), right.minY());
                CodePoint space;
                space.c = ' ';
                space.rect = fromFrame(PdfRect{left.maxX(), top, std::max(right.minX() - left.maxX(), 0.0),
                                               std::max(left.maxY(), right.maxY()) - top},
                                       piece.run);
                space.hasRect = true;
                out.push_back(space);
            }
            out.insert(out.end(), points.begin() + static_cast<std::ptrdiff_t>(piece.begin),
                       points.begin() + static_cast<std::ptrdiff_t>(piece.end));
        }
        // Rows keep poppler's line feeds: the one after a row's first line
        // (which is fed unless it is the page's last line, and so the last
        // row), and the page's final one.
        if (r + 1 < rows.size())
            out.push_back(points[head.end]);
        else if (lines.back().fed)
            out.push_back(points[lines.back().end]);
    }
    return out;
}

std::string PageText::utf8() const
{
    std::string out;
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
        while (j < end && units_[j].line == line) {
            UChar32 c;
            std::size_t next = j;
            U16_NEXT(text_.data(), next, end, c);
            if (!u_isUWhiteSpace(c)) {
                for (std::size_t k = j; k < next; ++k) {
                    if (!units_[k].hasRect)
                        continue;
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
        if (spaced && u_isUWhiteSpace(c)) {
            // One space for the whole run.
            while (next < text_.size()) {
                std::size_t after = next;
                UChar32 d;
                U16_NEXT(text_.data(), after, text_.size(), d);
                if (!u_isUWhiteSpace(d))
                    break;
                next = after;
            }
            index.text.push_back(u' ');
        } else if (spaced) {
            appendCaseFolded(c, index.text);
        } else {
            appendFolded(c, index.text);
        }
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
    buildIndex(spaced_, true);
    return find(spaced_, spacedText(needle), 0);
}

} // namespace quillstone
