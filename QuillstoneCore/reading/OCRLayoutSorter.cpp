/*
 * Works out reading order for one page from box geometry alone. sort measures the page's span,
 * sets the narrow boxes apart, has findLayoutColumns look for gutters between them and deals them
 * into columns. The columns are then tested for running text and for gutters that suit their
 * width. A failed test drops the column reading and hands the whole page to groupBoxesIntoLines,
 * which also orders the boxes inside each column block when the tests pass. The functions share no
 * state, and sort returns each input box exactly once.
 */
#include "reading/OCRLayoutSorter.h"

#include <algorithm>
#include <cstdint>

namespace quillstone::OCRLayoutSorter {

namespace {

void sortByTopThenLeft(std::vector<OCRLineBox>& boxes)
{
    // Boxes equal in both keys keep their input order, so the same page comes out in the same
    // order each time.
    std::stable_sort(boxes.begin(), boxes.end(), [](const OCRLineBox& a, const OCRLineBox& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
}

// Lines of running text fill their column (justified or nearly so) but for
// paragraph ends and headings; the cells of a table are ragged. A column
// counts as text when at least half of its rows reach across 85 % of its
// width.
bool readsLikeTextColumn(const std::vector<OCRLineBox>& column)
{
    // front() needs a non-empty column; sort turns away columns of fewer than three boxes before
    // it calls this.
    std::int64_t left = column.front().left;
    std::int64_t right = column.front().right;
    for (const OCRLineBox& box : column) {
        left = std::min(left, box.left);
        right = std::max(right, box.right);
    }
    const double width = static_cast<double>(std::max<std::int64_t>(right - left, 1));
    std::size_t rows = 0;
    std::size_t full = 0;
    // The grouping returns a flat list without row ends, so the loop below has to find the rows
    // again from the geometry.
    const std::vector<OCRLineBox> lines = groupBoxesIntoLines(column);
    for (std::size_t i = 0; i < lines.size();) {
        // A row: the boxes that follow one another left to right.
        std::size_t end = i + 1;
        // A row ends where the next box starts further left than the one before it or no longer
        // overlaps it vertically.
        while (end < lines.size() && lines[end].left >= lines[end - 1].left &&
               lines[end].top < lines[end - 1].bottom && lines[end - 1].top < lines[end].bottom) {
            ++end;
        }
        std::int64_t rowLeft = lines[i].left;
        std::int64_t rowRight = lines[i].right;
        for (std::size_t k = i; k < end; ++k) {
            rowLeft = std::min(rowLeft, lines[k].left);
            rowRight = std::max(rowRight, lines[k].right);
        }
        ++rows;
        if (static_cast<double>(rowRight - rowLeft) >= 0.85 * width) ++full;
        i = end;
    }
    // In a column 400 wide a row must span at least 340 to be full; 5 full rows out of 10 pass, 4
    // do not.
    return full * 2 >= rows;
}

// Distance between the outermost edges of a column's boxes, which must not be empty.
std::int64_t columnWidth(const std::vector<OCRLineBox>& column)
{
    std::int64_t left = column.front().left;
    std::int64_t right = column.front().right;
    for (const OCRLineBox& box : column) {
        left = std::min(left, box.left);
        right = std::max(right, box.right);
    }
    return right - left;
}

} // namespace

// Sweeps the horizontal axis over box edges, +1 at a left edge and -1 at a right one, so coverage
// is the number of narrow boxes, at any height on the page, over the current stretch. Here a and b
// are the page's left and right limits and c is its span, which scales the tolerances.
std::vector<std::pair<double, double>> findLayoutColumns(const std::vector<OCRLineBox>& narrow, double a, double b,
                                                         double c)
{
    struct Event {
        double position;
        int weight;
    };
    std::vector<Event> events;
    events.reserve(narrow.size() * 2);
    for (const OCRLineBox& box : narrow) {
        events.push_back({static_cast<double>(box.left), +1});
        events.push_back({static_cast<double>(box.right), -1});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& x, const Event& y) { return x.position < y.position; });

    std::vector<std::pair<double, double>> gaps;
    if (events.empty()) {
        if (a < b) gaps.emplace_back(a, b);
    } else {
        double previous = a;
        int coverage = 0;
        for (const Event& e : events) {
            // One box may lie over a gutter without closing it, so a single stray or centred line
            // does not hide the columns; two boxes do close it.
            if (previous < e.position && coverage <= 1) {
                gaps.emplace_back(previous, e.position);
            }
            coverage += e.weight;
            previous = e.position;
        }
        // Wide boxes can reach further right than the narrow ones. This stretch ends at b, so the
        // margin test below drops it with anything merged into it.
        if (events.back().position < b) {
            gaps.emplace_back(events.back().position, b);
        }
    }

    std::vector<std::pair<double, double>> merged;
    for (const auto& gap : gaps) {
        // Neighbouring stretches with coverage 0 and 1 touch at a box edge; joining them, and
        // those up to 0.5 % of the span apart, makes one gutter of them.
        if (!merged.empty() && gap.first <= merged.back().second + 0.005 * c) {
            merged.back().second = std::max(merged.back().second, gap.second);
        } else {
            merged.push_back(gap);
        }
    }

    std::vector<std::pair<double, double>> kept;
    for (const auto& gap : merged) {
        // Stretches at the page's margins are ragged edges, not gutters. With limits 0 and 1000, a
        // gap from 480 to 495 stays, one from 480 to 490 is under the minimum of 12, and one
        // starting at 10 is too near the edge.
        if (gap.first > a + 0.01 * c && gap.second < b - 0.01 * c && gap.second - gap.first >= 0.012 * c) {
            kept.push_back(gap);
        }
    }
    // Ordered by width to keep the two widest, then put back left to right, the order in which
    // sort builds its column boundaries.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& x, const auto& y) {
        return (x.second - x.first) > (y.second - y.first);
    });
    if (kept.size() > 2) {
        kept.resize(2);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    return kept;
}

std::vector<OCRLineBox> groupBoxesIntoLines(const std::vector<OCRLineBox>& boxes)
{
    if (boxes.size() < 2) {
        return boxes;
    }
    std::vector<OCRLineBox> sorted = boxes;
    sortByTopThenLeft(sorted);

    std::vector<std::vector<OCRLineBox>> lines;
    std::int64_t lineBottom = 0;
    std::int64_t lineHeight = 0;
    for (const OCRLineBox& box : sorted) {
        const std::int64_t centre = (box.top + box.bottom) / 2;
        // A box joins the current line when its vertical centre falls in a band as high as the
        // line's tallest box, measured up from its lowest bottom. After a box from 100 to 140, one
        // from 110 to 150 has centre 130 and joins, and the band becomes 110 to 150; a box from
        // 145 to 185 has centre 165 and starts a new line.
        if (!lines.empty() && lineBottom - lineHeight <= centre && centre <= lineBottom) {
            lines.back().push_back(box);
            lineBottom = std::max(lineBottom, box.bottom);
            lineHeight = std::max(lineHeight, box.bottom - box.top);
        } else {
            lines.push_back({box});
            lineBottom = box.bottom;
            lineHeight = std::max<std::int64_t>(box.bottom - box.top, 1);
        }
    }

    std::vector<OCRLineBox> result;
    result.reserve(boxes.size());
    for (auto& line : lines) {
        std::stable_sort(line.begin(), line.end(),
                         [](const OCRLineBox& x, const OCRLineBox& y) { return x.left < y.left; });
        result.insert(result.end(), line.begin(), line.end());
    }
    return result;
}

std::vector<OCRLineBox> sort(const std::vector<OCRLineBox>& boxes)
{
    if (boxes.size() < 2) {
        return boxes;
    }
    std::int64_t minLeft = boxes.front().left;
    std::int64_t maxRight = boxes.front().right;
    for (const OCRLineBox& box : boxes) {
        minLeft = std::min(minLeft, box.left);
        maxRight = std::max(maxRight, box.right);
    }
    // At least 1, so the thresholds taken from the span stay positive when the boxes have no
    // width.
    const double span = std::max(static_cast<double>(maxRight - minLeft), 1.0);
    const double narrowThreshold = 0.55 * span;
    auto isNarrow = [&](const OCRLineBox& box) { return static_cast<double>(box.width()) < narrowThreshold; };

    std::vector<OCRLineBox> narrow;
    for (const OCRLineBox& box : boxes) {
        if (isNarrow(box)) narrow.push_back(box);
    }
    // Two columns of at least three narrow boxes each are the least that can pass the checks
    // below, so fewer than six cannot give a column layout.
    if (narrow.size() < 6) {
        return groupBoxesIntoLines(boxes);
    }
    const auto gaps = findLayoutColumns(narrow, static_cast<double>(minLeft), static_cast<double>(maxRight), span);
    if (gaps.empty()) {
        return groupBoxesIntoLines(boxes);
    }

    // Columns are parted at the middle of each gutter: limits 0 and 1000 with a gutter from 480 to
    // 520 give 0, 500, 1000, and a box centred at 750 goes to column 1.
    std::vector<double> boundaries = {static_cast<double>(minLeft)};
    for (const auto& gap : gaps) boundaries.push_back((gap.first + gap.second) * 0.5);
    boundaries.push_back(static_cast<double>(maxRight));
    const std::size_t columnCount = gaps.size() + 1;

    std::vector<OCRLineBox> wide;
    std::vector<std::vector<OCRLineBox>> columns(columnCount);
    // A narrow box that reaches over a gutter (a centred heading above two
    // columns) belongs to no column.
    auto crossesGutter = [&](const OCRLineBox& box) {
        return std::any_of(gaps.begin(), gaps.end(), [&](const auto& gap) {
            return static_cast<double>(box.left) < gap.first && static_cast<double>(box.right) > gap.second;
        });
    };
    for (const OCRLineBox& box : boxes) {
        if (!isNarrow(box) || crossesGutter(box)) {
            wide.push_back(box);
            continue;
        }
        const double centre = (static_cast<double>(box.left) + static_cast<double>(box.right)) / 2.0;
        std::size_t index = 0;
        for (std::size_t k = 0; k < boundaries.size(); ++k) {
            if (boundaries[k] <= centre) index = k;
        }
        // The last boundary is the page's right limit, not the start of a column; the min keeps a
        // centre lying on it in the last column.
        columns[std::min(index, columnCount - 1)].push_back(box);
    }
    for (const auto& column : columns) {
        // The size test must come first, since readsLikeTextColumn reads the column's first box.
        if (column.size() < 3 || !readsLikeTextColumn(column)) {
            return groupBoxesIntoLines(boxes);
        }
    }
    // Text columns are set with a gutter far narrower than themselves; the
    // gaps between a table's columns are as wide as its cells.
    for (std::size_t g = 0; g < gaps.size(); ++g) {
        const double narrower = static_cast<double>(std::min(columnWidth(columns[g]), columnWidth(columns[g + 1])));
        // Between columns 400 and 300 wide, a gutter of up to 150 is accepted.
        if (gaps[g].second - gaps[g].first > 0.5 * narrower) return groupBoxesIntoLines(boxes);
    }

    // Full-width boxes (a title, a paragraph or heading across the columns,
    // a footer) cut the columns into blocks: each block is read column by
    // column, and the full-width box after it. A column box starts a later
    // block when it does not start clearly above the full-width box.
    sortByTopThenLeft(wide);
    // One block before each wide box and one after the last. The search below stops at the first
    // wide box lying lower, so wide has to be sorted by top already.
    std::vector<std::vector<std::vector<OCRLineBox>>> blocks(wide.size() + 1,
                                                              std::vector<std::vector<OCRLineBox>>(columnCount));
    for (std::size_t c = 0; c < columnCount; ++c) {
        for (const OCRLineBox& box : columns[c]) {
            // With a wide box at top 200, a column box at top 195 is read before it and one at 196
            // after it; the 4 pixels absorb small differences in top between boxes on one level.
            std::size_t block = 0;
            while (block < wide.size() && box.top + 4 >= wide[block].top) ++block;
            blocks[block][c].push_back(box);
        }
    }
    std::vector<OCRLineBox> result;
    result.reserve(boxes.size());
    for (std::size_t block = 0; block < blocks.size(); ++block) {
        for (const auto& column : blocks[block]) {
            const auto lines = groupBoxesIntoLines(column);
            result.insert(result.end(), lines.begin(), lines.end());
        }
        if (block < wide.size()) result.push_back(wide[block]);
    }
    return result;
}

} // namespace quillstone::OCRLayoutSorter
