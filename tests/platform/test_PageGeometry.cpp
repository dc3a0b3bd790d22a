#include "platform/PageGeometry.h"

#include <gtest/gtest.h>

using quillstone::PageGeometry;
using quillstone::PdfRect;

namespace {

void expectRect(const PdfRect& actual, const PdfRect& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
    EXPECT_NEAR(actual.width, expected.width, 1e-9);
    EXPECT_NEAR(actual.height, expected.height, 1e-9);
}

} // namespace

TEST(PageGeometry, RotationIsNormalisedLikeReaders)
{
    const struct {
        long long in;
        int out;
    } cases[] = {{0, 0}, {90, 90}, {-90, 270}, {450, 90}, {720, 0}, {-180, 180}, {45, 0}, {271, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(PageGeometry::normalizedRotation(c.in), c.out) << c.in;
}

// A 612 x 792 page whose media box starts at (10, 20). The box 100 points
// right of the left edge and 50 down from the top, 200 x 20, as the page is
// shown under each rotation.
TEST(PageGeometry, DisplayBoxesOfEveryRotationMapToTheSameStoredBox)
{
    const PdfRect media{10, 20, 612, 792};
    const PdfRect stored{100, 50, 200, 20};
    const struct {
        int rotation;
        PdfRect shown;
        double shownWidth, shownHeight;
    } cases[] = {
        {0, {100, 50, 200, 20}, 612, 792},
        // Turned clockwise: the page's top edge becomes the right edge.
        {90, {792 - 50 - 20, 100, 20, 200}, 792, 612},
        {180, {612 - 100 - 200, 792 - 50 - 20, 200, 20}, 612, 792},
        {270, {50, 612 - 100 - 200, 20, 200}, 792, 612},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotation);
        const PageGeometry g(media, media, c.rotation);
        EXPECT_DOUBLE_EQ(g.displayWidth(), c.shownWidth);
        EXPECT_DOUBLE_EQ(g.displayHeight(), c.shownHeight);
        expectRect(g.displayToTopLeft(c.shown), stored);
        expectRect(g.userToDisplay(g.topLeftToUser(stored)), c.shown);
        // User space keeps the media box's own origin.
        expectRect(g.topLeftToUser(stored), PdfRect{110, 20 + 792 - 50 - 20, 200, 20});
    }
}

TEST(PageGeometry, CropBoxInsideMediaBoxShiftsDisplayOnly)
{
    const PageGeometry g(PdfRect{0, 0, 612, 792}, PdfRect{36, 36, 540, 720}, 0);
    // poppler's display origin is the crop box's top-left corner (36, 756).
    expectRect(g.displayToUser(PdfRect{0, 0, 10, 10}), PdfRect{36, 746, 10, 10});
    expectRect(g.displayToTopLeft(PdfRect{0, 0, 10, 10}), PdfRect{36, 36, 10, 10});
    const auto t = g.displayToRaster(612, 792);
    EXPECT_DOUBLE_EQ(t.offsetX, 36);
    EXPECT_DOUBLE_EQ(t.offsetY, 36);
}

TEST(PageGeometry, RasterCoversTheShownMediaBox)
{
    // A page rotated 90 degrees rasterises landscape: 1400 x 1082 for 792 x 612.
    const PageGeometry g(PdfRect{0, 0, 612, 792}, PdfRect{0, 0, 612, 792}, 90);
    EXPECT_DOUBLE_EQ(g.shownMediaWidth(), 792);
    EXPECT_DOUBLE_EQ(g.shownMediaHeight(), 612);
    const PdfRect stored{100, 50, 200, 20};
    const PdfRect pixels = g.userToRaster(g.topLeftToUser(stored), 1400, 1082);
    expectRect(g.rasterToTopLeft(pixels, 1400, 1082), stored);
    // The whole image is the whole page.
    expectRect(g.rasterToTopLeft(PdfRect{0, 0, 1400, 1082}, 1400, 1082), PdfRect{0, 0, 612, 792});

    const PageGeometry upright(PdfRect{0, 0, 612, 792}, PdfRect{0, 0, 612, 792}, 0);
    expectRect(upright.rasterToTopLeft(PdfRect{306, 396, 61.2, 79.2}, 612 * 2, 792 * 2),
               PdfRect{153, 198, 30.6, 39.6});
}

TEST(PdfRect, UnionIntersectionAndGrowth)
{
    const PdfRect a{0, 0, 10, 10};
    const PdfRect b{5, 5, 10, 10};
    EXPECT_EQ(a.united(b), (PdfRect{0, 0, 15, 15}));
    EXPECT_EQ(a.intersection(b), (PdfRect{5, 5, 5, 5}));
    EXPECT_EQ(a.intersection(PdfRect{20, 20, 1, 1}), std::nullopt);
    EXPECT_EQ(a.intersection(PdfRect{10, 0, 5, 5}), (PdfRect{10, 0, 0, 5})); // touching edges meet
    EXPECT_EQ(a.grownBy(3.5, 1.5), (PdfRect{-3.5, -1.5, 17, 13}));
    EXPECT_EQ((PdfRect{10, 10, -4, -6}).standardized(), (PdfRect{6, 4, 4, 6}));
}
