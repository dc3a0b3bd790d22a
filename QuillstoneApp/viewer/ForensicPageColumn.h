#pragma once

#include "index/NormalizedBBox.h"
#include "platform/PageGeometry.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <optional>
#include <vector>

namespace quillstone {

// Where the pages of one document lie in the viewer's vertical column, with
// no widget involved: pixels at a scale (pixels per page point), origin at
// the column's top left, a margin around the column and between pages.
// Pages narrower than the widest sit in the middle of the column.
class ForensicPageColumn {
public:
    static constexpr double margin = 10;
    // Room a jump leaves left of and above the cited line, in page points.
    static constexpr double destinationLeftRoom = 28;
    static constexpr double destinationTopRoom = 96;

    // A place in the column: a page and how far down it, as a fraction of
    // its height, so it survives a change of scale.
    struct Anchor {
        int pageIndex = -1;
        double fraction = 0;
    };

    // The pages as shown (each at least a point in size), laid out at the
    // current scale.
    void setPages(const std::vector<PageGeometry>& pages);
    void clear() { setPages({}); }
    int pageCount() const { return int(pages_.size()); }

    double scale() const { return scale_; }
    void setScale(double scale);

    // The whole column, margins included; empty without pages.
    QSizeF size() const;
    // The scale that fits the widest page, with the margins, into `width`;
    // 0 without pages.
    double fitScale(double width) const;
    // Where a page lies in the column; empty for a page not in it.
    QRectF pageRect(int pageIndex) const;
    // Where the column's origin lies on a stage `stageWidth` wide scrolled to
    // `scroll`: a column narrower than the stage sits in its middle.
    QPointF origin(double stageWidth, QPointF scroll) const;
    // The pages overlapping the band from `top` to `top + height`, top to
    // bottom.
    std::vector<int> pagesWithin(double top, double height) const;
    // The page at `y`: the last one starting above it, with half the margin
    // in between counted to the page below. -1 without pages.
    int pageAt(double y) const;

    Anchor anchorAt(double y) const;
    // None for a page no longer in the column.
    std::optional<double> offsetOf(const Anchor& anchor) const;

    // The scroll position that shows a box (top-left page space, the page's
    // own rotation applied) with room left of and above it, without going
    // past the page's left or top edge. None for a page not in the column.
    std::optional<QPointF> destination(int pageIndex, const NormalizedBBox& box) const;

    // A 1-based page number as an index into `pageCount` pages: clamped to
    // the first and last page, -1 without pages.
    static int clampedPageIndex(std::int64_t pageNumber, int pageCount);

private:
    struct Slot {
        PageGeometry geometry;
        double shownWidth = 0;  // points
        double shownHeight = 0; // points
        double top = 0;         // pixels from the column's top
    };

    void layOut();

    std::vector<Slot> pages_;
    double widest_ = 0; // points
    double height_ = 0; // pixels, margins included
    double scale_ = 1.0;
};

} // namespace quillstone
