/*
 * Stores page images in a cache bounded by cost and notes for each page the key last stored.
 * insert() writes both; find() wants one exact size, while lastDrawn() follows the note and
 * returns null once that image has been evicted. reset() has to come before the first insert(),
 * because it sets how many pages are accepted.
 */
#include "viewer/ForensicPageImageCache.h"

#include <algorithm>
#include <cmath>

namespace quillstone {

ForensicPageImageCache::ForensicPageImageCache()
{
    images_.setMaxCost(budgetKilobytes);
}

quint64 ForensicPageImageCache::key(int pageIndex, QSize pixels)
{
    // The page fills the upper 32 bits, width and height 16 bits each. Sides from pixelsFor() run
    // from 1 to 6144, so the masks lose nothing and no such key is 0, the mark for no image.
    return (quint64(quint32(pageIndex)) << 32) | (quint64(pixels.width() & 0xFFFF) << 16)
        | quint64(pixels.height() & 0xFFFF);
}

void ForensicPageImageCache::reset(int pageCount)
{
    images_.clear();
    lastDrawn_.assign(std::size_t(std::max(0, pageCount)), 0);
}

void ForensicPageImageCache::insert(int pageIndex, const QImage& image)
{
    if (pageIndex < 0 || pageIndex >= int(lastDrawn_.size())) {
        return;
    }
    const quint64 k = key(pageIndex, image.size());
    // The cache owns the copy and may delete it on a later insert, so pointers from find() and
    // lastDrawn() are for immediate use. The minimum cost of 1 makes images under a kilobyte count
    // too.
    images_.insert(k, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    lastDrawn_[std::size_t(pageIndex)] = k;
}

bool ForensicPageImageCache::contains(int pageIndex, QSize pixels) const
{
    return images_.contains(key(pageIndex, pixels));
}

const QImage* ForensicPageImageCache::find(int pageIndex, QSize pixels) const
{
    return images_.object(key(pageIndex, pixels));
}

const QImage* ForensicPageImageCache::lastDrawn(int pageIndex) const
{
    if (pageIndex < 0 || pageIndex >= int(lastDrawn_.size()) || lastDrawn_[std::size_t(pageIndex)] == 0) {
        return nullptr;
    }
    return images_.object(lastDrawn_[std::size_t(pageIndex)]);
}

QSize ForensicPageImageCache::pixelsFor(QSizeF shown, double devicePixelRatio)
{
    const double dpr = std::max(1.0, devicePixelRatio);
    double w = shown.width() * dpr;
    double h = shown.height() * dpr;
    const double longest = std::max(w, h);
    if (longest > maximumPixelSide) {
        // Both sides shrink by the same factor to keep the proportions: 12288 by 6144 becomes 6144
        // by 3072.
        w *= maximumPixelSide / longest;
        h *= maximumPixelSide / longest;
    }
    return {std::max(1, int(std::lround(w))), std::max(1, int(std::lround(h)))};
}

} // namespace quillstone
