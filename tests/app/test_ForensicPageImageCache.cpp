#include "viewer/ForensicPageImageCache.h"

#include <gtest/gtest.h>

using namespace quillstone;

namespace {

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(ForensicPageImageCache, ImagesByPageAndSizeWithTheLastDrawnKept)
{
    ForensicPageImageCache cache;
    cache.reset(3);
    const QSize small(100, 130);
    const QSize large(200, 260);
    cache.insert(1, filled(small, Qt::red));
    cache.insert(1, filled(large, Qt::green));
    cache.insert(2, filled(small, Qt::blue));
    cache.insert(5, filled(small, Qt::black)); // no such page

    // Same size on another page is another image.
    ASSERT_NE(cache.find(1, small), nullptr);
    EXPECT_EQ(cache.find(1, small)->pixelColor(0, 0), QColor(Qt::red));
    ASSERT_NE(cache.find(2, small), nullptr);
    EXPECT_EQ(cache.find(2, small)->pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(cache.find(0, small), nullptr);
    EXPECT_FALSE(cache.contains(2, large));
    EXPECT_EQ(cache.find(5, small), nullptr);

    // While another size renders, the page's latest image stands in.
    ASSERT_NE(cache.lastDrawn(1), nullptr);
    EXPECT_EQ(cache.lastDrawn(1)->size(), large);
    EXPECT_EQ(cache.lastDrawn(0), nullptr);
    EXPECT_EQ(cache.lastDrawn(5), nullptr);

    // Another document: nothing of the old one is shown.
    cache.reset(3);
    EXPECT_FALSE(cache.contains(1, small));
    EXPECT_EQ(cache.lastDrawn(1), nullptr);
}

TEST(ForensicPageImageCache, PixelsForAShownPage)
{
    const struct {
        QSizeF shown;
        double ratio;
        QSize pixels;
    } cases[] = {
        {{306, 396}, 1, {306, 396}},
        {{306, 396}, 2, {612, 792}},
        {{306, 396}, 0.5, {306, 396}},      // never below one pixel per point
        {{306.4, 395.6}, 1, {306, 396}},
        {{5000, 8000}, 1, {3840, 6144}},    // the longest side capped, the aspect kept
        {{8000, 5000}, 1.5, {6144, 3840}},
        {{0.2, 0.2}, 1, {1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ForensicPageImageCache::pixelsFor(c.shown, c.ratio), c.pixels)
            << c.shown.width() << "x" << c.shown.height() << " at " << c.ratio;
    }
}
