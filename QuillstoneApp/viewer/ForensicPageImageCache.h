#pragma once

#include <QCache>
#include <QImage>
#include <QSize>
#include <QSizeF>

#include <vector>

namespace quillstone {

// The page images drawn so far, keyed by page and pixel size, within a
// budget in kilobytes (least recently used go first). Each page also keeps
// the last image drawn for it, shown stretched while a new size renders.
class ForensicPageImageCache {
public:
    // Keeps every page image well under the budget.
    static constexpr int maximumPixelSide = 6144;
    static constexpr int budgetKilobytes = 192 * 1024;

    ForensicPageImageCache();

    // Drops every image; room for `pageCount` pages.
    void reset(int pageCount);
    // Ignored for a page out of range.
    void insert(int pageIndex, const QImage& image);
    bool contains(int pageIndex, QSize pixels) const;
    // Null when not cached.
    const QImage* find(int pageIndex, QSize pixels) const;
    const QImage* lastDrawn(int pageIndex) const;

    // The pixels of an image for a page shown `shown` large at a device
    // pixel ratio (at least 1), the longest side at most maximumPixelSide.
    static QSize pixelsFor(QSizeF shown, double devicePixelRatio);

private:
    static quint64 key(int pageIndex, QSize pixels);

    QCache<quint64, QImage> images_; // cost in kilobytes
    std::vector<quint64> lastDrawn_; // per page, 0 for none
};

} // namespace quillstone
