#include "platform/VisualLines.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <unicode/uchar.h>

namespace quillstone::VisualLines {
namespace {

// The way a line's text runs on the page as shown.
enum class Run { right, down, left, up };

// Bounds of the regrouping: the pieces of a page, and the pieces joined
// into one row (each joining compares with every piece of the row).
constexpr std::size_t maxPieces = 20000;
constexpr std::size_t maxRowPieces = 256;

// ICU's white space and letter tests, answered directly for ASCII: they run
// on every glyph of every page.
bool isSpace(std::int32_t c)
{
    return c < 0x80 ? c == ' ' || (c >= 0x09 && c <= 0x0D) : u_isUWhiteSpace(c);
}

bool isAlpha(std::int32_t c)
{
    return c < 0x80 ? (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') : u_isalpha(c);
}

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

// A piece of one of poppler's lines: points [begin, end), from its first to
// its last non-white-space character, on one baseline and without a gap
// wider than a word space. poppler glues the lines of side-by-side blocks it
// takes for a table into one line, with or without a space, even when they
// stand on different baselines (two columns); pieces undo that.
struct Piece {
    std::size_t begin = 0, end = 0;
    Run run = Run::right;
    std::optional<PdfRect> extent; // of the non-white-space boxes, in the piece's frame
    std::optional<PdfRect> onPage; // the same in the page's own frame (text running as the page does)
    bool flat = false;             // a single line of text
    bool alone = false;            // no line of its own block next to it
    int stretch = -1;              // the two-column stretch it belongs to, if any
    int side = 0;                  // 0 left column, 1 right column of that stretch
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

// Whether two glyphs that follow each other in poppler's line belong to
// different pieces: the second stands on another baseline (no real vertical
// overlap, so superscripts stay), starts left of the first, or leaves a gap
// wider than half the glyph height. Letter-spaced headings and kerning stay
// well below that; table cells, tab stops and columns lie well above.
bool breaksBetween(const PdfRect& previous, const PdfRect& next)
{
    const double smaller = std::min(previous.height, next.height);
    const double overlap = std::min(previous.maxY(), next.maxY()) - std::max(previous.minY(), next.minY());
    if (overlap < 0.3 * smaller)
        return true;
    if (next.maxX() <= previous.minX())
        return true;
    return next.minX() - previous.maxX() > 0.5 * std::max(previous.height, next.height);
}

// The way most steps from one glyph to the next go; a glued line's jump
// from one block to another is one step among many.
Run runOf(const std::vector<PdfRect>& boxes, Run fallback)
{
    if (boxes.size() < 2)
        return fallback;
    int votes[4] = {0, 0, 0, 0};
    for (std::size_t k = 1; k < boxes.size(); ++k) {
        const double dx = boxes[k].midX() - boxes[k - 1].midX();
        const double dy = boxes[k].midY() - boxes[k - 1].midY();
        if (dx == 0 && dy == 0)
            continue;
        const Run step = std::abs(dx) >= std::abs(dy) ? (dx >= 0 ? Run::right : Run::left)
                                                      : (dy >= 0 ? Run::down : Run::up);
        ++votes[static_cast<int>(step)];
    }
    const int* most = std::max_element(votes, votes + 4);
    return *most == 0 ? fallback : static_cast<Run>(most - votes);
}

// A column gutter found for pieces [begin, end): the empty band between
// x = left and x = right (page frame).
struct Gutter {
    std::size_t end = 0;
    double left = 0, right = 0;
    std::vector<std::size_t> aside;  // pieces below both columns (a footer) that poppler gave among them
    std::vector<std::size_t> before; // and pieces above both (a title)
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Adds [lo, hi] to disjoint x-intervals (start -> end), merged with every
// interval it touches.
void addInterval(std::map<double, double>& intervals, double lo, double hi)
{
    auto it = intervals.upper_bound(lo);
    if (it != intervals.begin() && std::prev(it)->second >= lo)
        --it;
    while (it != intervals.end() && it->first <= hi) {
        lo = std::min(lo, it->first);
        hi = std::max(hi, it->second);
        it = intervals.erase(it);
    }
    intervals.emplace(lo, hi);
}

// The longest run of pieces from `begin` on, in poppler's order, that two
// text columns explain: every piece lies wholly left or wholly right of one
// empty band, each side has at least two lines, the sides stand beside each
// other, and their lines are long: a dozen line heights at least, and three
// times the band (a table's cells or a signature block are short, and their
// rows stay rows).
std::optional<Gutter> columnStretch(const std::vector<Piece>& pieces, std::size_t begin, Run pageRun,
                                    double lineHeight, std::size_t& budget)
{
    const double minGutter = 0.8 * lineHeight;
    std::map<double, double> covered; // x-intervals holding ink: start -> end
    bool hadGap = false;
    std::size_t end = begin;
    double bottom = -1e300, top = 1e300;
    std::vector<std::size_t> aside, before;
    // Lines far above or below the text met so far, before any gutter shows:
    // a footer or title poppler gives first. Whether they cross the gutter
    // is known only at the end.
    std::vector<std::size_t> distant;
    const double far = 2.5 * lineHeight;
    const auto hasGap = [&] {
        if (covered.size() < 2)
            return false;
        double reach = covered.begin()->second;
        for (auto it = std::next(covered.begin()); it != covered.end(); ++it) {
            if (it->first - reach >= minGutter)
                return true;
            reach = std::max(reach, it->second);
        }
        return false;
    };
    for (std::size_t j = begin; j < pieces.size(); ++j) {
        const Piece& p = pieces[j];
        // Each step probes the intervals met so far.
        const std::size_t cost = 1 + covered.size();
        if (!p.onPage || p.run != pageRun || budget < cost)
            break;
        budget -= cost;
        const double lo = p.onPage->minX(), hi = p.onPage->maxX();
        const bool crosses = [&] {
            if (!hadGap)
                return false;
            std::map<double, double> probe = covered;
            addInterval(probe, lo, hi);
            std::swap(probe, covered);
            const bool gap = hasGap();
            std::swap(probe, covered);
            return !gap;
        }();
        if (!hadGap && j > begin && (p.onPage->minY() >= bottom + far || p.onPage->maxY() <= top - far)) {
            distant.push_back(j);
            continue;
        }
        if (crosses) {
            // A line across both columns below all their text (a footer that
            // poppler reads before the last lines of a column) stays out;
            // anything else across the gutter ends the stretch.
            if (p.onPage->minY() >= bottom) {
                aside.push_back(j);
                end = j + 1;
                continue;
            }
            if (p.onPage->maxY() <= top) {
                before.push_back(j);
                end = j + 1;
                continue;
            }
            break;
        }
        bottom = std::max(bottom, p.onPage->maxY());
        top = std::min(top, p.onPage->minY());
        addInterval(covered, lo, hi);
        if (hasGap()) {
            hadGap = true;
            end = j + 1;
        }
    }
    if (!hadGap)
        return std::nullopt;
    while (!aside.empty() && aside.back() >= end)
        aside.pop_back();
    while (!before.empty() && before.back() >= end)
        before.pop_back();
    while (!distant.empty() && distant.back() >= end)
        distant.pop_back();
    const auto isAside = [&](std::size_t j) {
        return std::binary_search(aside.begin(), aside.end(), j) ||
               std::binary_search(before.begin(), before.end(), j) ||
               std::binary_search(distant.begin(), distant.end(), j);
    };

    // Sorting out the gutter costs a pass over the stretch per candidate
    // band; a page of scattered specks has a band between any two.
    const auto charge = [&](std::size_t cost) {
        if (budget < cost) {
            budget = 0;
            return false;
        }
        budget -= cost;
        return true;
    };
    if (!charge(end - begin))
        return std::nullopt;

    // The intervals of the stretch itself.
    covered.clear();
    for (std::size_t j = begin; j < end; ++j) {
        if (isAside(j))
            continue;
        addInterval(covered, pieces[j].onPage->minX(), pieces[j].onPage->maxX());
    }
    std::optional<Gutter> best;
    double reach = covered.begin()->second;
    for (auto it = std::next(covered.begin()); it != covered.end(); reach = std::max(reach, it->second), ++it) {
        const double left = reach, right = it->first, width = right - left;
        if (width < minGutter || (best && width <= best->right - best->left))
            continue;
        if (!charge(end - begin))
            return std::nullopt;
        int counts[2] = {0, 0};
        double widest[2] = {0, 0};
        double top[2] = {1e300, 1e300}, bottom[2] = {-1e300, -1e300};
        for (std::size_t j = begin; j < end; ++j) {
            if (isAside(j))
                continue;
            const PdfRect& r = *pieces[j].onPage;
            const int side = r.maxX() <= left ? 0 : 1;
            ++counts[side];
            widest[side] = std::max(widest[side], r.width);
            top[side] = std::min(top[side], r.minY());
            bottom[side] = std::max(bottom[side], r.maxY());
        }
        const double beside = std::min(bottom[0], bottom[1]) - std::max(top[0], top[1]);
        const double longLine = std::max(3 * width, 12 * lineHeight);
        if (counts[0] >= 2 && counts[1] >= 2 && widest[0] >= longLine && widest[1] >= longLine &&
            beside >= 2 * lineHeight)
            best = Gutter{end, left, right, aside, before};
    }
    if (best) {
        // Distant lines across the gutter stay out, above or below; the
        // others belong to their column.
        for (std::size_t j : distant) {
            const PdfRect& r = *pieces[j].onPage;
            if (r.maxX() <= best->left || r.minX() >= best->right)
                continue;
            if (r.minY() >= bottom)
                best->aside.push_back(j);
            else
                best->before.push_back(j);
        }
    }
    return best;
}

} // namespace

// poppler writes a letter-spaced heading ("D I C T A M E N") with a space
// between every two letters, because the tracking is wider than its word
// gap. A run of at least four one- or two-letter groups, each parted from
// the next by one space, is such a heading; its spaces go where the gap is
// no wider than the run's usual letter gap, and stay where it is clearly
// wider (the words of a letter-spaced title).
std::vector<CodePoint> joinLetterSpacing(std::vector<CodePoint> points)
{
    struct Group {
        std::size_t begin, end; // [begin, end) in points
    };
    std::vector<bool> drop(points.size(), false);
    const auto isLetter = [&](std::size_t k) { return isAlpha(points[k].c) && points[k].hasRect; };
    std::size_t i = 0;
    while (i < points.size()) {
        // One run: groups of one or two letters, one space between them.
        std::vector<Group> run;
        std::size_t k = i;
        while (k < points.size() && !(k > 0 && isAlpha(points[k - 1].c))) {
            std::size_t e = k;
            while (e < points.size() && isLetter(e) && e - k < 3)
                ++e;
            const bool group = e > k && e - k <= 2 && (e == points.size() || !isAlpha(points[e].c));
            if (!group)
                break;
            run.push_back(Group{k, e});
            if (e < points.size() && points[e].c == ' ' && points[e].hasRect && e + 1 < points.size() && isLetter(e + 1))
                k = e + 1;
            else
                break;
        }
        if (run.size() >= 4) {
            std::vector<double> gaps;
            for (std::size_t g = 1; g < run.size(); ++g) {
                const PdfRect a = points[run[g - 1].end - 1].rect.standardized();
                const PdfRect b = points[run[g].begin].rect.standardized();
                gaps.push_back(std::max(b.minX() - a.maxX(), 0.0));
            }
            std::vector<double> sorted = gaps;
            std::sort(sorted.begin(), sorted.end());
            const double usual = sorted[sorted.size() / 2];
            for (std::size_t g = 1; g < run.size(); ++g) {
                const PdfRect a = points[run[g - 1].end - 1].rect.standardized();
                const PdfRect b = points[run[g].begin].rect.standardized();
                const bool sameLine = std::abs(a.midY() - b.midY()) <= 0.35 * std::min(a.height, b.height);
                if (sameLine && gaps[g - 1] <= 1.5 * usual + 0.5)
                    drop[run[g - 1].end] = true;
            }
            i = run.back().end;
        } else {
            i = run.empty() ? i + 1 : run.front().end;
        }
    }
    std::vector<CodePoint> out;
    out.reserve(points.size());
    for (std::size_t k = 0; k < points.size(); ++k)
        if (!drop[k])
            out.push_back(points[k]);
    return out;
}

std::vector<CodePoint> visualLines(std::vector<CodePoint> points, int rotation,
                                                       std::vector<std::size_t>& columnStarts)
{
    // Text drawn upright in the file runs this way on the page as shown.
    const Run pageRun = rotation == 90 ? Run::down : rotation == 180 ? Run::left : rotation == 270 ? Run::up : Run::right;
    std::vector<Piece> pieces;
    // Scratch for the boxes of a line and of a piece, kept across lines.
    std::vector<PdfRect> boxes, pieceBoxes;
    const auto addPiece = [&](std::size_t b, std::size_t e, Run lineRun) {
        Piece piece;
        piece.begin = b;
        piece.end = e;
        pieceBoxes.clear();
        for (std::size_t k = b; k < e; ++k)
            if (points[k].hasRect && !isSpace(points[k].c))
                pieceBoxes.push_back(points[k].rect.standardized());
        piece.run = runOf(pieceBoxes, lineRun);
        double tallest = 0;
        for (const PdfRect& box : pieceBoxes) {
            const PdfRect f = toFrame(box, piece.run);
            piece.extent = piece.extent ? piece.extent->united(f) : f;
            tallest = std::max(tallest, f.height);
            const PdfRect g = toFrame(box, pageRun);
            piece.onPage = piece.onPage ? piece.onPage->united(g) : g;
        }
        // One line of text is about as high as its tallest box.
        piece.flat = piece.extent && piece.extent->height > 0 && piece.extent->height <= 1.5 * tallest;
        pieces.push_back(piece);
    };
    for (std::size_t i = 0; i < points.size();) {
        const std::size_t lineBegin = i;
        while (i < points.size() && points[i].c != '\n')
            ++i;
        const std::size_t lineEnd = i;
        boxes.clear();
        for (std::size_t k = lineBegin; k < lineEnd; ++k)
            if (points[k].hasRect && !isSpace(points[k].c))
                boxes.push_back(points[k].rect.standardized());
        const Run run = runOf(boxes, pageRun);
        constexpr std::size_t none = static_cast<std::size_t>(-1);
        std::size_t first = none, last = none, boxed = none;
        for (std::size_t k = lineBegin; k < lineEnd; ++k) {
            if (isSpace(points[k].c))
                continue;
            if (points[k].hasRect) {
                if (boxed != none &&
                    breaksBetween(toFrame(points[boxed].rect.standardized(), run),
                                  toFrame(points[k].rect.standardized(), run))) {
                    addPiece(first, last + 1, run);
                    first = none;
                }
                boxed = k;
            }
            if (first == none)
                first = k;
            last = k;
        }
        if (first != none)
            addPiece(first, last + 1, run);
        ++i; // past the line feed
    }
    const bool finalFeed = !points.empty() && points.back().c == '\n';
    // Far more pieces than any page of text holds (specks drawn by the
    // thousand): poppler's lines stand as they are, since sorting them out
    // costs the square of their number.
    if (pieces.size() > maxPieces)
        return points;

    // The page's usual line height.
    const double lineHeight = [&] {
        std::vector<double> heights;
        for (const Piece& p : pieces)
            if (p.onPage && p.run == pageRun && p.flat)
                heights.push_back(p.onPage->height);
        return median(heights);
    }();

    // Two-column stretches, each read column after column.
    {
        int stretch = 0;
        // Each start scans ahead; a page of thousands of table cells must not
        // cost the square of that.
        std::size_t budget = 8 * std::max<std::size_t>(20000, 50 * pieces.size());
        for (std::size_t i = 0; lineHeight > 0 && budget > 0 && i < pieces.size();) {
            const std::optional<Gutter> gutter = columnStretch(pieces, i, pageRun, lineHeight, budget);
            if (!gutter) {
                ++i;
                continue;
            }
            for (std::size_t j = i; j < gutter->end; ++j) {
                pieces[j].stretch = stretch;
                pieces[j].side = pieces[j].onPage->maxX() <= gutter->left ? 0 : 1;
            }
            for (std::size_t j : gutter->aside) {
                pieces[j].stretch = -1;
                pieces[j].side = 2;
            }
            for (std::size_t j : gutter->before) {
                pieces[j].stretch = -1;
                pieces[j].side = -1;
            }
            // What lies above both columns, the left column, the right one,
            // then what lies below both; each column top to bottom (poppler
            // gives a turned page's columns in no useful order).
            std::stable_sort(pieces.begin() + static_cast<std::ptrdiff_t>(i),
                             pieces.begin() + static_cast<std::ptrdiff_t>(gutter->end),
                             [](const Piece& a, const Piece& b) {
                                 if (a.side != b.side)
                                     return a.side < b.side;
                                 return (a.side == 0 || a.side == 1) && a.onPage->minY() < b.onPage->minY();
                             });
            ++stretch;
            i = gutter->end;
        }
    }

    const std::size_t n = pieces.size();
    for (std::size_t i = 0; i < n; ++i) {
        Piece& l = pieces[i];
        if (!l.flat)
            continue;
        const auto onTop = [&](std::size_t k) {
            return pieces[k].extent && pieces[k].run == l.run && stacked(*l.extent, *pieces[k].extent);
        };
        l.alone = !(i > 0 && onTop(i - 1)) && !(i + 1 < n && onTop(i + 1));
    }

    // Pieces of one line of text, by bottom edge, to find their partners on
    // the same baseline without comparing every pair.
    std::vector<std::size_t> byBottom;
    for (std::size_t i = 0; i < n; ++i)
        if (pieces[i].flat)
            byBottom.push_back(i);
    std::sort(byBottom.begin(), byBottom.end(), [&](std::size_t a, std::size_t b) {
        const double ya = pieces[a].extent->maxY(), yb = pieces[b].extent->maxY();
        return ya < yb || (ya == yb && a < b);
    });
    // Two lines side by side, each within a block of lines, both as long as
    // a text column's or of much the same length, are two columns too short
    // to be told apart as such; a table's cells (a name, a number) differ.
    const auto twoBlocks = [&](const Piece& a, const Piece& b) {
        if (a.alone || b.alone)
            return false;
        const double wa = a.extent->width, wb = b.extent->width;
        const bool bothLong = lineHeight > 0 && wa >= 12 * lineHeight && wb >= 12 * lineHeight;
        return bothLong || std::min(wa, wb) > 0.5 * std::max(wa, wb);
    };

    // Rows: pieces that sit on one baseline side by side: the cells of a
    // table row (poppler often gives a table column by column, and a cell of
    // two lines apart from its row), a tabbed line, a footer's parts. Pieces
    // on the two sides of a column gutter never join: headings, short last
    // lines and justified lines of two columns often share a baseline.
    std::vector<bool> taken(n, false);
    std::vector<std::vector<std::size_t>> rows;
    // Pieces looked at for partners, over the page: a page of specks drawn
    // on one baseline must not cost the square of their number.
    std::size_t partnerBudget = 64 * std::max<std::size_t>(n, 1000);
    for (std::size_t i = 0; i < n; ++i) {
        if (taken[i])
            continue;
        taken[i] = true;
        std::vector<std::size_t> row{i};
        const PdfRect* first = pieces[i].flat ? &*pieces[i].extent : nullptr;
        // A piece that follows the row's last one in poppler's order joins it
        // (the words of a justified line with wide gaps, a tabbed line); one
        // found elsewhere on the baseline must not be a block's line beside
        // another block's.
        const auto fits = [&](std::size_t k, bool follows) {
            return !taken[k] && row.size() < maxRowPieces && pieces[k].flat && pieces[k].run == pieces[i].run && level(*first, *pieces[k].extent) &&
                   std::all_of(row.begin(), row.end(), [&](std::size_t m) {
                       const bool acrossGutter = pieces[m].stretch >= 0 && pieces[m].stretch == pieces[k].stretch &&
                                                 pieces[m].side != pieces[k].side;
                       return !acrossGutter && (follows || !twoBlocks(pieces[m], pieces[k])) &&
                              apart(*pieces[m].extent, *pieces[k].extent);
                   });
        };
        if (first) {
            for (std::size_t k = i + 1; k < n && fits(k, true); ++k) {
                taken[k] = true;
                row.push_back(k);
            }
            const double reach = std::max(1.0, 0.2 * first->height);
            auto it = std::lower_bound(byBottom.begin(), byBottom.end(), first->maxY() - reach,
                                       [&](std::size_t k, double y) { return pieces[k].extent->maxY() < y; });
            std::vector<std::size_t> partners;
            for (; it != byBottom.end() && pieces[*it].extent->maxY() <= first->maxY() + reach &&
                   partners.size() < maxRowPieces && partnerBudget > 0;
                 ++it, --partnerBudget)
                if (*it > i && !taken[*it])
                    partners.push_back(*it);
            std::sort(partners.begin(), partners.end());
            for (std::size_t k : partners) {
                if (fits(k, false)) {
                    taken[k] = true;
                    row.push_back(k);
                }
            }
        }
        rows.push_back(std::move(row));
    }
    // Outside two-column stretches, rows are read top to bottom: poppler may
    // give the second lines of a table's cells after the whole table. Not
    // where two rows stand side by side on one baseline, unjoined: blocks
    // of lines beside each other (two signatures with their names) are read
    // one after the other, as poppler gives them, within the band of lines
    // they share with no wide gap.
    {
        const auto plain = [&](const std::vector<std::size_t>& row) {
            return std::all_of(row.begin(), row.end(), [&](std::size_t m) {
                return pieces[m].stretch < 0 && pieces[m].side == 0 && pieces[m].onPage && pieces[m].run == pageRun;
            });
        };
        struct Keyed {
            double top, bottom;
            std::size_t at;
        };
        const auto keyOf = [&](std::size_t at) {
            Keyed k{pieces[rows[at].front()].onPage->minY(), pieces[rows[at].front()].onPage->maxY(), at};
            for (std::size_t m : rows[at]) {
                k.top = std::min(k.top, pieces[m].onPage->minY());
                k.bottom = std::max(k.bottom, pieces[m].onPage->maxY());
            }
            return k;
        };
        const auto besides = [&](const Keyed& a, const Keyed& b) {
            const Piece& pa = pieces[rows[a.at].front()];
            const Piece& pb = pieces[rows[b.at].front()];
            return pa.flat && pb.flat && level(*pa.onPage, *pb.onPage) && apart(*pa.onPage, *pb.onPage);
        };
        for (std::size_t r = 0; r < rows.size();) {
            if (!plain(rows[r])) {
                ++r;
                continue;
            }
            std::size_t end = r;
            std::vector<Keyed> keyed;
            while (end < rows.size() && plain(rows[end]))
                keyed.push_back(keyOf(end++));
            std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.top < b.top; });
            for (std::size_t band = 0; band < keyed.size();) {
                std::size_t bandEnd = band + 1;
                double reach = keyed[band].bottom;
                while (bandEnd < keyed.size() && keyed[bandEnd].top <= reach + 1.5 * lineHeight)
                    reach = std::max(reach, keyed[bandEnd++].bottom);
                bool sideBySide = false;
                for (std::size_t a = band; a < bandEnd && !sideBySide; ++a)
                    for (std::size_t b = a + 1; b < bandEnd && b <= a + 3 && !sideBySide; ++b)
                        sideBySide = besides(keyed[a], keyed[b]);
                if (sideBySide)
                    std::sort(keyed.begin() + static_cast<std::ptrdiff_t>(band),
                              keyed.begin() + static_cast<std::ptrdiff_t>(bandEnd),
                              [](const Keyed& a, const Keyed& b) { return a.at < b.at; });
                band = bandEnd;
            }
            std::vector<std::vector<std::size_t>> sorted;
            sorted.reserve(keyed.size());
            for (const Keyed& k : keyed)
                sorted.push_back(std::move(rows[k.at]));
            std::move(sorted.begin(), sorted.end(), rows.begin() + static_cast<std::ptrdiff_t>(r));
            r = end;
        }
    }

    // Each row in the place of its first piece, its pieces left to right
    // (they do not overlap, so their left edges order them strictly),
    // joined by a space that covers the gap between them; rows end in a line
    // feed (the page's last one only when poppler's text ends in one).
    std::vector<CodePoint> out;
    out.reserve(points.size() + rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::vector<std::size_t>& row = rows[r];
        const Piece& head = pieces[row.front()];
        if (head.stretch >= 0 && head.side == 1 &&
            (row.front() == 0 || pieces[row.front() - 1].stretch != head.stretch ||
             pieces[row.front() - 1].side != 1))
            columnStarts.push_back(out.size());
        std::sort(row.begin(), row.end(), [&](std::size_t a, std::size_t b) {
            return pieces[a].extent->minX() < pieces[b].extent->minX();
        });
        for (std::size_t m = 0; m < row.size(); ++m) {
            const Piece& piece = pieces[row[m]];
            if (m > 0) {
                const PdfRect& left = *pieces[row[m - 1]].extent;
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
        if (r + 1 < rows.size() || finalFeed) {
            CodePoint feed;
            feed.c = '\n';
            out.push_back(feed);
        }
    }
    return out;
}

} // namespace quillstone::VisualLines
