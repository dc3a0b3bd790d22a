/*
 * Shows a PDF as one scrolling column of page images and moves to a cited clause on request. A
 * jump opens the file when needed, finds the line boxes, gives them to the overlay and scrolls to
 * the first. Changes of scale or size go through relayout(), which sets the scroll bars and asks
 * for the pages in sight. The renderer answers later through a signal, its images go into cache_,
 * and paintEvent() draws from there. Positions come from column_ at the current scale combined
 * with the scroll bars, so both must be up to date before a rectangle is read.
 */
#include "viewer/ForensicPDFView.h"

#include "index/ForensicLineHighlightResolver.h"
#include "platform/OriginalFile.h"
#include "platform/PdfDocument.h"
#include "platform/PdfPage.h"
#include "reading/ViewerHoldCoordinator.h"
#include "theme/UiText.h"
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

    renderer_ = new ForensicPageRenderer(this);
    connect(renderer_, &ForensicPageRenderer::pageRendered, this, [this](int pageIndex, const QImage& image) {
        // The cache is sized for the current document, so an image for an index outside it is
        // dropped.
        if (pageIndex < 0 || pageIndex >= pageCount()) {
            return;
        }
        cache_.insert(pageIndex, image);
        viewport()->update();
        Q_EMIT pageDrawn(pageIndex);
    });

    // The highlight fades in from 0.35 to full opacity; each step only stores the value and
    // repaints, and paintEvent() passes it to the overlay.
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
    // The finite test is needed because a NaN would pass through clamp unchanged. 1.004 gives no
    // value, 1.02 stays as it is, 0.3 becomes 0.5 and 9 becomes 2.5.
    if (!std::isfinite(zoom) || std::fabs(zoom - 1.0) < 0.01) {
        return std::nullopt;
    }
    return std::clamp(zoom, minimumZoom, maximumZoom);
}

int ForensicPDFView::clampedPageIndex(std::int64_t pageNumber, int pageCount)
{
    return ForensicPageColumn::clampedPageIndex(pageNumber, pageCount);
}

double ForensicPDFView::roundedLatency(double elapsedMilliseconds)
{
    // Negative, tiny and non-finite times all report 0.8. Otherwise one decimal is kept: 12.34
    // becomes 123.4, rounds to 123 and returns 12.3.
    const double elapsed = std::isfinite(elapsedMilliseconds) ? std::max(elapsedMilliseconds, 0.8) : 0.8;
    return std::round(elapsed * 10.0) / 10.0;
}

// ---------------------------------------------------------------- refresh

void ForensicPDFView::refresh(const std::optional<ForensicJumpTarget>& target, double zoomFactor,
                              const QColor& stageBackground, LatencyCallback onJumpLatency)
{
    setStageBackground(stageBackground);
    setJumpLatencyCallback(std::move(onJumpLatency));
    // The zoom goes before the target because a jump computes its scroll position at the current
    // scale. The callback is already in place because the jump takes a copy of it.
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
    // Counts the holds this view still owes: each beginHold() needs one endHold(), either at once
    // when a jump fails or through scheduleHoldEnd().
    ++openHolds_;
}

void ForensicPDFView::endHold()
{
    // Keeps the coordinator from receiving more ends than this view began.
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
    return column_.pageCount();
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
    // The new document is opened into a local first, so a failure up to here leaves the current
    // document and its layout untouched; jump() decides what to do with them.
    std::unique_ptr<PdfDocument> document = PdfDocument::open(*original);
    if (!document) {
        return false;
    }
    const int previousCount = pageCount();
    document_ = std::move(document);
    loadedFilePath_ = path;
    loadedVaultRoot_ = vaultRoot;
    const int count = std::max(0, document_->pageCount());
    // Both lists get one entry per page before any page is read, so a page that cannot be loaded
    // keeps its place and the later indexes do not shift.
    std::vector<PageGeometry> pages(static_cast<std::size_t>(count));
    refused_.assign(static_cast<std::size_t>(count), false);
    for (int i = 0; i < count; ++i) {
        if (const std::unique_ptr<PdfPage> page = document_->page(i)) {
            pages[std::size_t(i)] = page->geometry();
            refused_[std::size_t(i)] = !page->isReadable();
        }
    }
    column_.setPages(pages);
    cache_.reset(count);
    renderer_->setDocument(std::move(original));
    // Without an anchor relayout() does not choose a scroll position, so a new document is sent to
    // its top here. Zero is valid even under the old ranges, which also start at 0.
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
    // Noted before the reset below, so that dropping an already empty stage emits no page count
    // signal.
    const bool had = document_ != nullptr || column_.pageCount() > 0;
    document_.reset();
    column_.clear();
    loadedFilePath_.clear();
    loadedVaultRoot_.reset();
    cache_.reset(0);
    refused_.clear();
    renderer_->setDocument(nullptr);
    clearAllHighlights();
    relayout(std::nullopt);
    if (had) {
        Q_EMIT pageCountChanged(0);
    }
    viewport()->update();
}

// ---------------------------------------------------------------- zoom and layout

