/*
 * Builds the panel's widgets once and from then on redraws them from the view model. The buttons
 * call the model directly; what the user sees changes when refresh() reads the model again, at
 * once or through scheduleRefresh(). refresh() sets texts, fonts, colours and enabled states, then
 * leaves the stage to refreshStage(), which swaps between the empty state and a PDF viewer that
 * exists only while there is a file to show. paintEvent() supplies the backgrounds behind the
 * child widgets, so refresh() ends by asking for a repaint.
 */
#include "window/PanelRightViewerView.h"
#include "theme/UiText.h"

#include "index/L10n.h"
#include "theme/FlowLayout.h"
#include "theme/QuillstonePalette.h"
#include "theme/QuillstoneSymbols.h"
#include "theme/SoberButton.h"
#include "theme/QuillstoneTypography.h"
#include "viewer/ForensicPDFView.h"
#include "viewmodel/VaultViewModel.h"
#include "window/ElidedLabel.h"
#include "window/ModelChanges.h"
#include "window/ViewerEmptyPicture.h"

#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <system_error>

namespace quillstone {

namespace {

// Draws a disabled control faded (the chevrons at 0.38, the footer at 0.42).
void setFaded(QWidget* widget, bool faded, double opacity)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (effect == nullptr) {
        // The widget owns the effect, and a later call finds it again through graphicsEffect(), so
        // repeated refreshes adjust one effect instead of making new ones.
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(faded ? opacity : 1.0);
    // Switched off rather than left at 1.0, so an enabled control is painted without passing
    // through the effect.
    effect->setEnabled(faded);
}

} // namespace

QString PanelRightViewerView::pageLabelText(const std::optional<CitationHit>& hit)
{
    if (!hit) {
        return QStringLiteral("\u2014 / \u2014");
    }
    return L10n::isEnglish()
               ? QStringLiteral("Page %1 of %2").arg(hit->page).arg(hit->totalPages)
               : QStringLiteral("Pág. %1 de %2").arg(hit->page).arg(hit->totalPages);
}

QString PanelRightViewerView::zoomText(double zoomFactor)
{
    // A factor of 1.125 becomes 112.5 and then 113, shown as 113%. NaN and infinity stay as they
    // are in round() and are caught by the test below.
    const double percent = std::round(zoomFactor * 100.0);
    // Also bounds the value before the integer cast, which is undefined for a double outside the
    // range of long long; a factor above about 10,000,000 gets the dash.
    if (!std::isfinite(percent) || std::abs(percent) > 1e9) {
        return QStringLiteral("\u2014%");
    }
    return QString::number(static_cast<long long>(percent)) + QStringLiteral("%");
}

bool PanelRightViewerView::stageCanShow(const QString& filePath)
{
    if (filePath.isEmpty()) {
        return false;
    }
    // The error_code overload returns false for a missing or unreachable path instead of throwing,
    // so refreshStage() can fall back to the empty state. A link to a regular file counts, because
    // links are followed.
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(QFile::encodeName(filePath).toStdString()), error);
}

