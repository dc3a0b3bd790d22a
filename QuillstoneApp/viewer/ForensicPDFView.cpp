#include "viewer/ForensicPDFView.h"

#include "index/ForensicLineHighlightResolver.h"
#include "platform/OriginalFile.h"
#include "platform/PdfDocument.h"
#include "platform/PdfPage.h"
#include "reading/ViewerHoldCoordinator.h"
#include "viewer/ForensicPageRenderer.h"

#include <QEasingCurve>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace quillstone {

namespace {

// Keeps every page image well under the cache's budget.
constexpr int maximumPixelSide = 6144;
constexpr int cacheKilobytes = 192 * 1024;

quint64 cacheKey(int pageIndex, QSize pixels)
{
    return (quint64(quint32(pageIndex)) << 32) | (quint64(pixels.width() & 0xFFFF) << 16)
        | quint64(pixels.height() & 0xFFFF);
}

} // namespace

ForensicPDFView::ForensicPDFView(QWidget* parent)
    : QAbstractScrollArea(parent), stageBackground_(QColor::fromRgbF(0.024f, 0.027f, 0.039f))
{
    setObjectName(QStringLiteral("ForensicPDFView"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Always room for the vertical bar: fitting the width never makes the bar
    // come and go (which would refit again).
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    cache_.setMaxCost(cacheKilobytes);

    renderer_ = new ForensicPageRenderer(this);
    connect(renderer_, &ForensicPageRenderer::pageRendered, this, [this](int pageIndex, const QImage& image) {
        if (pageIndex < 0 || pageIndex >= int(pages_.size())) {
            return;
        }
        const quint64 key = cacheKey(pageIndex, image.size());
        cache_.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
        lastDrawnKey_[std::size_t(pageIndex)] = key;
        viewport()->update();
        Q_EMIT pageDrawn(pageIndex);
    });

    pulse_ = new QVariantAnimation(this);
    pulse_->setStartValue(0.35);
    pulse_->setEndValue(1.0);
    pulse_->setDuration(pulseMs);
    pulse_->setEasingCurve(QEasingCurve::OutQuad);
    connect(pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        pulseOpacity_ = value.toDouble();
        viewport()->update();
    });
    connect(pulse_, &QVariantAnimation::finished, this, [this] {
        pulseOpacity_ = 1.0;
        viewport()->update();
    });
}

ForensicPDFView::~ForensicPDFView()
{
    // The pending 120 ms ends die with this object: end those holds now.
    while (openHolds_ > 0) {
        endHold();
    }
    delete renderer_; // waits for a page being drawn before the rest goes
    renderer_ = nullptr;
}

// ---------------------------------------------------------------- rules

std::optional<double> ForensicPDFView::fixedZoom(double zoom)
{
    if (!std::isfinite(zoom) || std::fabs(zoom - 1.0) < 0.01) {
        return std::nullopt;
    }
    return std::clamp(zoom, minimumZoom, maximumZoom);
}

int ForensicPDFView::clampedPageIndex(std::int64_t pageNumber, int pageCount)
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
    return int(pageNumber - 1);
}

double ForensicPDFView::roundedLatency(double elapsedMilliseconds)
{
    const double elapsed = std::isfinite(elapsedMilliseconds) ? std::max(elapsedMilliseconds, 0.8) : 0.8;
    return std::round(elapsed * 10.0) / 10.0;
}

// ---------------------------------------------------------------- refresh

void ForensicPDFView::refresh(const std::optional<ForensicJumpTarget>& target, double zoomFactor,
                              const QColor& stageBackground, LatencyCallback onJumpLatency)
{
    setStageBackground(stageBackground);
    setJumpLatencyCallback(std::move(onJumpLatency));
    applyZoom(zoomFactor);
    setTarget(target);
}

void ForensicPDFView::setTarget(const std::optional<ForensicJumpTarget>& target)
{
    if (target) {
        jump(*target);
    } else {
        clearAllHighlights();
    }
}

