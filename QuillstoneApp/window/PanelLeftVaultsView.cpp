/*
 * Builds the left column once in the constructor and afterwards refills it from the view model. A
 * refresh runs in two halves: the vault list is torn down and rebuilt only when its signature
 * string changes, while the cards below keep their widgets and are restyled in place each time.
 * Clicks go straight to the view model, and the widgets then take their state from what the model
 * reports, not from the click. Resizes ask for a refresh through scheduleRefresh, because several
 * font sizes are worked out from the pane's width.
 */
#include "window/PanelLeftVaultsView.h"
#include "theme/QuillstoneTypography.h"
#include "theme/UiText.h"

#include "index/L10n.h"
#include "theme/EditorialCard.h"
#include "theme/QuillstonePalette.h"
#include "theme/QuillstoneSymbols.h"
#include "theme/SoberButton.h"
#include "viewmodel/VaultViewModel.h"
#include "window/ElidedLabel.h"
#include "window/ModelChanges.h"
#include "window/MountDropButton.h"
#include "window/ToggleSwitch.h"
#include "window/WindowStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace quillstone {

namespace {

using WindowStyle::plainLabel;

// The card gets no colours here: refreshCards finds it by the object name smallCard in its style
// sheet, so the two names must stay the same. The 10 pixel side margins are also counted there
// when text widths are worked out.
QFrame* smallCard(QWidget* parent, int spacing)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("smallCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(spacing);
    return card;
}

// A small card whose first row is a title and, at its end, a switch.
QFrame* switchCard(QWidget* parent, QLabel*& title, ToggleSwitch*& toggle)
{
    // The two reference parameters hand the new title and switch back to the caller, and the card
    // owns both as their parent.
    QFrame* card = smallCard(parent, 6);
    auto* row = new QHBoxLayout;
    title = new QLabel(card);
    toggle = new ToggleSwitch(card);
    row->addWidget(title, 1);
    row->addWidget(toggle);
    // The cast holds because smallCard installs a QVBoxLayout, and it is needed because QLayout
    // itself has no addLayout.
    static_cast<QVBoxLayout*>(card->layout())->addLayout(row);
    return card;
}

} // namespace

QString PanelLeftVaultsView::countsLine(const VaultMount& vault)
{
    return QString::number(vault.documentCount) + QStringLiteral(" PDF \u00B7 ") + QString::number(vault.pageCount) +
           (L10n::isEnglish() ? QStringLiteral(" pgs.") : QStringLiteral(" págs."));
}

// Summed in 64 bits whatever the number of vaults; an empty list reads "0 PDF".
QString PanelLeftVaultsView::totalLine(const std::vector<VaultMount>& vaults)
{
    std::int64_t total = 0;
    for (const VaultMount& vault : vaults) {
        total += vault.documentCount;
    }
    return QString::number(total) + QStringLiteral(" PDF");
}