void ForensicPDFView::applyAutoFit()
{
    if (!prefersAutoScale_ || !document_) {
        return;
    }
    // A viewport of 80 or less, or a fit of 0.25 or less, is passed over and the previous scale
    // stays; a later resize can fit again.
    if (viewport()->width() > 80) {
        const double s = column_.fitScale(viewport()->width());
        if (s > 0.25) {
            setScale(s);
        }
    }
}

void ForensicPDFView::applyZoom(double zoom)
{
    const std::optional<double> fixed = fixedZoom(zoom);
    // No fixed value means fit mode, which is remembered so that later resizes and newly opened
    // files are fitted too. A fixed zoom switches that off.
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
    if (scale == column_.scale()) {
        return;
    }
    // Where the stage's top is on its page is taken before the tops move.
    const ForensicPageColumn::Anchor anchor = anchorAtTop();
    column_.setScale(scale);
    relayout(anchor);
}

QRectF ForensicPDFView::pageRect(int pageIndex) const
{
    const QRectF inColumn = column_.pageRect(pageIndex);
    if (inColumn.isEmpty()) {
        return {};
    }
    // column_ knows nothing of scrolling: its rectangle is moved by the origin that follows from
    // the viewport's width and both scroll bars.
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    return inColumn.translated(column_.origin(viewport()->width(), scroll));
}

ForensicPageColumn::Anchor ForensicPDFView::anchorAtTop() const
{
    return column_.anchorAt(verticalScrollBar()->value());
}

void ForensicPDFView::relayout(const std::optional<ForensicPageColumn::Anchor>& anchor)
{
    const QSizeF content = column_.size();
    const QSize view = viewport()->size();
    // The range is the part of the content that does not fit: 1000.3 high in a view of 600 gives
    // 1001 - 600 = 401. Content smaller than the view gives 0, hence no scrolling.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(content.height())) - view.height()));
    verticalScrollBar()->setPageStep(std::max(1, view.height()));
    verticalScrollBar()->setSingleStep(24);
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(content.width())) - view.width()));
    horizontalScrollBar()->setPageStep(std::max(1, view.width()));
    horizontalScrollBar()->setSingleStep(24);
    // The anchor is put back only after the new range is set, because a scroll bar limits its
    // value to its range and the old one could cut the position short.
    if (anchor) {
        if (const std::optional<double> top = column_.offsetOf(*anchor)) {
            verticalScrollBar()->setValue(int(std::lround(*top)));
        }
    }
    viewport()->update();
    requestVisiblePages();
    updateCurrentPage();
}

QSize ForensicPDFView::pagePixels(int pageIndex) const
{
    const QRectF r = column_.pageRect(pageIndex);
    if (r.isEmpty()) {
        return {};
    }
    // This size goes with the page index in every cache lookup and render request. It depends on
    // the scale and the screen's pixel ratio, so a change of either asks for a different image.
    return ForensicPageImageCache::pixelsFor(r.size(), devicePixelRatioF());
}

bool ForensicPDFView::isPageDrawn(int pageIndex) const
{
    return pageIndex >= 0 && pageIndex < pageCount() && cache_.contains(pageIndex, pagePixels(pageIndex));
}

bool ForensicPDFView::isPageRefused(int pageIndex) const
{
    return pageIndex >= 0 && std::size_t(pageIndex) < refused_.size() && refused_[std::size_t(pageIndex)];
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
        // Cleared before the work starts, so a request made from then on schedules a new turn.
        requestScheduled_ = false;
        requestVisiblePagesNow();
    });
}

std::vector<int> ForensicPDFView::visiblePages() const
{
    return column_.pagesWithin(verticalScrollBar()->value(), viewport()->height());
}

void ForensicPDFView::requestVisiblePagesNow()
{
    // A hidden view asks for nothing; showEvent() makes up for it.
    if (!document_ || !isVisible()) {
        return;
    }
    // Requests still waiting from an earlier scroll position or scale are dropped first, so pages
    // now in sight need not queue behind them.
    renderer_->dropQueued();
    for (const int i : visiblePages()) {
        const QSize pixels = pagePixels(i);
        if (!cache_.contains(i, pixels) && !isPageRefused(i)) {
            renderer_->request(i, pixels);
        }
    }
}