void ForensicPDFView::setStageBackground(const QColor& colour)
{
    if (colour != stageBackground_) {
        stageBackground_ = colour;
        viewport()->update();
    }
}

void ForensicPDFView::setJumpLatencyCallback(LatencyCallback callback)
{
    onJumpLatency_ = std::move(callback);
}

// ---------------------------------------------------------------- holds

void ForensicPDFView::beginHold()
{
    ViewerHoldCoordinator::shared().beginInteraction(jumpHoldGrace);
    ++openHolds_;
}

void ForensicPDFView::endHold()
{
    if (openHolds_ <= 0) {
        return;
    }
    --openHolds_;
    ViewerHoldCoordinator::shared().endInteraction(jumpReleaseGrace);
}

void ForensicPDFView::scheduleHoldEnd()
{
    QTimer::singleShot(jumpReleaseDelayMs, this, [this] { endHold(); });
}

// ---------------------------------------------------------------- document

bool ForensicPDFView::hasDocument() const
{
    return document_ != nullptr;
}

int ForensicPDFView::pageCount() const
{
    return int(pages_.size());
}

bool ForensicPDFView::openDocument(const QString& path, const std::optional<QString>& vaultRoot)
{
    // The original is opened once, as a regular file, and beneath its vault's
    // folder when that is known (a link leading out is refused); the page
    // and every render worker then read that same file.
    std::shared_ptr<const OriginalFile> original;
    try {
        const std::filesystem::path file(path.toStdString());
        original = std::make_shared<const OriginalFile>(
            vaultRoot ? OriginalFile::openBeneath(std::filesystem::path(vaultRoot->toStdString()), file)
                      : OriginalFile::open(file));
    } catch (const std::exception&) {
        return false;
    }
    std::unique_ptr<PdfDocument> document = PdfDocument::open(*original);
    if (!document) {
        return false;
    }
    const int previousCount = pageCount();
    document_ = std::move(document);
    loadedFilePath_ = path;
    loadedVaultRoot_ = vaultRoot;
    pages_.clear();
    const int count = std::max(0, document_->pageCount());
    pages_.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        PageSlot slot;
        if (const std::unique_ptr<PdfPage> page = document_->page(i)) {
            slot.geometry = page->geometry();
        }
        slot.shownWidth = std::max(1.0, slot.geometry.shownMediaWidth());
        slot.shownHeight = std::max(1.0, slot.geometry.shownMediaHeight());
        pages_.push_back(slot);
    }
    cache_.clear();
    lastDrawnKey_.assign(pages_.size(), 0);
    renderer_->setDocument(std::move(original));
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    relayout(std::nullopt);
    if (pageCount() != previousCount) {
        Q_EMIT pageCountChanged(pageCount());
    }
    return true;
}

void ForensicPDFView::dropDocument()
{
    const bool had = document_ != nullptr || !pages_.empty();
    document_.reset();
    pages_.clear();
    loadedFilePath_.clear();
    loadedVaultRoot_.reset();
    cache_.clear();
    lastDrawnKey_.clear();
    renderer_->setDocument(nullptr);
    clearAllHighlights();
    relayout(std::nullopt);
    if (had) {
        Q_EMIT pageCountChanged(0);
    }
    viewport()->update();
}

// ---------------------------------------------------------------- zoom and layout

double ForensicPDFView::fitScale() const
{
    double widest = 0;
    for (const PageSlot& slot : pages_) {
        widest = std::max(widest, slot.shownWidth);
    }
    if (!(widest > 0)) {
        return 0;
    }
    return (viewport()->width() - 2 * pageMargin) / widest;
}

void ForensicPDFView::applyAutoFit()
{
    if (!prefersAutoScale_ || !document_) {
        return;
    }
    if (viewport()->width() > 80) {
        const double s = fitScale();
        if (s > 0.25) {
            setScale(s);
        }
    }
}