// Creates the widgets that live as long as the pane and wires their signals. Texts, fonts and
// colours are left to the refresh at the end, so language, scale and appearance are applied in one
// place.
PanelLeftVaultsView::PanelLeftVaultsView(VaultViewModel& vm, QWidget* parent) : QWidget(parent), vm_(vm)
{
    setObjectName(QStringLiteral("PanelLeftVaultsView"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget;
    list_->setObjectName(QStringLiteral("vaultList"));
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(12, 12, 12, 12);
    listLayout_->setSpacing(10);
    // The scroll area takes ownership of the list here, once its layout is in place.
    scroll_->setWidget(list_);
    // The stretch of 1 gives spare height to the list, while the cards below keep the height they
    // need.
    root->addWidget(scroll_, 1);

    // The header and the mount button are children of list_ but not yet in its layout. rebuildList
    // adds them on its first run and puts the same two objects back on each later one, which keeps
    // this button's connections alive.
    header_ = new QLabel(list_);
    mountButton_ = new MountDropButton(list_);
    mountButton_->setOnFolder([this](const QString& folder) { mountDroppedFolder(folder); });
    connect(mountButton_, &QPushButton::clicked, this, [this] { vm_.promptMountMasterFolder(); });

    rule_ = new QFrame(this);
    rule_->setFixedHeight(1);
    root->addWidget(rule_);

    auto* switches = new QWidget(this);
    auto* switchColumn = new QVBoxLayout(switches);
    switchColumn->setContentsMargins(12, 12, 12, 12);
    switchColumn->setSpacing(9);
    root->addWidget(switches);

    // OCR pacing.
    pacingCard_ = smallCard(switches, 7);
    pacingTitle_ = new QLabel(pacingCard_);
    pacingCard_->layout()->addWidget(pacingTitle_);
    pacingSegments_ = new QFrame(pacingCard_);
    pacingSegments_->setObjectName(QStringLiteral("pacingSegments"));
    auto* segments = new QHBoxLayout(pacingSegments_);
    segments->setContentsMargins(2, 2, 2, 2);
    segments->setSpacing(3);
    silentSegment_ = new QPushButton(pacingSegments_);
    maxSpeedSegment_ = new QPushButton(pacingSegments_);
    // Both segments may grow sideways, and refreshCards reckons half of the row for each when it
    // fits their titles.
    for (QPushButton* segment : {silentSegment_, maxSpeedSegment_}) {
        segment->setCursor(Qt::PointingHandCursor);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        segments->addWidget(segment);
    }
    // Pressing the selected segment again announces it again.
    connect(silentSegment_, &QPushButton::clicked, this, [this] { vm_.setThermalProfile(ThermalProfile::coldAir); });
    connect(maxSpeedSegment_, &QPushButton::clicked, this, [this] { vm_.setThermalProfile(ThermalProfile::turboM4); });
    pacingCard_->layout()->addWidget(pacingSegments_);
    switchColumn->addWidget(pacingCard_);

    // AI connect.
    aiCard_ = switchCard(switches, aiTitle_, aiSwitch_);
    // This listens to toggled, which a change made by code can also emit, so refreshCards blocks
    // the switch's signals while it copies the model's value in.
    connect(aiSwitch_, &ToggleSwitch::toggled, this, [this](bool on) { vm_.setMcpEnabled(on); });
    setupButton_ = new QPushButton(aiCard_);
    setupButton_->setFlat(true);
    setupButton_->setCursor(Qt::PointingHandCursor);
    connect(setupButton_, &QPushButton::clicked, this, [this] { vm_.setShowMCPSetup(true); });
    aiCard_->layout()->addWidget(setupButton_);
    // The alignment can only be set once the button is in this layout, so it has to follow
    // addWidget.
    aiCard_->layout()->setAlignment(setupButton_, Qt::AlignLeft);
    switchColumn->addWidget(aiCard_);

    // Office network.
    officeCard_ = switchCard(switches, officeTitle_, officeSwitch_);
    // The switch shows what the model says; a click asks the portal and the
    // next refresh puts the switch back to the outcome.
    connect(officeSwitch_, &ToggleSwitch::clicked, this, [this](bool on) {
        vm_.toggleLANPortal(on);
        // Read back right after the request: if the model still reports the old state, the flip
        // made by the click is undone now and does not wait for a refresh.
        officeSwitch_->setChecked(vm_.lanEnabled());
    });
    auto* qrRow = new QHBoxLayout;
    showQRButton_ = new QPushButton(officeCard_);
    showQRButton_->setCursor(Qt::PointingHandCursor);
    connect(showQRButton_, &QPushButton::clicked, this, [this] { vm_.openOfficeQRModal(); });
    pinLabel_ = new QLabel(officeCard_);
    pinLabel_->setAccessibleDescription(QStringLiteral("office-pin"));
    qrRow->addWidget(showQRButton_);
    qrRow->addStretch(1);
    qrRow->addWidget(pinLabel_);
    static_cast<QVBoxLayout*>(officeCard_->layout())->addLayout(qrRow);
    switchColumn->addWidget(officeCard_);

    // Kept last, together with the first refresh: refreshCards uses the cards, titles, switches
    // and buttons made above without checking them for null.
    ModelChanges::connectAll(vm_, this);
    refresh();
}

void PanelLeftVaultsView::scheduleRefresh()
{
    refreshLater_.schedule();
}

void PanelLeftVaultsView::mountDroppedFolder(const QString& folderPath)
{
    vm_.mountFolderURL(folderPath, std::nullopt);
}

void PanelLeftVaultsView::reconnectVolumeAction(const VaultMount& vault)
{
    // Stored bookmark first, the folder chooser otherwise; the model keeps
    // the vault's identifier so the old entry is replaced.
    vm_.reconnectUnreachableVault(vault);
}

void PanelLeftVaultsView::resizeEvent(QResizeEvent* event)
{
    // The width is part of the list's signature, so a new width rebuilds the rows, whereas a
    // change of height alone only goes through the cards.
    QWidget::resizeEvent(event);
    // Texts that shrink to fit follow the pane's width.
    scheduleRefresh();
}

void PanelLeftVaultsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The palette is looked up on each paint, so the update() at the end of refresh is enough to
    // show a new appearance mode.
    painter.fillRect(rect(), QuillstonePalette::forMode(ModelChanges::mode(vm_)).sidebarBg());
}

// rebuildList may return early, but the cards are brought up to date on every call. The final
// update() repaints the pane's own background, which no style sheet covers.
void PanelLeftVaultsView::refresh()
{
    rebuildList();
    refreshCards();
    update();
}

// Recreates the rows from the model, but only if the signature differs from the last one drawn. A
// value newly shown in the rows has to join the signature too, or a change in that value alone
// would not appear.
void PanelLeftVaultsView::rebuildList()
{
    const QuillstonePalette& p = QuillstonePalette::forMode(ModelChanges::mode(vm_));
    const double s = vm_.uiScale();
    const auto& vaults = vm_.vaults();
    const auto unreachable = vm_.unreachableVaults();

    // For example, width 278, appearance value 0, scale 1, English, "all" selected and no
    // unreachable vault give "278|0|1|1|all|". A reachable vault with id a, name Lease, 12
    // documents and 48 pages then adds "|a/Lease/12/48/1".
    QString signature = QStringLiteral("%1|%2|%3|%4|%5|%6")
                            .arg(width())
                            .arg(static_cast<int>(vm_.appearanceMode()))
                            .arg(s)
                            .arg(L10n::isEnglish())
                            .arg(vm_.selectedVaultId())
                            .arg(unreachable.empty() ? QString() : UiText::fromStd(unreachable.front().id));
    for (const VaultMount& vault : vaults) {
        signature += QStringLiteral("|%1/%2/%3/%4/%5")
                         .arg(UiText::fromStd(vault.id), UiText::fromStd(vault.displayName))
                         .arg(vault.documentCount)
                         .arg(vault.pageCount)
                         .arg(vault.isReachable);
    }
    // Nothing to redraw: the present widgets stay, and so do the pointers that the accessors
    // return.
    if (signature == listSignature_) {
        return;
    }
    listSignature_ = signature;

    // Take everything out; the header and the mount button are kept.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        // The closing stretch is an item without a widget, hence the null check. deleteLater
        // leaves the destruction to the event loop, so a button whose click led here is not
        // destroyed inside its own handler.
        QWidget* widget = item->widget();
        if (widget != nullptr && widget != header_ && widget != mountButton_) {
            widget->deleteLater();
        }
        // takeAt hands the item to the caller. Deleting it does not delete the widget it held,
        // which is why the header and mount button survive.
        delete item;
    }
    // The old widgets are on their way to deletion, so the accessors must stop returning them.
    // Below, each pointer is set again only if its part is shown; null therefore means that the
    // banner, empty card or global row is absent.
    banner_ = nullptr;
    reconnectButton_ = nullptr;
    emptyCard_ = nullptr;
    sampleButton_ = nullptr;
    globalRow_ = nullptr;
    globalTotal_ = nullptr;
    vaultRows_.clear();
    unlinkButtons_.clear();

    list_->setStyleSheet(QStringLiteral("QWidget#vaultList { background: %1; }").arg(p.sidebarBg().name()));
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: %1; }").arg(p.sidebarBg().name()) +
                           WindowStyle::slimScrollBar(p));

    QFont headerFont = QuillstoneTypography::font(11 * s, QFont::Medium);
    headerFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    header_->setFont(headerFont);
    header_->setText(UiText::localized("EXPEDIENTES", "VAULTS"));
    header_->setStyleSheet(QStringLiteral("color: %1;").arg(p.inkMuted().name()));
    listLayout_->addWidget(header_);

    mountButton_->setText(UiText::localized("Vincular Carpeta Madre", "Mount Master Folder"));
    mountButton_->setAccessibleName(mountButton_->text());
    // Shrinks to 0.84 of its size before it is cut.
    const double mountText = (width() > 0 ? width() : 278) - 24 - 22 - 13 * s - 8 - 4;
    // At width 278 and scale 1 the text gets 278 - 24 - 22 - 13 - 8 - 4 = 207 pixels. The 24 is
    // the list's two side margins and the 13 is the icon, which grows with the scale. While
    // width() is still 0, 278 stands in for it.
    mountButton_->setFont(WindowStyle::fitted(QuillstoneTypography::font(13 * s, QFont::Medium), mountButton_->text(),
                                              mountText, 0.84));
    mountButton_->setIcon(QuillstoneSymbols::icon(QStringLiteral("plus"), p.inkSecondary(), QFont::Medium));
    mountButton_->setIconSize(QSize(qRound(13 * s), qRound(13 * s)));
    // Rounded up so that the height never falls short of the scaled value: 36 at scale 1, and 39.2
    // becomes 40 at scale 1.1.
    mountButton_->setMinimumHeight(static_cast<int>(std::ceil(32 * s + 4)));
    // Starts from the button's current palette, so only the text colour changes and the other
    // roles are kept.
    QPalette buttonPalette = mountButton_->palette();
    buttonPalette.setColor(QPalette::ButtonText, p.inkPrimary());
    mountButton_->setPalette(buttonPalette);
    mountButton_->setFrameColours(p.elevatedBg(), p.activeRowBg(), p.hairlineBorder(), p.strongBorder());
    listLayout_->addWidget(mountButton_);

    // One banner at most, for the first unreachable vault. With two of them, the second gets its
    // turn when it becomes the front of the list, and the changed id in the signature then
    // triggers the rebuild.
    if (!unreachable.empty()) {
        const VaultMount first = unreachable.front();
        auto* banner = new QFrame(list_);
        banner->setObjectName(QStringLiteral("volumeBanner"));
        banner->setStyleSheet(QStringLiteral("QFrame#volumeBanner { background: %1; border: 1px solid %2; border-radius: 7px; }")
                                  .arg(p.elevatedBg().name(), p.strongBorder().name()));
        auto* layout = new QVBoxLayout(banner);
        layout->setContentsMargins(11, 11, 11, 11);
        layout->setSpacing(8);
        auto* text = plainLabel(UiText::localized("Volumen desconectado: índice local intacto", "Volume disconnected: local index intact"),
                                QuillstoneTypography::font(11.5 * s, QFont::Normal), p.inkPrimary(), banner);
        text->setWordWrap(true);
        text->setAccessibleDescription(QStringLiteral("volume-banner"));
        layout->addWidget(text);
        reconnectButton_ = new SoberButton(UiText::localized("Reconectar volumen", "Reconnect volume"), SoberAccentButtonStyle{p, s}, banner);
        reconnectButton_->setAccessibleName(reconnectButton_->text());
        // The vault is captured by value, since the list it came from is local to this call and
        // the click comes later.
        connect(reconnectButton_, &QPushButton::clicked, this, [this, first] { reconnectVolumeAction(first); });
        layout->addWidget(reconnectButton_, 0, Qt::AlignLeft);
        banner_ = banner;
        listLayout_->addWidget(banner);
    }

    if (vaults.empty()) {
        auto* card = new EditorialCard(p, false, list_);
        auto* layout = new QVBoxLayout(card);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(10);
        auto* text = new QLabel(card);
        const QFont bodyFont = QuillstoneTypography::font(11.5 * s, QFont::Normal);
        const QString body = UiText::localized("Sin carpetas vinculadas. Tus PDFs originales nunca se alteran ni se mueven.",
                                 "No folders mounted. Original PDFs are never altered or moved.");
        // Rich text is used for the sake of the line height, which is the font's height plus 3: a
        // 15 pixel font gets 18 pixel lines. The body is escaped because it is placed inside
        // markup, and the accessible name gets the plain wording.
        text->setTextFormat(Qt::RichText);
        text->setText(QStringLiteral("<div style=\"line-height: %1px;\">%2</div>")
                          .arg(qRound(QFontMetricsF(bodyFont).height() + 3))
                          .arg(body.toHtmlEscaped()));
        text->setAccessibleName(body);
        text->setFont(bodyFont);
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(p.inkSecondary().name()));
        layout->addWidget(text);
        sampleButton_ = new SoberButton(UiText::localized("Montar Expedientes Muestra", "Load Sample Contracts"), SoberAccentButtonStyle{p, s},
                                        card);
        sampleButton_->setAccessibleName(sampleButton_->text());
        connect(sampleButton_, &QPushButton::clicked, this, [this] { vm_.installSampleCorpus(true); });
        layout->addWidget(sampleButton_, 0, Qt::AlignLeft);
        emptyCard_ = card;
        listLayout_->addWidget(card);
    } else {
        // The id "all" stands for every vault together; the row's click handler below stores the
        // same word, so the two must match.
        const bool allSelected = vm_.selectedVaultId() == QStringLiteral("all");
        auto* global = new QPushButton(list_);
        global->setObjectName(QStringLiteral("globalRow"));
        global->setCursor(Qt::PointingHandCursor);
        global->setMinimumHeight(qRound(32 * s));
        global->setAccessibleName(UiText::localized("Repositorio Global", "Global Repository"));
        global->setStyleSheet(QStringLiteral("QPushButton#globalRow { background: %1; border: none; border-radius: 7px; %2 }")
                                  .arg(allSelected ? p.activeRowBg().name() : QStringLiteral("transparent"),
                                       allSelected ? QStringLiteral("border-left: 3px solid %1;").arg(p.activeBarAccent().name())
                                                   : QString()));
        auto* row = new QHBoxLayout(global);
        // The selected row draws a 3 pixel bar at its left, and 8 of margin plus 3 of bar make the
        // same 11 that an unselected row has.
        row->setContentsMargins(allSelected ? 8 : 11, 0, 11, 0);
        row->setSpacing(8);
        // Made before the title, because the measured width of this text decides how much room the
        // name is given.
        globalTotal_ =
            plainLabel(totalLine(vaults), QuillstoneTypography::font(11.5 * s, QFont::Normal), p.inkMuted(), global);
        // The name shrinks to 0.84 of its size beside the total before it is cut.
        const double titleRoom = (width() > 0 ? width() : 278) - 24 - 22 - 8 - 6 -
                                 QFontMetricsF(globalTotal_->font()).horizontalAdvance(globalTotal_->text());
        // With a total 50 pixels wide, a pane of 278 leaves 278 - 24 - 22 - 8 - 6 - 50 = 168 for
        // the name. These are the list's margins, the row's margins, the layout spacing, the extra
        // gap added below and the total itself.
        auto* title = plainLabel(global->accessibleName(),
                                 WindowStyle::fitted(QuillstoneTypography::font(13 * s, QFont::Medium),
                                                     global->accessibleName(), titleRoom, 0.84),
                                 p.inkPrimary(), global);
        // A zero minimum and an ignored width hint let the layout squeeze the name, so a long one
        // cannot force the row wider than the pane, which has no horizontal scroll bar.
        title->setMinimumWidth(0);
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        globalTotal_->setAccessibleDescription(QStringLiteral("global-total"));
        row->addWidget(title, 1);
        row->addSpacing(6);
        row->addWidget(globalTotal_);
        // The selection is stored before the search runs, so the search starts with the new choice
        // already in the model. The vault rows below keep the same order.
        connect(global, &QPushButton::clicked, this, [this] {
            vm_.setSelectedVaultId(QStringLiteral("all"));
            vm_.executeSearch();
        });
        globalRow_ = global;
        listLayout_->addWidget(global);

        for (const VaultMount& vault : vaults) {
            const bool active = vm_.selectedVaultId() == UiText::fromStd(vault.id);
            auto* card = new EditorialCard(p, active, list_);
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(11, 9, 11, 9);
            row->setSpacing(6);
            // Selecting and unlinking are two sibling buttons in the card, so a press on the cross
            // does not also select the vault.
            auto* select = new QPushButton(card);
            select->setObjectName(QStringLiteral("vaultSelect"));
            select->setCursor(Qt::PointingHandCursor);
            select->setStyleSheet(QStringLiteral("QPushButton#vaultSelect { background: transparent; border: none; }"));
            select->setAccessibleName(UiText::fromStd(vault.displayName));
            select->setAccessibleDescription(countsLine(vault));
            auto* text = new QVBoxLayout(select);
            text->setContentsMargins(0, 0, 0, 0);
            text->setSpacing(3);
            auto* name = new ElidedLabel(UiText::fromStd(vault.displayName), Qt::ElideRight, select);
            name->setMaximumLines(2);
            name->setFont(QuillstoneTypography::font(13 * s, QFont::Medium));
            name->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(p.inkPrimary().name()));
            // Presses and hover pass through the label to the select button that it covers.
            name->setAttribute(Qt::WA_TransparentForMouseEvents);
            name->setAccessibleDescription(QStringLiteral("vault-name"));
            auto* counts =
                plainLabel(countsLine(vault), QuillstoneTypography::font(11.5 * s, QFont::Normal), p.inkMuted(), select);
            counts->setAccessibleDescription(QStringLiteral("vault-counts"));
            text->addWidget(name);
            text->addWidget(counts);
            // A push button takes its size hint from its own text and icon, both empty here, and
            // not from a layout placed inside it. The height is therefore taken from the two
            // labels, which must already have been added.
            select->setMinimumHeight(text->sizeHint().height());
            select->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            // Captured by value: the loop variable refers to the model's own list, which may have
            // changed by the time of the click.
            const QString id = UiText::fromStd(vault.id);
            connect(select, &QPushButton::clicked, this, [this, id] {
                vm_.setSelectedVaultId(id);
                vm_.executeSearch();
            });
            auto* unlink = new QPushButton(card);
            unlink->setCursor(Qt::PointingHandCursor);
            unlink->setIcon(QuillstoneSymbols::icon(QStringLiteral("xmark"), p.inkMuted(), QFont::Medium));
            unlink->setIconSize(QSize(qRound(11.5 * s), qRound(11.5 * s)));
            unlink->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; padding: 5px; border-radius: 5px; }"
                                                 "QPushButton:hover { background: %1; }")
                                      .arg(p.activeRowBg().name()));
            unlink->setToolTip(UiText::localized("Desvincular carpeta (archivos intactos)", "Unlink folder (files untouched)"));
            // The button shows only an icon, so the tooltip's wording also serves as its
            // accessible name.
            unlink->setAccessibleName(unlink->toolTip());
            // The handler works on its own copy of the vault, which stays valid even if the model
            // drops the entry while unlinkVault runs.
            const VaultMount copy = vault;
            // At once, without asking: the toast offers the undo.
            connect(unlink, &QPushButton::clicked, this, [this, copy] { vm_.unlinkVault(copy); });
            row->addWidget(select, 1);
            row->addWidget(unlink, 0, Qt::AlignVCenter);
            // Both lists are appended to in the same pass, so index i in each belongs to the same
            // vault, in the model's order.
            vaultRows_.append(card);
            unlinkButtons_.append(unlink);
            listLayout_->addWidget(card);
        }
    }
    // Takes up the spare height so the rows stay at the top. The next rebuild removes it with the
    // other items, so stretches do not pile up.
    listLayout_->addStretch(1);
}

