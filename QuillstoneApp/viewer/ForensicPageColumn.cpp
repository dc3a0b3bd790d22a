/*
 * Stacks pages top to bottom at one scale and converts between scroll offsets and places on a
 * page. Page sizes stay in points and are multiplied by the scale on use, while the tops and the
 * total height are pixels stored by layOut(), so setPages() and setScale() both end by running it.
 * The other methods read those stored values. An anchor taken before a scale change and passed to
 * offsetOf() after it gives the matching offset in the new pixels.
 */
#include "viewer/ForensicPageColumn.h"

#include <algorithm>

namespace quillstone {

void ForensicPageColumn::setPages(const std::vector<PageGeometry>& pages)
{
    pages_.clear();
    pages_.reserve(pages.size());
    widest_ = 0;
    for (const PageGeometry& geometry : pages) {
        Slot slot;
        slot.geometry = geometry;
        // With at least one page, the floor of one point keeps widest_ above zero, so fitScale()
        // has something to divide by. The literal comes first because std::max then also turns a
        // NaN size into 1.
        slot.shownWidth = std::max(1.0, geometry.shownMediaWidth());
        slot.shownHeight = std::max(1.0, geometry.shownMediaHeight());
        widest_ = std::max(widest_, slot.shownWidth);
        pages_.push_back(slot);
    }
    layOut();
}

void ForensicPageColumn::setScale(double scale)
{
    scale_ = scale;
    layOut();
}

void ForensicPageColumn::layOut()
{
    double y = margin;
    for (Slot& slot : pages_) {
        slot.top = y;
        // The margin added after the last page is the column's bottom margin. At scale 1, pages
        // 100 and 200 points high get tops 10 and 120, and the height is 330.
        y += slot.shownHeight * scale_ + margin;
    }
    height_ = pages_.empty() ? 0 : y;
}

QSizeF ForensicPageColumn::size() const
{
    if (pages_.empty()) {
        return {};
    }
    return {widest_ * scale_ + 2 * margin, height_};
}

double ForensicPageColumn::fitScale(double width) const
{
    if (!(widest_ > 0)) {
        return 0;
    }
    // Not clamped: a widest page of 600 points in 620 pixels gives 1, while a width of 20 or less
    // gives zero or a negative scale.
    return (width - 2 * margin) / widest_;
}

QRectF ForensicPageColumn::pageRect(int pageIndex) const
{
    if (pageIndex < 0 || pageIndex >= pageCount()) {
        return {};
    }
    const Slot& slot = pages_[std::size_t(pageIndex)];
    const double w = slot.shownWidth * scale_;
    // Half of the spare width goes on each side: at scale 1 a 400-point page beside a 600-point
    // one starts at 10 + 100 = 110.
    const double x = margin + (widest_ * scale_ - w) / 2;
    return {x, slot.top, w, slot.shownHeight * scale_};
}

QPointF ForensicPageColumn::origin(double stageWidth, QPointF scroll) const
{
    const double width = size().width();
    // A column that fits ignores the horizontal scroll, but the vertical one is always applied. A
    // 620-pixel column on a 1000-pixel stage starts at 190.
    const double x = width < stageWidth ? (stageWidth - width) / 2 : -scroll.x();
    return {x, -scroll.y()};
}

std::vector<int> ForensicPageColumn::pagesWithin(double top, double height) const
{
    std::vector<int> within;
    for (int i = 0; i < pageCount(); ++i) {
        const QRectF r = pageRect(i);
        if (r.bottom() < top) {
            continue;
        }
        // Tops grow with the index, so the first page below the band ends the search. A page that
        // only touches an edge of the band counts as within.
        if (r.top() > top + height) {
            break;
        }
        within.push_back(i);
    }
    return within;
}

int ForensicPageColumn::pageAt(double y) const
{
    if (pages_.empty()) {
        return -1;
    }
    int index = 0;
    for (int i = 0; i < pageCount(); ++i) {
        // With tops 10 and 120 the border lies at 115: y = 114 gives page 0 and y = 115 gives page
        // 1. A y above the first page still gives 0.
        if (pages_[std::size_t(i)].top - margin / 2 > y) {
            break;
        }
        index = i;
    }
    return index;
}

ForensicPageColumn::Anchor ForensicPageColumn::anchorAt(double y) const
{
    // The first page whose bottom margin reaches below y; past the end, the last.
    Anchor anchor;
    for (int i = 0; i < pageCount(); ++i) {
        const Slot& slot = pages_[std::size_t(i)];
        if (slot.top + slot.shownHeight * scale_ + margin > y || i + 1 == pageCount()) {
            anchor.pageIndex = i;
            // The fraction can leave 0 to 1. For a page at top 10, 100 pixels high, y = 115 lies
            // in the margin below and gives 1.05, and y = 0 gives -0.1. The floor of one pixel
            // avoids a division by zero at scale 0.
            anchor.fraction = (y - slot.top) / std::max(1.0, slot.shownHeight * scale_);
            break;
        }
    }
    return anchor;
}

std::optional<double> ForensicPageColumn::offsetOf(const Anchor& anchor) const
{
    if (anchor.pageIndex < 0 || anchor.pageIndex >= pageCount()) {
        return std::nullopt;
    }
    const Slot& slot = pages_[std::size_t(anchor.pageIndex)];
    return slot.top + anchor.fraction * slot.shownHeight * scale_;
}

std::optional<QPointF> ForensicPageColumn::destination(int pageIndex, const NormalizedBBox& box) const
{
    const QRectF page = pageRect(pageIndex);
    // This must come before the lookup in pages_, since an empty rectangle is also how pageRect()
    // reports an index out of range.
    if (page.isEmpty()) {
        return std::nullopt;
    }
    const PageGeometry& geometry = pages_[std::size_t(pageIndex)].geometry;
    const PdfRect r =
        geometry.userToRaster(box.pdfRect(geometry.mediaBox().standardized()), page.width(), page.height())
            .standardized();
    const double x = std::max(0.0, r.x - destinationLeftRoom * scale_);
    const double y = std::max(0.0, r.y - destinationTopRoom * scale_);
    // Only x drops the column's margin. At scale 1, a box at (72, 300) on a page placed at (10,
    // 120) gives x = 10 + 44 - 10 = 44 and y = 120 + 204 = 324.
    return QPointF(page.x() + x - margin, page.y() + y);
}

int ForensicPageColumn::clampedPageIndex(std::int64_t pageNumber, int pageCount)
{
    if (pageCount <= 0) {
        return -1;
    }
    // Compared before subtracting: no overflow at the 64-bit limits.
    if (pageNumber <= 1) {
        return 0;
    }
    if (pageNumber >= pageCount) {
        return pageCount - 1;
    }
    // Only 2 to pageCount - 1 gets here, so the cast fits. With 10 pages, 3 gives 2, while 0 gives
    // 0 and 99 gives 9 above.
    return int(pageNumber - 1);
}

} // namespace quillstone
