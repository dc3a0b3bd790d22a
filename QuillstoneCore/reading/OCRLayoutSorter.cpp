#include "reading/OCRLayoutSorter.h"

#include <algorithm>
#include <cstdint>

namespace quillstone::OCRLayoutSorter {

namespace {

void sortByTopThenLeft(std::vector<OCRLineBox>& boxes)
{
    std::stable_sort(boxes.begin(), boxes.end(), [](const OCRLineBox& a, const OCRLineBox& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
}

} // namespace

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
            if (previous < e.position && coverage <= 1) {
                gaps.emplace_back(previous, e.position);
            }
            coverage += e.weight;
            previous = e.position;
        }
        if (events.back().position < b) {
            gaps.emplace_back(events.back().position, b);
        }
    }

    std::vector<std::pair<double, double>> merged;
    for (const auto& gap : gaps) {
        if (!merged.empty() && gap.first <= merged.back().second + 0.005 * c) {
            merged.back().second = std::max(merged.back().second, gap.second);
        } else {
            merged.push_back(gap);
        }
    }

    std::vector<std::pair<double, double>> kept;
    for (const auto& gap : merged) {
        if (gap.first > a + 0.01 * c && gap.second < b - 0.01 * c && gap.second - gap.first >= 0.012 * c) {
            kept.push_back(gap);
        }
    }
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
    const double span = std::max(static_cast<double>(maxRight - minLeft), 1.0);
    const double narrowThreshold = 0.55 * span;
    auto isNarrow = [&](const OCRLineBox& box) { return static_cast<double>(box.width()) < narrowThreshold; };

    std::vector<OCRLineBox> narrow;
    for (const OCRLineBox& box : boxes) {
        if (isNarrow(box)) narrow.push_back(box);
    }
    if (narrow.size() < 6) {
        return groupBoxesIntoLines(boxes);
    }
    const auto gaps = findLayoutColumns(narrow, static_cast<double>(minLeft), static_cast<double>(maxRight), span);
    if (gaps.empty()) {
        return groupBoxesIntoLines(boxes);
    }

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
        columns[std::min(index, columnCount - 1)].push_back(box);
    }
    for (const auto& column : columns) {
        if (column.size() < 3) {
            return groupBoxesIntoLines(boxes);
        }
    }

    std::int64_t columnTop = columns.front().front().top;
    std::int64_t columnBottom = columns.front().front().bottom;
    for (const auto& column : columns) {
        for (const OCRLineBox& box : column) {
            columnTop = std::min(columnTop, box.top);
            columnBottom = std::max(columnBottom, box.bottom);
        }
    }

    // A box that passes both tests (columns within an 8-pixel band) is listed
    // once, among the headers.
    std::vector<OCRLineBox> headers, middle, footers;
    for (const OCRLineBox& box : wide) {
        if (box.bottom <= columnTop + 4) {
            headers.push_back(box);
        } else if (box.top >= columnBottom - 4) {
            footers.push_back(box);
        } else {
            middle.push_back(box);
        }
    }
    sortByTopThenLeft(headers);
    sortByTopThenLeft(middle);
    sortByTopThenLeft(footers);

    std::vector<OCRLineBox> result = headers;
    for (const auto& column : columns) {
        const auto lines = groupBoxesIntoLines(column);
        result.insert(result.end(), lines.begin(), lines.end());
    }
    result.insert(result.end(), middle.begin(), middle.end());
    result.insert(result.end(), footers.begin(), footers.end());
    return result;
}

} // namespace quillstone::OCRLayoutSorter