void ForensicPDFView::applyZoom(double zoom)
{
    const std::optional<double> fixed = fixedZoom(zoom);
    if (!fixed) {
        prefersAutoScale_ = true;
        applyAutoFit();
        return;
    }
    prefersAutoScale_ = false;
    setScale(*fixed);
}

void ForensicPDFView::setScale(double scale)
{
    if (scale == scale_) {
        return;
    }
    // Where the stage's top is on its page is taken before the tops move.
    const Anchor anchor = anchorAt(verticalScrollBar()->value());
    scale_ = scale;
    relayout(anchor);
}

QRectF ForensicPDFView::pageContentRect(int pageIndex) const
{
    if (pageIndex < 0 || pageIndex >= int(pages_.size())) {
        return {};
    }
    double widest = 0;
    for (const PageSlot& slot : pages_) {
        widest = std::max(widest, slot.shownWidth);
    }
    const PageSlot& slot = pages_[std::size_t(pageIndex)];
    const double w = slot.shownWidth * scale_;
    const double x = pageMargin + (widest * scale_ - w) / 2;
    return {x, slot.top, w, slot.shownHeight * scale_};
}

QRectF ForensicPDFView::pageRect(int pageIndex) const
{
    const QRectF content = pageContentRect(pageIndex);
    if (content.isEmpty()) {
        return {};
    }
    double widest = 0;
    for (const PageSlot& slot : pages_) {
        widest = std::max(widest, slot.shownWidth);
    }
    const double contentWidth = widest * scale_ + 2 * pageMargin;
    // A column narrower than the stage sits in its middle.
    const double dx = contentWidth < viewport()->width() ? (viewport()->width() - contentWidth) / 2
                                                          : -double(horizontalScrollBar()->value());
    return content.translated(dx, -double(verticalScrollBar()->value()));
}

ForensicPDFView::Anchor ForensicPDFView::anchorAt(double top) const
{
    Anchor anchor;
    for (int i = 0; i < int(pages_.size()); ++i) {
        const PageSlot& slot = pages_[std::size_t(i)];
        if (slot.top + slot.shownHeight * scale_ + pageMargin > top || i + 1 == int(pages_.size())) {
            anchor.pageIndex = i;
            anchor.fraction = (top - slot.top) / std::max(1.0, slot.shownHeight * scale_);
            break;
        }
    }
    return anchor;
}

void ForensicPDFView::relayout(const std::optional<Anchor>& anchor)
{
    // The page tops at the current scale.
    double y = pageMargin;
    double widest = 0;
    for (PageSlot& slot : pages_) {
        slot.top = y;
        y += slot.shownHeight * scale_ + pageMargin;
        widest = std::max(widest, slot.shownWidth);
    }
    const double contentHeight = pages_.empty() ? 0 : y;
    const double contentWidth = pages_.empty() ? 0 : widest * scale_ + 2 * pageMargin;
    const QSize view = viewport()->size();
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(contentHeight)) - view.height()));
    verticalScrollBar()->setPageStep(std::max(1, view.height()));
    verticalScrollBar()->setSingleStep(24);
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(contentWidth)) - view.width()));
    horizontalScrollBar()->setPageStep(std::max(1, view.width()));
    horizontalScrollBar()->setSingleStep(24);
    // Keep the page at the top of the stage where it was (same fraction).
    if (anchor && anchor->pageIndex >= 0 && anchor->pageIndex < int(pages_.size())) {
        const PageSlot& slot = pages_[std::size_t(anchor->pageIndex)];
        verticalScrollBar()->setValue(int(std::lround(slot.top + anchor->fraction * slot.shownHeight * scale_)));
    }
    viewport()->update();
    requestVisiblePages();
    updateCurrentPage();
}