// Sets the texts, fonts, colours and switch states of the cards made in the constructor. No
// signature guards this, so it must stay harmless to repeat and must not send anything back to the
// model.
void PanelLeftVaultsView::refreshCards()
{
    using ModelChanges::setSheet;
    const QuillstonePalette& p = QuillstonePalette::forMode(ModelChanges::mode(vm_));
    const double s = vm_.uiScale();

    rule_->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(p.hairlineBorder().name()));
    // The selector names the card by id because a QLabel is a QFrame as well: a plain QFrame rule
    // would draw the border around the titles and the segment strip too.
    const QString cardSheet = QStringLiteral("QFrame#smallCard { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                  .arg(p.elevatedBg().name(), p.hairlineBorder().name());
    for (QFrame* card : {pacingCard_, aiCard_, officeCard_}) {
        setSheet(card, cardSheet);
    }
    const QFont titleFont = QuillstoneTypography::font(12 * s, QFont::Medium);
    const QString titleSheet = QStringLiteral("color: %1; background: transparent;").arg(p.inkPrimary().name());
    auto title = [&](QLabel* label, const QString& text) {
        label->setText(text);
        label->setFont(titleFont);
        setSheet(label, titleSheet);
    };
    title(pacingTitle_, UiText::localized("Lectura Óptica de Escaneos", "Optical Scan Reading"));
    // The title has the card's whole width: at large reading sizes it
    // shrinks a little rather than lose its last letters.
    const double cardText = (width() > 0 ? width() : 278) - 24 - 20;
    // Must follow title(), which sets the unfitted font. At width 278 the text has 278 - 24 - 20 =
    // 234 pixels, after the column's and the card's side margins, and at scale 1 the size may drop
    // from 12 to 9.6.
    pacingTitle_->setFont(WindowStyle::fitted(titleFont, pacingTitle_->text(), cardText, 0.8));
    title(aiTitle_, UiText::localized("Conexión IA en 1 Clic", "1-Click AI Connect"));
    title(officeTitle_, UiText::localized("Red de Oficina Wi-Fi", "Office Wi-Fi"));

    setSheet(pacingSegments_, QStringLiteral("QFrame#pacingSegments { background: %1; border: 1px solid %2; border-radius: 6px; }")
                                  .arg(p.windowBg().name(), p.hairlineBorder().name()));
    // The pane is 265 to 295 points wide: each segment gets half of what the
    // cards' paddings leave, and its title shrinks to 0.65 before it is cut.
    const double paneWidth = width() > 0 ? width() : 278;
    const double segmentText = (paneWidth - 24 - 20 - 4 - 3) / 2 - 8;
    // At width 278 each title gets (278 - 24 - 20 - 4 - 3) / 2 - 8 = 105.5 pixels. Taken off are
    // the column's margins, the card's margins, the strip's margins and the gap between the
    // segments, then the 4 pixel padding on both sides of the title. Changing one of those in the
    // constructor or the sheet below means changing it here.
    const QString silentText = UiText::localized("Silencioso", "Silent");
    const QString maxSpeedText = UiText::localized("Máxima Velocidad", "Max Speed");
    // Both titles take the size the longer one needs, so the two halves of
    // one control never show two type sizes side by side.
    const QFont silentFont = WindowStyle::fitted(titleFont, silentText, segmentText, 0.65);
    const QFont maxSpeedFont = WindowStyle::fitted(titleFont, maxSpeedText, segmentText, 0.65);
    // If one title fits at 12 points and the other needs 9.5, both get 9.5; when they are equal,
    // either font will do.
    const QFont segmentFont = QuillstoneTypography::pointsOf(silentFont) <= QuillstoneTypography::pointsOf(maxSpeedFont)
                                  ? silentFont
                                  : maxSpeedFont;
    auto segment = [&](QPushButton* button, const QString& text, bool selected) {
        button->setText(text);
        button->setAccessibleName(text);
        button->setFont(segmentFont);
        button->setMinimumHeight(qRound(26 * s));
        // The buttons hold no checked state of their own. The highlight comes from the model's
        // profile alone, so a click changes the look only once the model has changed and a refresh
        // has run.
        button->setCheckable(false);
        setSheet(button, QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 5px; padding: 0px 4px; }")
                             .arg(selected ? p.accentFg().name() : p.inkSecondary().name(),
                                  selected ? p.accentBg().name() : QStringLiteral("transparent")));
    };
    segment(silentSegment_, silentText, vm_.thermalProfile() == ThermalProfile::coldAir);
    segment(maxSpeedSegment_, maxSpeedText, vm_.thermalProfile() == ThermalProfile::turboM4);

    for (ToggleSwitch* toggle : {aiSwitch_, officeSwitch_}) {
        // On: the primary ink; off: a grey track. The knob stays light on the
        // light paper and mid-grey on graphite, so it shows on both tracks.
        const bool dark = p.mode == QuillstoneAppearanceMode::graphiteDark;
        toggle->setColours(p.inkPrimary(), dark ? p.strongBorder() : p.hairlineBorder(),
                           dark ? p.inkSecondary() : p.elevatedBg(), p.strongBorder());
        // The switches stop growing at scale 1.2: 30 by 17 at scale 1, and 36 by 20 at 1.2 and at
        // 1.5 alike.
        toggle->setFixedSize(qRound(30 * std::min(s, 1.2)), qRound(17 * std::min(s, 1.2)));
    }
    {
        // Without the blocker, setChecked could emit toggled and the refresh would call
        // setMcpEnabled, writing back to the model what it had just read. The braces end the
        // blocking right after the change.
        const QSignalBlocker block(aiSwitch_);
        aiSwitch_->setChecked(vm_.mcpEnabled());
    }
    aiSwitch_->setAccessibleName(aiTitle_->text());
    // No blocker here, as this switch is wired to clicked and not to toggled.
    officeSwitch_->setChecked(vm_.lanEnabled());
    officeSwitch_->setAccessibleName(officeTitle_->text());

    setupButton_->setText(UiText::localized("Configurar en 1 Clic \u2192", "1-Click Setup \u2192"));
    setupButton_->setAccessibleName(setupButton_->text());
    setupButton_->setFont(QuillstoneTypography::font(11.5 * s, QFont::Normal));
    setSheet(setupButton_, QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 0px; text-align: left; }"
                                          "QPushButton:hover { color: %2; }")
                               .arg(p.inkSecondary().name(), p.inkPrimary().name()));

    showQRButton_->setText(UiText::localized("Mostrar QR", "Show QR"));
    showQRButton_->setAccessibleName(showQRButton_->text());
    showQRButton_->setIcon(QuillstoneSymbols::icon(QStringLiteral("qrcode"), p.inkPrimary()));
    showQRButton_->setIconSize(QSize(qRound(11.5 * s), qRound(11.5 * s)));
    showQRButton_->setFont(QuillstoneTypography::font(11.5 * s, QFont::Normal));
    setSheet(showQRButton_, QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 5px;"
                                           " padding: 4px 8px; }")
                                .arg(p.inkPrimary().name(), p.windowBg().name(), p.hairlineBorder().name()));
    // The PIN is shown only while the model reports the office network as on; its text is set
    // either way, so it is already filled in when the label appears.
    pinLabel_->setVisible(vm_.lanEnabled());
    pinLabel_->setText(QStringLiteral("PIN ") + vm_.lanPIN());
    pinLabel_->setAccessibleName(pinLabel_->text());
    pinLabel_->setFont(QuillstoneTypography::font(11.5 * s, QFont::Normal, true));
    setSheet(pinLabel_, QStringLiteral("color: %1;").arg(p.inkMuted().name()));
}

} // namespace quillstone
