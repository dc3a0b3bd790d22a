/*
 * Renders pages to RGB images on pool threads and hands them back through the owner's event loop.
 * request() notes a key in pending_ and queues a runnable, which draws the page and posts to
 * finished(), where the key is removed and the signal emitted. Workers never touch pending_, so it
 * needs no lock. Raising the generation number makes earlier requests stale, both before drawing
 * and on delivery.
 */
#include "viewer/ForensicPageRenderer.h"

#include "platform/OriginalFile.h"
#include "platform/PdfDocument.h"
#include "platform/PdfPage.h"

#include <QMetaObject>
#include <QRunnable>

#include <cstring>
#include <filesystem>

namespace quillstone {

namespace {

// One open document per worker thread, reopened when the file changes.
// Each reads the original the view opened (its descriptor), never the name.
struct ThreadDocument {
    std::shared_ptr<const OriginalFile> original;
    std::unique_ptr<PdfDocument> document;
};

// Every failure comes back as a null image, which finished() tells apart from a drawn page.
QImage drawPage(const std::shared_ptr<const OriginalFile>& original, int pageIndex, QSize pixels)
{
    thread_local ThreadDocument cached;
    // Compared by pointer, so a new OriginalFile for the same file also reopens. After a failed
    // open the document is null and the next call tries again.
    if (cached.original != original || !cached.document) {
        // The old document is closed before the original it was opened from is let go.
        cached.document.reset();
        cached.original = original;
        cached.document = PdfDocument::open(*original);
    }
    if (!cached.document) {
        return {};
    }
    const std::unique_ptr<PdfPage> page = cached.document->page(pageIndex);
    if (!page) {
        return {};
    }
    const auto raster = page->render(pixels.width(), pixels.height(), PdfPage::PixelFormat::rgb8);
    if (!raster) {
        return {};
    }
    QImage image(raster->width, raster->height, QImage::Format_RGB888);
    const std::size_t row = std::size_t(raster->width) * 3;
    for (int y = 0; y < raster->height; ++y) {
        // Copied row by row because QImage pads scan lines to 4 bytes while the raster is packed:
        // a width of 101 takes 303 bytes there and 304 here.
        std::memcpy(image.scanLine(y), raster->pixels.data() + row * std::size_t(y), row);
    }
    return image;
}

} // namespace

ForensicPageRenderer::ForensicPageRenderer(QObject* parent)
    : QObject(parent), generation_(std::make_shared<std::atomic<std::uint64_t>>(0))
{
    pool_.setMaxThreadCount(2);
    // A thread idle for ten seconds ends, and its open document goes with it.
    pool_.setExpiryTimeout(10000);
}

ForensicPageRenderer::~ForensicPageRenderer()
{
    // Raised first, so a runnable that has left the queue but not checked the number yet returns
    // without drawing.
    generation_->fetch_add(1);
    pool_.clear();
    // No worker may post to this object once it is gone.
    pool_.waitForDone();
}

void ForensicPageRenderer::setDocument(std::shared_ptr<const OriginalFile> original)
{
    // A late result carries the old number and is dropped before it can erase an equal key that
    // the new document has pending.
    generation_->fetch_add(1);
    pool_.clear();
    pending_.clear();
    original_ = std::move(original);
}

void ForensicPageRenderer::dropQueued()
{
    pool_.clear();
    for (auto it = pending_.begin(); it != pending_.end();) {
        // Started entries stay, since finished() removes them when their image arrives. Pages that
        // failed to draw have started too, so they remain blocked.
        if (!it->second.started->load()) {
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
}

bool ForensicPageRenderer::isPending(int pageIndex, QSize pixels) const
{
    return pending_.count(Key{pageIndex, {pixels.width(), pixels.height()}}) > 0;
}

void ForensicPageRenderer::request(int pageIndex, QSize pixels)
{
    if (!original_ || pixels.isEmpty()) {
        return;
    }
    const Key key{pageIndex, {pixels.width(), pixels.height()}};
    if (pending_.count(key) > 0) {
        return;
    }
    // Shared with the runnable, which may outlive the map entry when setDocument() clears the map.
    auto started = std::make_shared<std::atomic<bool>>(false);
    pending_[key] = Pending{started};
    const std::uint64_t generation = generation_->load();
    // The runnable gets copies of the members it needs, so a later setDocument() cannot change the
    // file under it.
    const std::shared_ptr<const OriginalFile> original = original_;
    auto currentGeneration = generation_;
    ForensicPageRenderer* self = this;
    pool_.start(QRunnable::create([=] {
        started->store(true);
        if (currentGeneration->load() != generation) {
            return;
        }
        const QImage image = drawPage(original, pageIndex, pixels);
        // The destructor waits for this runnable, so `self` is alive here.
        QMetaObject::invokeMethod(
            self, [self, generation, pageIndex, pixels, image] { self->finished(generation, pageIndex, pixels, image); },
            Qt::QueuedConnection);
    }));
}

void ForensicPageRenderer::finished(std::uint64_t generation, int pageIndex, QSize pixels, const QImage& image)
{
    if (generation != generation_->load()) {
        return;
    }
    if (image.isNull()) {
        return; // stays pending: a page that cannot be drawn is not asked again
    }
    // Erased before the signal, so a slot may request the same page and size again.
    pending_.erase(Key{pageIndex, {pixels.width(), pixels.height()}});
    Q_EMIT pageRendered(pageIndex, image);
}

} // namespace quillstone