// Creates the widgets with empty texts and lets refresh() fill them. That call must stay last,
// because it uses the widgets without null checks. Qt's parent links own the widgets, while vm is
// kept as a reference and must outlive the panel.
PanelRightViewerView::PanelRightViewerView(VaultViewModel& vm, QWidget* parent) : QWidget(parent), vm_(vm)
{
    setObjectName(QStringLiteral("PanelRightViewerView"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header.
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("viewerHeader"));
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(14, 9, 14, 9);
    headerRow->setSpacing(12);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    title_ = new ElidedLabel(QString(), Qt::ElideMiddle, header_);
    title_->setAccessibleDescription(QStringLiteral("viewer-document"));
    badge_ = new ElidedLabel(QString(), Qt::ElideRight, header_);
    badge_->setAccessibleDescription(QStringLiteral("viewer-badge"));
    names->addWidget(title_);
    names->addWidget(badge_);
    headerRow->addLayout(names, 1);
    headerRow->addSpacing(8);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(5);
    previous_ = new QPushButton(header_);
    next_ = new QPushButton(header_);
    pageLabel_ = new QLabel(header_);
    pageLabel_->setAlignment(Qt::AlignCenter);
    pageLabel_->setAccessibleDescription(QStringLiteral("page-label"));
    zoom_ = new QPushButton(header_);
    for (QPushButton* button : {previous_, next_, zoom_}) {
        button->setCursor(Qt::PointingHandCursor);
        // Fixed to the size hint, so spare header width goes to the names column, which has
        // stretch 1.
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    connect(previous_, &QPushButton::clicked, this, [this] { vm_.stepCitation(-1); });
    connect(next_, &QPushButton::clicked, this, [this] { vm_.stepCitation(1); });
    connect(zoom_, &QPushButton::clicked, this, [this] { vm_.cycleZoom(); });
    bar->addWidget(previous_);
    bar->addWidget(pageLabel_);
    bar->addWidget(next_);
    bar->addWidget(zoom_);
    headerRow->addLayout(bar);
    root->addWidget(header_);

    // Stage: the viewer or the empty state.
    stage_ = new QWidget(this);
    stageLayout_ = new QStackedLayout(stage_);
    // Only the empty state joins the stacked layout here; refreshStage() adds the viewer when
    // there is a file to show.
    empty_ = new QWidget(stage_);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(26, 26, 26, 26);
    emptyColumn->setSpacing(16);
    emptyColumn->addStretch(1);
    picture_ = new ViewerEmptyPicture(empty_);
    emptyColumn->addWidget(picture_, 0, Qt::AlignHCenter);
    emptyTitle_ = new QLabel(empty_);
    emptyTitle_->setAlignment(Qt::AlignHCenter);
    emptyTitle_->setWordWrap(true);
    emptyColumn->addWidget(emptyTitle_);
    emptyBody_ = new QLabel(empty_);
    emptyBody_->setAlignment(Qt::AlignHCenter);
    emptyBody_->setWordWrap(true);
    emptyBody_->setMaximumWidth(460);
    emptyBody_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* bodyRow = new QHBoxLayout;
    bodyRow->addStretch(1);
    // The stretch of 100 against 1 on each side gives the text nearly all the width until it
    // reaches its maximum of 460; beyond that the sides share the rest. A row 748 wide leaves 288,
    // so 144 on each side.
    bodyRow->addWidget(emptyBody_, 100);
    bodyRow->addStretch(1);
    emptyColumn->addLayout(bodyRow);
    auto* buttons = new QWidget(empty_);
    auto* flow = new FlowLayout(buttons, 10, 10);
    emptyMount_ = new SoberButton(buttons);
    emptySample_ = new SoberButton(buttons);
    flow->addWidget(emptyMount_);
    flow->addWidget(emptySample_);
    connect(emptyMount_, &QPushButton::clicked, this, [this] { vm_.promptMountMasterFolder(); });
    connect(emptySample_, &QPushButton::clicked, this, [this] { vm_.installSampleCorpus(true); });
    buttons->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    emptyColumn->addWidget(buttons, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    stageLayout_->addWidget(empty_);
    root->addWidget(stage_, 1);

    // Footer.
    footer_ = new QWidget(this);
    footer_->setObjectName(QStringLiteral("viewerFooter"));
    auto* footerRow = new QHBoxLayout(footer_);
    footerRow->setContentsMargins(14, 9, 14, 9);
    footerRow->setSpacing(10);
    copy_ = new SoberButton(footer_);
    export_ = new SoberButton(footer_);
    connect(copy_, &QPushButton::clicked, this, [this] { vm_.copyActiveNodeMCPJSON(); });
    connect(export_, &QPushButton::clicked, this, [this] { vm_.openEvidenceExporter(); });
    footerRow->addWidget(copy_);
    footerRow->addStretch(1);
    footerRow->addSpacing(8);
    footerRow->addWidget(export_);
    root->addWidget(footer_);

    ModelChanges::connectAll(vm_, this, ModelChanges::searchHits);
    refresh();
}

void PanelRightViewerView::scheduleRefresh()
{
    refreshLater_.schedule();
}

// Paints the stage colour over the whole panel, then the header and footer bands, then the two
// lines. The order matters, since each fill covers what was painted before it.
void PanelRightViewerView::paintEvent(QPaintEvent*)
{
    const QuillstonePalette& p = QuillstonePalette::forMode(ModelChanges::mode(vm_));
    QPainter painter(this);
    painter.fillRect(rect(), p.viewerStageBg());
    painter.fillRect(header_->geometry(), p.windowBg());
    painter.fillRect(footer_->geometry(), p.windowBg());
    const QRect headerRect = header_->geometry();
    // QRect::bottom() is the last row inside the rectangle, so the line belongs to the header:
    // with top 0 and height 50 it is drawn at y = 49.
    painter.fillRect(QRect(0, headerRect.bottom(), width(), 1), p.hairlineBorder());
    painter.fillRect(QRect(0, footer_->geometry().top(), width(), 1), p.hairlineBorder());
}

// Applies the model's current state to the widgets and can be repeated freely. Two conditions
// steer the controls: the chevrons need a non-empty hit list, the footer buttons an active hit.
// With hits but none active, the chevrons work while the footer stays faded.
void PanelRightViewerView::refresh()
{
    using ModelChanges::setSheet;
    const QuillstonePalette& p = QuillstonePalette::forMode(ModelChanges::mode(vm_));
    const double s = vm_.uiScale();
    const auto active = vm_.activeHit();
    const bool hasHits = !vm_.hits().empty();

    title_->setFullText(active ? QString::fromStdString(active->doc)
                               : UiText::localized("Sin expediente seleccionado", "No document selected"));
    title_->setFont(QuillstoneTypography::font(14 * s, QFont::DemiBold));
    setSheet(title_, QStringLiteral("color: %1; background: transparent;").arg(p.inkPrimary().name()));
    // badge_ is declared as a QLabel, so the cast is needed to reach setFullText(); it holds
    // because the constructor creates an ElidedLabel.
    static_cast<ElidedLabel*>(badge_)->setFullText(UiText::localized("Original intacto \u00B7 Solo lectura", "Original intact \u00B7 Read-only"));
    badge_->setFont(QuillstoneTypography::font(11.5 * s, QFont::Normal));
    setSheet(badge_, QStringLiteral("color: %1; background: transparent;").arg(p.inkMuted().name()));

    const QString framed = QStringLiteral("QPushButton, QLabel { color: %1; background: %2; border: 1px solid %3;"
                                          " border-radius: 6px; }"
                                          "QPushButton:hover:enabled { background: %4; }")
                               .arg(p.inkPrimary().name(), p.elevatedBg().name(), p.hairlineBorder().name(),
                                    p.activeRowBg().name());
    auto chevron = [&](QPushButton* button, const char* symbol, const QString& name) {
        button->setIcon(QuillstoneSymbols::icon(QString::fromLatin1(symbol), p.inkPrimary(), QFont::Medium));
        button->setIconSize(QSize(qRound(12.5 * s), qRound(12.5 * s)));
        // Sizes follow the reading scale in whole pixels: at 1.15 the button is at least 32 wide
        // (from 32.2) and exactly 37 high (from 36.8), since minimum and maximum height agree.
        button->setMinimumSize(qRound(28 * s), qRound(32 * s));
        button->setMaximumHeight(qRound(32 * s));
        setSheet(button, framed);
        button->setEnabled(hasHits);
        button->setAccessibleName(name);
        setFaded(button, !hasHits, 0.38);
    };
    chevron(previous_, "chevron.left", UiText::localized("Cita anterior", "Previous citation"));
    chevron(next_, "chevron.right", UiText::localized("Cita siguiente", "Next citation"));

    pageLabel_->setText(pageLabelText(active));
    pageLabel_->setAccessibleName(pageLabel_->text());
    // The font has to be set before the width below is measured. The 22 added there covers 10 px
    // of padding and 1 px of border on both sides, so a text 80 wide gives a label of 102.
    pageLabel_->setFont(QuillstoneTypography::font(11.5 * s, QFont::Normal, true));
    pageLabel_->setMinimumHeight(qRound(32 * s));
    // Held at its full width: the document name gives way first.
    pageLabel_->setFixedWidth(pageLabel_->fontMetrics().horizontalAdvance(pageLabel_->text()) + 22);
    setSheet(pageLabel_, framed + QStringLiteral("QLabel { padding: 0px 10px; }"));

    zoom_->setText(zoomText(vm_.zoomFactor()));
    zoom_->setAccessibleName(UiText::localized("Zoom ", "Zoom ") + zoom_->text());
    zoom_->setFont(QuillstoneTypography::font(11.5 * s, QFont::Normal, true));
    zoom_->setMinimumHeight(qRound(32 * s));
    setSheet(zoom_, framed + QStringLiteral("QPushButton { padding: 0px 9px; }"));

    // Footer actions need an active hit.
    copy_->setText(UiText::localized("Copiar Cita Exacta", "Copy Exact Citation"));
    static_cast<SoberButton*>(copy_)->setButtonStyle(SoberSecondaryButtonStyle{p, s});
    export_->setText(UiText::localized("Exportar Certificado PDF", "Export PDF Certificate"));
    static_cast<SoberButton*>(export_)->setButtonStyle(SoberAccentButtonStyle{p, s});
    for (QPushButton* button : {static_cast<QPushButton*>(copy_), static_cast<QPushButton*>(export_)}) {
        button->setAccessibleName(button->text());
        button->setEnabled(active.has_value());
        setFaded(button, !active, 0.42);
    }

    // Empty state.
    static_cast<ViewerEmptyPicture*>(picture_)->setPalette(p);
    emptyTitle_->setText(UiText::localized("Visor Documental Protegido Listo", "Protected Document Viewer Ready"));
    emptyTitle_->setAccessibleName(emptyTitle_->text());
    emptyTitle_->setFont(QuillstoneTypography::font(18 * s, QFont::DemiBold));
    setSheet(emptyTitle_, QStringLiteral("color: %1; background: transparent;").arg(p.inkPrimary().name()));
    const QString body = UiText::localized("Vincula una carpeta madre o monta expedientes muestra para inspeccionar cláusulas exactas "
                             "renglón por renglón sin alterar tus archivos originales.",
                             "Mount a master folder or load sample contracts to inspect exact line-by-line clauses "
                             "without altering original files.");
    const QFont bodyFont = QuillstoneTypography::font(13 * s, QFont::Normal);
    emptyBody_->setFont(bodyFont);
    // Rich text carries the line height, which is the font height plus 3: a height of 17.4 gives
    // 20.4, rounded to 20 px. The body is escaped so that it shows literally, and the accessible
    // name takes the plain text without markup.
    emptyBody_->setTextFormat(Qt::RichText);
    emptyBody_->setText(QStringLiteral("<div align=\"center\" style=\"line-height: %1px;\">%2</div>")
                            .arg(qRound(QFontMetricsF(bodyFont).height() + 3))
                            .arg(body.toHtmlEscaped()));
    emptyBody_->setAccessibleName(body);
    setSheet(emptyBody_, QStringLiteral("color: %1; background: transparent;").arg(p.inkSecondary().name()));
    emptyMount_->setText(UiText::localized("Vincular Carpeta Madre", "Mount Master Folder"));
    emptyMount_->setAccessibleName(emptyMount_->text());
    static_cast<SoberButton*>(emptyMount_)->setButtonStyle(SoberAccentButtonStyle{p, s});
    emptySample_->setText(UiText::localized("Montar Expedientes Muestra", "Load Sample Contracts"));
    emptySample_->setAccessibleName(emptySample_->text());
    static_cast<SoberButton*>(emptySample_)->setButtonStyle(SoberSecondaryButtonStyle{p, s});

    refreshStage();
    // paintEvent() picks its colours from the model, so a changed mode reaches the backgrounds
    // only through a repaint.
    update();
}

// Shows the viewer when the model has a jump target whose file passes stageCanShow(), else the
// empty state. The file is tested on each refresh, so one removed in the meantime leads back to
// the empty state even while the title and footer still follow an active hit.
void PanelRightViewerView::refreshStage()
{
    const QuillstonePalette& p = QuillstonePalette::forMode(ModelChanges::mode(vm_));
    const auto target = vm_.activeJumpTarget();
    if (target && stageCanShow(target->filePath)) {
        // Created on first need and reused while targets keep coming, so moving between citations
        // doesn't rebuild the viewer.
        if (viewer_ == nullptr) {
            viewer_ = new ForensicPDFView(stage_);
            stageLayout_->addWidget(viewer_);
        }
        // The QPointer turns null when the model is destroyed, so a latency reported after that is
        // dropped.
        QPointer<VaultViewModel> model(&vm_);
        viewer_->refresh(target, vm_.zoomFactor(), p.viewerStageBg(), [model](double latencyMs) {
            if (model) {
                model->setJumpLatencyMs(latencyMs);
            }
        });
        stageLayout_->setCurrentWidget(viewer_);
        return;
    }
    // Leaving the viewer drops it with its loaded document.
    if (viewer_ != nullptr) {
        stageLayout_->removeWidget(viewer_);
        // removeWidget() only takes the viewer out of the layout. deleteLater() destroys it once
        // control is back in the event loop, so a call still running in it can finish; viewer_ is
        // cleared at once, and viewer() returns null from then on.
        viewer_->deleteLater();
        viewer_ = nullptr;
    }
    stageLayout_->setCurrentWidget(empty_);
}

} // namespace quillstone