QSize ForensicPDFView::pagePixels(int pageIndex) const
{
    const QRectF r = pageContentRect(pageIndex);
    if (r.isEmpty()) {
        return {};
    }
    const double dpr = std::max(1.0, devicePixelRatioF());
    double w = r.width() * dpr;
    double h = r.height() * dpr;
    const double longest = std::max(w, h);
    if (longest > maximumPixelSide) {
        w *= maximumPixelSide / longest;
        h *= maximumPixelSide / longest;
    }
    return {std::max(1, int(std::lround(w))), std::max(1, int(std::lround(h)))};
}

bool ForensicPDFView::isPageDrawn(int pageIndex) const
{
    return pageIndex >= 0 && pageIndex < int(pages_.size()) && cache_.contains(cacheKey(pageIndex, pagePixels(pageIndex)));
}

void ForensicPDFView::requestVisiblePages()
{
    // Once per turn of the event loop: a jump opens, fits and scrolls in one
    // go, and only the pages in sight at the end are worth drawing.
    if (requestScheduled_) {
        return;
    }
    requestScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        requestScheduled_ = false;
        requestVisiblePagesNow();
    });
}

std::vector<int> ForensicPDFView::visiblePages() const
{
    std::vector<int> visible;
    const QRectF view(QPointF(0, 0), QSizeF(viewport()->size()));
    for (int i = 0; i < int(pages_.size()); ++i) {
        const QRectF r = pageRect(i);
        if (r.bottom() < view.top()) {
            continue;
        }
        if (r.top() > view.bottom()) {
            break;
        }
        visible.push_back(i);
    }
    return visible;
}

void ForensicPDFView::requestVisiblePagesNow()
{
    if (!document_ || !isVisible()) {
        return;
    }
    renderer_->dropQueued();
    for (const int i : visiblePages()) {
        const QSize pixels = pagePixels(i);
        if (!cache_.contains(cacheKey(i, pixels))) {
            renderer_->request(i, pixels);
        }
    }
}

void ForensicPDFView::updateCurrentPage()
{
    int index = -1;
    if (!pages_.empty()) {
        const double middle = verticalScrollBar()->value() + viewport()->height() / 2.0;
        index = 0;
        for (int i = 0; i < int(pages_.size()); ++i) {
            if (pages_[std::size_t(i)].top - pageMargin / 2 <= middle) {
                index = i;
            } else {
                break;
            }
        }
    }
    if (index == currentPageIndex_) {
        return;
    }
    currentPageIndex_ = index;
    if (index >= 0) {
        // Paging through the document holds background OCR for a moment.
        ViewerHoldCoordinator::shared().pulseScrollHold(pageChangeHold);
    }
    Q_EMIT currentPageChanged(index);
}

// ---------------------------------------------------------------- jump

void ForensicPDFView::jump(const ForensicJumpTarget& target)
{
    if (lastJumpToken_ && *lastJumpToken_ == target.jumpToken) {
        return;
    }
    lastJumpToken_ = target.jumpToken;
    const auto start = std::chrono::steady_clock::now();
    beginHold();

    if (!document_ || loadedFilePath_ != target.filePath || loadedVaultRoot_ != target.vaultRoot) {
        clearAllHighlights();
        if (!openDocument(target.filePath, target.vaultRoot)) {
            // Never the new clause's boxes on the previous file: the stage
            // goes empty and the jump reports nothing.
            dropDocument();
            endHold();
            return;
        }
        if (prefersAutoScale_) {
            applyAutoFit();
            QTimer::singleShot(0, this, [this] { applyAutoFit(); });
        }
    }

    if (!document_ || pages_.empty()) {
        endHold();
        return;
    }

    clearAllHighlights();
    const int index = clampedPageIndex(target.pageNumber, pageCount());
    activePageIndex_ = index;

    if (const std::unique_ptr<PdfPage> page = document_->page(index)) {
        applyAutoFit();
        std::vector<NormalizedBBox> boxes;
        const std::string citation = target.citationText.toStdString();
        if (!citation.empty()) {
            boxes = ForensicLineHighlightResolver::resolveLineBBoxes(*page, citation, {}, {}, std::nullopt);
        }
        if (boxes.empty()) {
            boxes = target.lineBBoxes;
        }
        if (boxes.empty()) {
            boxes = {target.bbox};
        }
        activeLineBBoxes_ = boxes;
        overlay_.setTarget(page->geometry(), boxes);
        scrollToDestination(index, boxes);
        triggerPulse();
    }

    const double elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double latency = roundedLatency(elapsed);
    const LatencyCallback callback = onJumpLatency_;
    QMetaObject::invokeMethod(
        this,
        [this, callback, latency] {
            if (callback) {
                callback(latency);
            }
            Q_EMIT jumpLatencyMeasured(latency);
        },
        Qt::QueuedConnection);

    scheduleHoldEnd();
    viewport()->update();
}

