#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace quillstone {

class OriginalFile;

// Draws pages off the main thread. Each worker thread opens its own
// PdfDocument over the one original the view opened (poppler documents are
// never shared between threads) and keeps it for the next page of the same
// file. Results arrive through
// pageRendered() on the owner's thread.
class ForensicPageRenderer : public QObject {
    Q_OBJECT

public:
    explicit ForensicPageRenderer(QObject* parent = nullptr);
    // Waits for the page being drawn, if any; queued requests are dropped.
    ~ForensicPageRenderer() override;

    // A new document (or none): requests of earlier documents are dropped
    // and their late results are never reported.
    void setDocument(std::shared_ptr<const OriginalFile> original);
    // Asks for a page at this pixel size, once while it is pending.
    void request(int pageIndex, QSize pixels);
    bool isPending(int pageIndex, QSize pixels) const;
    // Drops every request that has not started yet.
    void dropQueued();

Q_SIGNALS:
    void pageRendered(int pageIndex, QImage image);

private:
    using Key = std::pair<int, std::pair<int, int>>;
    struct Pending {
        std::shared_ptr<std::atomic<bool>> started;
    };

    void finished(std::uint64_t generation, int pageIndex, QSize pixels, const QImage& image);

    QThreadPool pool_;
    std::shared_ptr<const OriginalFile> original_;
    std::shared_ptr<std::atomic<std::uint64_t>> generation_;
    std::map<Key, Pending> pending_;
};

} // namespace quillstone
