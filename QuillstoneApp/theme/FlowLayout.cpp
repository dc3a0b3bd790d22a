/*
 * Wraps items into rows in two passes that must agree: sizeThatFits() finds the height for a
 * width, and placeSubviews() gives each item its frame. Both work on the callbacks from
 * measures(), which ask an item for its size at an offered width. heightForWidth() caches its last
 * answer, and every change to items or spacing goes through invalidate() to drop it.
 */
#include "theme/FlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillstone {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// A proposal that is not a finite width means "no width".
double proposal(double width)
{
    // NaN becomes infinity too, so the comparisons that follow stay meaningful.
    return std::isfinite(width) ? width : infinity;
}

} // namespace

FlowLayout::FlowLayout(double horizontalSpacing, double verticalSpacing)
    : horizontalSpacing_(horizontalSpacing), verticalSpacing_(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::FlowLayout(QWidget* parent, double horizontalSpacing, double verticalSpacing)
    : QLayout(parent), horizontalSpacing_(horizontalSpacing), verticalSpacing_(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items. takeAt() returns null once the list is empty, which ends the
    // loop.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::setHorizontalSpacing(double spacing)
{
    horizontalSpacing_ = spacing;
    invalidate();
}

void FlowLayout::setVerticalSpacing(double spacing)
{
    verticalSpacing_ = spacing;
    invalidate();
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return int(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // QLayout callers step through indexes until they get null, so an index out of range must not
    // assert.
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size()) {
        return nullptr;
    }
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

void FlowLayout::invalidate()
{
    // -1 marks the cache as empty.
    cachedWidth_ = -1;
    QLayout::invalidate();
}

std::vector<FlowLayout::Measure> FlowLayout::measures() const
{
    std::vector<Measure> out;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) {
            continue; // hidden widgets take no place
        }
        // The callback holds a bare item pointer, so it must be used before the items change; the
        // callers here use it at once.
        out.push_back([item](double width) {
            const QSize hint = item->sizeHint();
            // With a hint 300 wide, an offer of 200.7 and a minimum of 80, the item becomes 200
            // wide and as tall as its text needs there. A minimum above the offer wins, and an
            // item that cannot wrap keeps its hint even if too wide.
            if (std::isfinite(width) && hint.width() > width && item->hasHeightForWidth()) {
                // Text that can wrap takes the offered width.
                const int w = std::max(item->minimumSize().width(), int(std::floor(width)));
                return QSizeF(w, item->heightForWidth(w));
            }
            return QSizeF(hint);
        });
    }
    return out;
}

QSizeF FlowLayout::sizeThatFits(const std::vector<Measure>& items, double proposedWidth, double horizontalSpacing,
                                double verticalSpacing)
{
    const double W = proposal(proposedWidth);
    const bool finite = std::isfinite(W);
    double x = 0;
    double rowHeight = 0;
    double widest = 0;
    double finished = 0;
    for (const Measure& measure : items) {
        const QSizeF size = measure(W);
        const double w = size.width();
        const double h = size.height();
        // At width 100 with spacings of 8, items 40, 40 and 30 wide and 20 high start at 0 and 48;
        // the third would end at 126, so it wraps, finished becomes 28 and the total height 48. An
        // item wider than the row stays on it when it comes first, as wrapping would not help.
        if (x > 0 && x + w > W) {
            finished += rowHeight + verticalSpacing;
            x = 0;
            rowHeight = 0;
        }
        // Taken before the spacing is added, so the gap after a row's last item does not count as
        // width.
        widest = std::max(widest, x + w);
        rowHeight = std::max(rowHeight, h);
        x += w + horizontalSpacing;
    }
    if (items.empty()) {
        return {finite ? W : 0.0, 0.0};
    }
    return {finite ? W : widest, finished + rowHeight};
}

std::vector<QRectF> FlowLayout::placeSubviews(const std::vector<Measure>& items, const QRectF& bounds,
                                              double horizontalSpacing, double verticalSpacing)
{
    std::vector<QRectF> frames;
    frames.reserve(items.size());
    double x = bounds.left();
    double y = bounds.top();
    double rowHeight = 0;
    for (const Measure& measure : items) {
        const QSizeF size = measure(bounds.width());
        const double w = size.width();
        const double h = size.height();
        // Must stay in step with the wrap test in sizeThatFits(), or rows could land outside the
        // measured height. The half point absorbs rounding that would otherwise push a fitting
        // item down.
        if (x > bounds.left() && x + w > bounds.right() + 0.5) {
            x = bounds.left();
            y += rowHeight + verticalSpacing;
            rowHeight = 0;
        }
        // An item too wide for the bounds is narrowed to them but keeps its measured height.
        frames.emplace_back(x, y, std::min(bounds.width(), w), h);
        rowHeight = std::max(rowHeight, h);
        x += w + horizontalSpacing;
    }
    return frames;
}

int FlowLayout::heightForWidth(int width) const
{
    if (width == cachedWidth_) {
        return cachedHeight_;
    }
    const QMargins m = contentsMargins();
    // Margins wider than the layout give 0 here, not a negative width.
    const double inner = std::max(0, width - m.left() - m.right());
    const QSizeF size = sizeThatFits(measures(), inner, horizontalSpacing_, verticalSpacing_);
    cachedWidth_ = width;
    // Rounded up, so a height of 48.2 gives 49 and the last row is not cut.
    cachedHeight_ = int(std::ceil(size.height())) + m.top() + m.bottom();
    return cachedHeight_;
}

QSize FlowLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    // No width is offered, so nothing wraps: the hint is one row holding all visible items.
    const QSizeF size = sizeThatFits(measures(), infinity, horizontalSpacing_, verticalSpacing_);
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height()))).grownBy(m);
}

QSize FlowLayout::minimumSize() const
{
    // Only the largest single item counts, since rows can wrap down to one item each; the height
    // of those rows comes from heightForWidth().
    QSize widest(0, 0);
    for (QLayoutItem* item : items_) {
        if (!item->isEmpty()) {
            widest = widest.expandedTo(item->minimumSize());
        }
    }
    return widest.grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRectF bounds = QRectF(rect.marginsRemoved(contentsMargins()));
    const std::vector<QRectF> frames = placeSubviews(measures(), bounds, horizontalSpacing_, verticalSpacing_);
    std::size_t i = 0;
    for (QLayoutItem* item : items_) {
        // measures() left the same items out, so this skip keeps i matched to the right frame.
        if (item->isEmpty()) {
            continue;
        }
        const QRectF& f = frames[i++];
        item->setGeometry(QRect(int(std::lround(f.x())), int(std::lround(f.y())), int(std::lround(f.width())),
                                int(std::lround(f.height()))));
    }
}

} // namespace quillstone
