#pragma once

#include "index/CitationHit.h"
#include "window/CoalescedRefresh.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace quillstone {

class ElidedLabel;
class FlowLayout;
class ForensicPDFView;
class VaultViewModel;

// The right column: header (document, badge, previous, page label, next,
// zoom), the stage with the forensic viewer or the empty state, and the
// footer with the two evidence actions.
class PanelRightViewerView : public QWidget {
    Q_OBJECT

public:
    explicit PanelRightViewerView(VaultViewModel& vm, QWidget* parent = nullptr);

    // "— / —" without a hit; "Pág. 3 de 12" / "Page 3 of 12" with one.
    static QString pageLabelText(const std::optional<CitationHit>& hit);
    // The zoom factor as a whole percentage, halves away from zero.
    static QString zoomText(double zoomFactor);
    // Whether the stage may show the viewer: a regular file at the path
    // (not a folder, device or missing file).
    static bool stageCanShow(const QString& filePath);

    void refresh();

    ElidedLabel* titleLabel() const { return title_; }
    QLabel* badgeLabel() const { return badge_; }
    QPushButton* previousButton() const { return previous_; }
    QLabel* pageLabel() const { return pageLabel_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* zoomButton() const { return zoom_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* exportButton() const { return export_; }
    // The viewer while the stage shows one, else null.
    ForensicPDFView* viewer() const { return viewer_; }
    QWidget* emptyState() const { return empty_; }
    QPushButton* emptyMountButton() const { return emptyMount_; }
    QPushButton* emptySampleButton() const { return emptySample_; }

public Q_SLOTS:
    void scheduleRefresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshStage();

    VaultViewModel& vm_;
    CoalescedRefresh refreshLater_{this, [this] { refresh(); }};

    QWidget* header_ = nullptr;
    ElidedLabel* title_ = nullptr;
    QLabel* badge_ = nullptr;
    QPushButton* previous_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* zoom_ = nullptr;
    QWidget* stage_ = nullptr;
    QStackedLayout* stageLayout_ = nullptr;
    ForensicPDFView* viewer_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* picture_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyBody_ = nullptr;
    QPushButton* emptyMount_ = nullptr;
    QPushButton* emptySample_ = nullptr;
    QWidget* footer_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* export_ = nullptr;
};

} // namespace quillstone
