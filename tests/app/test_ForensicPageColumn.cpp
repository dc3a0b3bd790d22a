#include "viewer/ForensicPageColumn.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace quillstone;

namespace {

PageGeometry page(double width, double height, int rotation = 0)
{
    const PdfRect box{0, 0, width, height};
    return PageGeometry(box, box, rotation);
}

// Portrait, landscape, then portrait turned a quarter: at scale 0.5 the
// widest is 396 pixels, the column 416 wide.
ForensicPageColumn mixedColumn()
{
    ForensicPageColumn column;
    column.setPages({page(612, 792), page(792, 612), page(612, 792, 90)});
    column.setScale(0.5);
    return column;
}

} // namespace

TEST(ForensicPageColumn, MixedPagesStackInOneCentredColumn)
{
    const ForensicPageColumn column = mixedColumn();
    const QRectF expected[] = {{55, 10, 306, 396}, {10, 416, 396, 306}, {10, 732, 396, 306}};
    ASSERT_EQ(column.pageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(column.pageRect(i), expected[i]) << i;
    }
    EXPECT_EQ(column.pageRect(3), QRectF());
    EXPECT_EQ(column.pageRect(-1), QRectF());
    EXPECT_EQ(column.size(), QSizeF(416, 1048));
    EXPECT_DOUBLE_EQ(column.fitScale(812), 1.0); // the widest page decides

    // Narrower than the stage: in its middle whatever the scroll; wider:
    // follows the scroll.
    EXPECT_EQ(column.origin(600, QPointF(30, 100)), QPointF(92, -100));
    EXPECT_EQ(column.origin(300, QPointF(30, 100)), QPointF(-30, -100));

    // A page without a size still takes a point each way.
    ForensicPageColumn degenerate;
    degenerate.setPages({page(0, 0)});
    EXPECT_EQ(degenerate.pageRect(0), QRectF(10, 10, 1, 1));

    ForensicPageColumn empty;
    EXPECT_EQ(empty.size(), QSizeF());
    EXPECT_EQ(empty.fitScale(800), 0);
    EXPECT_EQ(empty.pageAt(100), -1);
    EXPECT_FALSE(empty.destination(0, NormalizedBBox(72, 80, 400, 30, 612, 792)));
}

TEST(ForensicPageColumn, PagesInABandAndThePageAtAPoint)
{
    // Pages span 10-406, 416-722 and 732-1038.
    const ForensicPageColumn column = mixedColumn();
    const struct {
        double top, height;
        std::vector<int> pages;
    } bands[] = {
        {0, 100, {0}},        {400, 10, {0}},         {407, 8, {}}, // only the gap between two pages
        {400, 400, {0, 1, 2}}, {722, 10, {1, 2}},     {1100, 50, {}},
    };
    for (const auto& b : bands) {
        EXPECT_EQ(column.pagesWithin(b.top, b.height), b.pages) << b.top << "+" << b.height;
    }

    // The next page counts from half the margin above its top.
    const std::pair<double, int> points[] = {{-50, 0}, {410.9, 0}, {411, 1}, {726.9, 1}, {727, 2}, {5000, 2}};
    for (auto [y, index] : points) {
        EXPECT_EQ(column.pageAt(y), index) << y;
    }
}

TEST(ForensicPageColumn, DestinationLeavesRoomAboveAndLeftOfTheLine)
{
    // The cited line on the second page at scale 1.5: 28 and 96 points of
    // room, scaled, never past the page's own top or left edge, and found
    // where the page's rotation puts it.
    const NormalizedBBox line(100, 300, 200, 14, 612, 792);
    const NormalizedBBox atTheCorner(20, 40, 200, 14, 612, 792);
    const struct {
        const char* name;
        int rotation;
        NormalizedBBox box;
        double x, y; // on the page, pixels from its top left
    } cases[] = {
        {"line mid-page", 0, line, 150 - 42, 450 - 144},
        {"line near the top left", 0, atTheCorner, 0, 0},
        {"page upside down", 180, line, 312 * 1.5 - 42, 478 * 1.5 - 144},
        {"page turned a quarter", 90, line, 478 * 1.5 - 42, 100 * 1.5 - 144},
    };
    for (const auto& c : cases) {
        ForensicPageColumn column;
        column.setPages({page(612, 792, c.rotation), page(612, 792, c.rotation)});
        column.setScale(1.5);
        const QRectF second = column.pageRect(1);
        const std::optional<QPointF> at = column.destination(1, c.box);
        ASSERT_TRUE(at) << c.name;
        EXPECT_NEAR(at->x(), second.x() - ForensicPageColumn::margin + c.x, 1e-9) << c.name;
        EXPECT_NEAR(at->y(), second.y() + c.y, 1e-9) << c.name;
        EXPECT_FALSE(column.destination(2, c.box)) << c.name;
    }
}