void ForensicPDFView::scrollToDestination(int pageIndex, const std::vector<NormalizedBBox>& boxes)
{
    const QRectF content = pageContentRect(pageIndex);
    if (content.isEmpty() || boxes.empty()) {
        return;
    }
    const PageGeometry& geometry = pages_[std::size_t(pageIndex)].geometry;
    const PdfRect r = geometry.userToRaster(boxes.front().pdfRect(geometry.mediaBox().standardized()),
                                            content.width(), content.height())
                          .standardized();
    // 28 points left of the line and 96 above it, not past the page's edge.
    const double x = std::max(0.0, r.x - 28 * scale_);
    const double y = std::max(0.0, r.y - 96 * scale_);
    verticalScrollBar()->setValue(int(std::lround(content.y() + y)));
    horizontalScrollBar()->setValue(int(std::lround(content.x() + x - pageMargin)));
    updateCurrentPage();
}

void ForensicPDFView::clearAllHighlights()
{
    activePageIndex_ = -1;
    activeLineBBoxes_.clear();
    overlay_.clearHighlights();
    pulse_->stop();
    pulseOpacity_ = 1.0;
    viewport()->update();
}

void ForensicPDFView::triggerPulse()
{
    pulse_->stop();
    pulseOpacity_ = 0.35;
    pulse_->start();
}

std::vector<QRectF> ForensicPDFView::highlightRects() const
{
    if (activePageIndex_ < 0) {
        return {};
    }
    return overlay_.paintedRects(pageRect(activePageIndex_), scale_);
}

// ---------------------------------------------------------------- events

void ForensicPDFView::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    p.fillRect(event->rect(), stageBackground_);
    if (!document_) {
        return;
    }
    for (const int i : visiblePages()) {
        const QRectF r = pageRect(i);
        // A soft edge so the page stands off a light stage.
        p.fillRect(r.adjusted(-1, -1, 1, 1), QColor(0, 0, 0, 36));
        p.fillRect(r, Qt::white);
        const QSize pixels = pagePixels(i);
        const QImage* image = cache_.object(cacheKey(i, pixels));
        if (image == nullptr && !renderer_->isPending(i, pixels)) {
            // Evicted, or the screen's pixel ratio changed: draw it again.
            requestVisiblePages();
        }
        if (image == nullptr && lastDrawnKey_[std::size_t(i)] != 0) {
            image = cache_.object(lastDrawnKey_[std::size_t(i)]);
        }
        if (image != nullptr) {
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(r, *image);
            p.restore();
        }
        if (i == activePageIndex_) {
            overlay_.paint(p, r, scale_, pulseOpacity_);
        }
    }
}

void ForensicPDFView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const double w = viewport()->width();
    if (prefersAutoScale_ && w > 80 && std::fabs(w - lastKnownWidth_) > 2) {
        lastKnownWidth_ = w;
        applyAutoFit();
    }
    relayout(anchorAt(verticalScrollBar()->value()));
}

void ForensicPDFView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    requestVisiblePages();
}

void ForensicPDFView::scrollContentsBy(int, int)
{
    viewport()->update();
    requestVisiblePages();
    updateCurrentPage();
}

} // namespace quillstone
