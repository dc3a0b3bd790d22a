#pragma once

#include "index/NormalizedBBox.h"
#include "viewer/ForensicJumpTarget.h"
#include "viewer/ForensicPageColumn.h"
#include "viewer/ForensicPageImageCache.h"
#include "viewer/ForensicSubpixelOverlay.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace quillstone {

class ForensicPageRenderer;
class PdfDocument;

// The read-only PDF stage: every page of the cited file in one vertical
// column, the cited lines marked in amber. Only pages in sight are drawn,
// off the main thread, into a bounded cache.
//
// The viewer panel calls refresh() with the current target, zoom factor,
// stage colour and latency callback each time it rebuilds:
//   view->refresh(vm.activeJumpTarget, vm.zoomFactor, palette.viewerStageBg(),
//                 [vm](double ms) { vm->setJumpLatencyMs(ms); });
// A target with a new jumpToken jumps; the same token does nothing more.
// Jumps and page changes hold background OCR (ViewerHoldCoordinator).
class ForensicPDFView : public QAbstractScrollArea {
    Q_OBJECT

public:
    using LatencyCallback = std::function<void(double milliseconds)>;

    static constexpr double minimumZoom = 0.5;
    static constexpr double maximumZoom = 2.5;
    static constexpr double pageMargin = ForensicPageColumn::margin; // around the column and between pages
    static constexpr double jumpHoldGrace = 0.22;
    static constexpr double jumpReleaseGrace = 0.15;
    static constexpr int jumpReleaseDelayMs = 120;
    static constexpr double pageChangeHold = 0.25;
    static constexpr int pulseMs = 280;

    explicit ForensicPDFView(QWidget* parent = nullptr);
    // Ends every hold this view still has open.
    ~ForensicPDFView() override;

    // One refresh, in order: stage colour, callback, zoom, then jump to the
    // target or, without one, clear the highlights.
    void refresh(const std::optional<ForensicJumpTarget>& target, double zoomFactor, const QColor& stageBackground,
                 LatencyCallback onJumpLatency);

    void setTarget(const std::optional<ForensicJumpTarget>& target);
    void setStageBackground(const QColor& colour);
    QColor stageBackground() const { return stageBackground_; }
    // Receives each jump's latency in milliseconds, queued on the main thread.
    void setJumpLatencyCallback(LatencyCallback callback);

    // 1.0 (within 0.01), or a value that is not finite, fits the page width;
    // anything else is a fixed scale limited to 0.5...2.5.
    void applyZoom(double zoom);
    void jump(const ForensicJumpTarget& target);
    void clearAllHighlights();

    bool hasDocument() const;
    QString loadedFilePath() const { return loadedFilePath_; }
    int pageCount() const;
    int currentPageIndex() const { return currentPageIndex_; } // -1 without a document
    int activePageIndex() const { return activePageIndex_; }   // -1 without highlights
    const std::vector<NormalizedBBox>& activeLineBBoxes() const { return activeLineBBoxes_; }
    bool prefersAutoScale() const { return prefersAutoScale_; }
    double scaleFactor() const { return column_.scale(); }
    // Where a page lies in the viewport's coordinates (empty when unknown).
    QRectF pageRect(int pageIndex) const;
    // The highlight rectangles as drawn, in the viewport's coordinates.
    std::vector<QRectF> highlightRects() const;
    bool isPageDrawn(int pageIndex) const;
    // A page refused as too costly to draw: shown as a page that cannot be
    // shown, never handed to the renderer.
    bool isPageRefused(int pageIndex) const;
    double pulseOpacity() const { return pulseOpacity_; }

    // The rules, open for tests.
    static std::optional<double> fixedZoom(double zoom); // none: fit the width
    static int clampedPageIndex(std::int64_t pageNumber, int pageCount);
    static double roundedLatency(double elapsedMilliseconds);

Q_SIGNALS:
    void currentPageChanged(int pageIndex);
    void pageCountChanged(int pageCount);
    void jumpLatencyMeasured(double milliseconds);
    void pageDrawn(int pageIndex);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    bool openDocument(const QString& path, const std::optional<QString>& vaultRoot);
    void dropDocument();
    void applyAutoFit();
    void setScale(double scale);
    // Lays the stage out again; the anchor, if any, is put back at its top.
    void relayout(const std::optional<ForensicPageColumn::Anchor>& anchor);
    ForensicPageColumn::Anchor anchorAtTop() const;
    QSize pagePixels(int pageIndex) const;
    // Indexes of the pages that overlap the viewport, top to bottom.
    std::vector<int> visiblePages() const;
    void requestVisiblePages();
    void requestVisiblePagesNow();
    void updateCurrentPage();
    void scrollToDestination(int pageIndex, const std::vector<NormalizedBBox>& boxes);
    void triggerPulse();
    void beginHold();
    void endHold();
    void scheduleHoldEnd();

    std::unique_ptr<PdfDocument> document_;
    ForensicPageColumn column_;
    QString loadedFilePath_;
    std::optional<QString> loadedVaultRoot_;
    std::optional<QUuid> lastJumpToken_;
    LatencyCallback onJumpLatency_;
    QColor stageBackground_;

    bool prefersAutoScale_ = true;
    double lastKnownWidth_ = 0;
    int currentPageIndex_ = -1;

    int activePageIndex_ = -1;
    std::vector<NormalizedBBox> activeLineBBoxes_;
    ForensicSubpixelOverlay overlay_;
    QVariantAnimation* pulse_ = nullptr;
    double pulseOpacity_ = 1.0;

    ForensicPageRenderer* renderer_ = nullptr;
    ForensicPageImageCache cache_;
    std::vector<bool> refused_; // per page

    bool requestScheduled_ = false;
    int openHolds_ = 0; // begun and not yet ended
};

} // namespace quillstone