void ForensicPDFView::updateCurrentPage()
{
    // The current page is taken at the middle of the viewport: scrolled to 900 with a height of
    // 600, it is the page at 1200.
    const int index = column_.pageAt(verticalScrollBar()->value() + viewport()->height() / 2.0);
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
    // Stored before the file is opened, so a failed jump counts as done too: trying again takes a
    // new token.
    lastJumpToken_ = target.jumpToken;
    const auto start = std::chrono::steady_clock::now();
    beginHold();

    // The root is compared as well as the path, because it decides how the file may be opened: the
    // same path under another root is opened anew.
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
            // Fitted a second time on the next turn of the event loop, when pending layout may
            // have given the viewport another width.
            QTimer::singleShot(0, this, [this] { applyAutoFit(); });
        }
    }

    // A document that opened but has no pages offers nowhere to go; the hold is ended here because
    // scheduleHoldEnd() is not reached.
    if (!document_ || pageCount() == 0) {
        endHold();
        return;
    }

    clearAllHighlights();
    const int index = clampedPageIndex(target.pageNumber, pageCount());
    activePageIndex_ = index;

    if (const std::unique_ptr<PdfPage> page = document_->page(index)) {
        // Has to come before scrollToDestination(), since a later change of scale would move the
        // destination.
        applyAutoFit();
        std::vector<NormalizedBBox> boxes;
        const std::string citation = target.citationText.toStdString();
        if (!citation.empty()) {
            // Boxes come from the first source that has some: lines found on the page from the
            // citation text, then the target's own line boxes, then the single clause box. The
            // list is therefore never empty below.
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

    // Covers opening, finding the lines and scrolling. The page image is drawn later by the
    // renderer and is not part of the time.
    const double elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double latency = roundedLatency(elapsed);
    const LatencyCallback callback = onJumpLatency_;
    // Queued so that the callback runs after jump() has returned and cannot re-enter it halfway.
    // It uses the callback copied above, even if another is set in the meantime.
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
    if (boxes.empty()) {
        return;
    }
    // The first box alone decides where to scroll; the others are only marked.
    const std::optional<QPointF> at = column_.destination(pageIndex, boxes.front());
    if (!at) {
        return;
    }
    verticalScrollBar()->setValue(int(std::lround(at->y())));
    horizontalScrollBar()->setValue(int(std::lround(at->x())));
    // A scroll bar whose value does not change reports nothing, so the current page is checked
    // here as well; an unchanged page emits no signal.
    updateCurrentPage();
}

void ForensicPDFView::clearAllHighlights()
{
    activePageIndex_ = -1;
    activeLineBBoxes_.clear();
    overlay_.clearHighlights();
    pulse_->stop();
    // Stopping the animation early does not emit finished, so full opacity is restored by hand.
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
    return overlay_.paintedRects(pageRect(activePageIndex_), column_.scale());
}

// ---------------------------------------------------------------- events

void ForensicPDFView::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    p.fillRect(event->rect(), stageBackground_);
    if (!document_) {
        return;
    }
    // Each page is painted from back to front: edge, white sheet, image, highlights. The sheet
    // shows alone until a first image exists.
    for (const int i : visiblePages()) {
        const QRectF r = pageRect(i);
        // A soft edge so the page stands off a light stage.
        p.fillRect(r.adjusted(-1, -1, 1, 1), QColor(0, 0, 0, 36));
        p.fillRect(r, Qt::white);
        if (isPageRefused(i)) {
            // Said on the page itself, in the page's own grey.
            p.save();
            p.setPen(QColor(110, 114, 122));
            QFont font = p.font();
            // The notice scales with the page but stays at 9 pixels or more: 13 at scale 1.0,
            // while 6.5 at scale 0.5 rounds to 7 and becomes 9.
            font.setPixelSize(std::max(9, int(std::round(13 * column_.scale()))));
            p.setFont(font);
            const double inset = r.width() * 0.15;
            p.drawText(r.adjusted(inset, 16, -inset, -16), Qt::AlignCenter | Qt::TextWordWrap,
                       UiText::localized("Esta página no se puede mostrar.\nDibujarla costaría más de lo que "
                                         "se permite a una página.",
                                         "This page cannot be shown.\nDrawing it would cost more than a page "
                                         "is allowed."));
            p.restore();
            // Leaves out the image and the highlights, so no boxes are drawn over the notice.
            continue;
        }
        const QSize pixels = pagePixels(i);
        const QImage* image = cache_.find(i, pixels);
        if (image == nullptr && !renderer_->isPending(i, pixels)) {
            // Evicted, or the screen's pixel ratio changed: draw it again.
            requestVisiblePages();
        }
        if (image == nullptr) {
            // Until an image of the exact size arrives, the last one drawn is stretched into the
            // page's rectangle, so zooming shows a soft page instead of a blank one.
            image = cache_.lastDrawn(i);
        }
        if (image != nullptr) {
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(r, *image);
            p.restore();
        }
        if (i == activePageIndex_) {
            overlay_.paint(p, r, column_.scale(), pulseOpacity_);
        }
    }
}

void ForensicPDFView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const double w = viewport()->width();
    // The width is compared with the one stored at the last refit here, so small steps add up:
    // from 600, widths 601 and 602 keep the scale and 603 fits again.
    if (prefersAutoScale_ && w > 80 && std::fabs(w - lastKnownWidth_) > 2) {
        lastKnownWidth_ = w;
        applyAutoFit();
    }
    // Needed even when the scale stays, because the scroll ranges and the pages in sight depend on
    // the viewport's size.
    relayout(anchorAtTop());
}

void ForensicPDFView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    requestVisiblePages();
}

void ForensicPDFView::scrollContentsBy(int, int)
{
    // The distances are not used: paintEvent() works out every position from the scroll bars, so
    // the whole viewport is repainted.
    viewport()->update();
    requestVisiblePages();
    updateCurrentPage();
}

} // namespace quillstone
