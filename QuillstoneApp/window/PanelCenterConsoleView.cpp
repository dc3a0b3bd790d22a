/*
 * Builds the search console and keeps it in step with the view model. Typing, the chips and the
 * clear and reset buttons write the query to the model and start a search there. The model's
 * change signals come back through scheduleRefresh() to refresh(), which restyles the fixed parts
 * and ends in rebuildResults(). The field and the model update each other, and an equality check
 * on both sides ends the loop. Result widgets are thrown away and built anew, but only when a
 * signature of what they show has changed.
 */
#include "window/PanelCenterConsoleView.h"
#include "theme/UiText.h"

#include "index/L10n.h"
#include "theme/EditorialCard.h"
#include "theme/FlowLayout.h"
#include "theme/SoberButton.h"
#include "theme/QuillstonePalette.h"
#include "theme/QuillstoneTheme.h"
#include "theme/QuillstoneSymbols.h"
#include "theme/QuillstoneTypography.h"
#include "viewmodel/VaultViewModel.h"
#include "window/CardButton.h"
#include "window/ElidedLabel.h"
#include "window/ModelChanges.h"
#include "window/WindowStyle.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>


namespace quillstone {

namespace {

QLabel* textLabel(const QString& text, const QFont& font, std::uint32_t colour, QWidget* parent)
{
    return WindowStyle::plainLabel(text, font, QuillstonePalette::color(colour), parent);
}

// Wrapping text with extra leading between lines.
QLabel* bodyLabel(const QString& text, const QFont& font, std::uint32_t colour, double lineSpacing, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    // The line height is a whole number of pixels: a font height of 17.4 with a spacing of 3 gives
    // 20.4, set as 20px.
    const double lineHeight = QFontMetricsF(font).height() + lineSpacing;
    // The label renders rich text, so the text is escaped; otherwise a "<" or "&" in it would be
    // read as markup.
    label->setText(QStringLiteral("<div style=\"line-height: %1px;\">%2</div>")
                       .arg(qRound(lineHeight))
                       .arg(text.toHtmlEscaped()));
    // The accessible name carries the bare text, without the HTML around it.
    label->setAccessibleName(text);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(WindowStyle::css(colour)));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

// The list is built once and its order matters: the constructor creates one button per entry, and
// refresh() finds the entry again by the button's index. Each entry has a Spanish and an English
// label but a single query, used in both languages.
const std::vector<PanelCenterConsoleView::SuggestionChip>& PanelCenterConsoleView::suggestionChips()
{
    static const std::vector<SuggestionChip> chips{
        {"Mora 14.2", "Late Penalty", "penalización por mora"},
        {"Rescisión", "Termination", "rescisión anticipada"},
        {"NDA Socios", "Partner NDA", "confidencialidad"},
        {"Fianza SAT", "Bond CFDI", "fianza cumplimiento"},
        {"Obra Pública", "Public Works", "obra pública"},
    };
    return chips;
}

// Turns a file name into a readable title. "Contrato_Tramo4_2024.pdf" loses its extension, becomes
// "Contrato Tramo4 2024", then "Contrato Tramo 4 2024", and ends as "Contrato Tramo 4 · 2024". The
// extension is matched in any letter case, and a name without a trailing year skips the last step.
QString PanelCenterConsoleView::documentDisplayName(const QString& fileName)
{
    QString name = fileName;
    if (name.toLower().endsWith(QStringLiteral(".pdf"))) {
        name.chop(4);
    }
    // Underscores must become spaces before the year is looked for, because the pattern needs
    // white space in front of it. For the same reason a name that is nothing but "2024" stays as
    // it is.
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    name.replace(QStringLiteral("Tramo4"), QStringLiteral("Tramo 4"));
    static const QRegularExpression trailingYear(QStringLiteral("\\s+(20\\d{2})$"),
                                                 QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = trailingYear.match(name);
    if (match.hasMatch()) {
        // The whole match is taken, including the space before the year, so it is trimmed before
        // the separator is put in front.
        QString year = match.captured(0);
        while (!year.isEmpty() && (year.front() == QLatin1Char(' ') || year.front() == QLatin1Char('\t'))) {
            year.remove(0, 1);
        }
        while (!year.isEmpty() && (year.back() == QLatin1Char(' ') || year.back() == QLatin1Char('\t'))) {
            year.chop(1);
        }
        name.remove(match.capturedStart(0), match.capturedLength(0));
        name += QStringLiteral(" \u00B7 ") + year;
    }
    return name;
}

// The refusal is tested first, so no clause or page count appears while a query is blocked, even
// if vaults are mounted. With 120 clauses on 14 pages the English line reads "120 clauses in 14
// pages".
QString PanelCenterConsoleView::corpusStatsLine(bool blocked, bool noVaults, const CorpusStats& stats)
{
    if (blocked) {
        return UiText::localized("Consulta restringida \u00B7 0 bytes expuestos", "Query restricted \u00B7 0 bytes exposed");
    }
    if (noVaults) {
        return UiText::localized("0 expedientes vinculados", "0 vaults mounted");
    }
    const QString n = QString::number(stats.clauseCount);
    const QString m = QString::number(stats.pageCount);
    return L10n::isEnglish() ? n + QStringLiteral(" clauses in ") + m + QStringLiteral(" pages")
                             : n + QStringLiteral(" cláusulas en ") + m + QStringLiteral(" páginas");
}

QString PanelCenterConsoleView::searchLatencyLabel(bool noVaults, double latencyMs)
{
    if (noVaults) {
        return QStringLiteral("\u2014");
    }
    return QString::number(latencyMs, 'f', 1) + QStringLiteral(" ms");
}

// The whole query has to match, apart from letter case: "Fianza Cumplimiento" lights its chip,
// "fianza" alone does not. Accents count, so "rescision anticipada" leaves the "rescisión
// anticipada" chip unlit.
bool PanelCenterConsoleView::chipIsActive(const QString& chipQuery, const QString& searchQuery)
{
    return QString::compare(chipQuery.toCaseFolded(), searchQuery.toCaseFolded(), Qt::CaseSensitive) == 0;
}

PanelCenterConsoleView::PanelCenterConsoleView(VaultViewModel& vm, QWidget* parent) : QWidget(parent), vm_(vm)
{
    setObjectName(QStringLiteral("PanelCenterConsoleView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    // Search row.
    searchRow_ = new QFrame(this);
    searchRow_->setObjectName(QStringLiteral("searchRow"));
    auto* row = new QHBoxLayout(searchRow_);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(8);
    searchIcon_ = new QLabel(searchRow_);
    field_ = new QLineEdit(searchRow_);
    field_->setFrame(false);
    // The filter reports when the field gains or loses focus, which the border of the surrounding
    // row reflects.
    field_->installEventFilter(this);
    // Any change of the text searches, typed or set by assistive technology;
    // the model's own query coming back into the field does not.
    connect(field_, &QLineEdit::textChanged, this, &PanelCenterConsoleView::onFieldEdited);
    // Return runs the search again even when the text is unchanged, a case in which textChanged
    // stays silent.
    connect(field_, &QLineEdit::returnPressed, this, [this] { vm_.executeSearch(); });
    clearButton_ = new QPushButton(searchRow_);
    clearButton_->setFlat(true);
    clearButton_->setCursor(Qt::PointingHandCursor);
    // One button has two roles, chosen by the model's query at the moment of the click: it clears
    // a query, or moves to the field when there is none. refresh() uses the same test for its
    // label, so the two must change together.
    connect(clearButton_, &QPushButton::clicked, this, [this] {
        if (!vm_.searchQuery().isEmpty()) {
            vm_.setSearchQuery(QString());
            vm_.executeSearch();
        } else {
            focusSearch();
        }
    });
    row->addWidget(searchIcon_);
    row->addWidget(field_, 1);
    row->addWidget(clearButton_);
    column->addWidget(searchRow_);

    auto* searchShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+K")), this);
    // Window scope lets the shortcut work wherever the focus is within the window, not just inside
    // this console.
    searchShortcut->setContext(Qt::WindowShortcut);
    connect(searchShortcut, &QShortcut::activated, this, &PanelCenterConsoleView::focusSearch);

    // Suggestion chips.
    chipBox_ = new QWidget(this);
    chipLayout_ = new FlowLayout(chipBox_, 6, 6);
    for (std::size_t i = 0; i < suggestionChips().size(); ++i) {
        auto* chip = new QPushButton(chipBox_);
        chip->setCursor(Qt::PointingHandCursor);
        // Chips can be reached with the Tab key, but clicking one does not take the focus away
        // from the search field.
        chip->setFocusPolicy(Qt::TabFocus);
        const QString query = QString::fromUtf8(suggestionChips()[i].query);
        connect(chip, &QPushButton::clicked, this, [this, query] {
            vm_.setSearchQuery(query);
            vm_.executeSearch();
        });
        chipLayout_->addWidget(chip);
        chips_.append(chip);
    }
    column->addWidget(chipBox_);

    // Status line.
    auto* status = new QHBoxLayout;
    status->setContentsMargins(2, 0, 2, 2);
    status->setSpacing(8);
    auto* stats = new ElidedLabel(QString(), Qt::ElideRight, this);
    stats->setMinimumScale(0.84); // shrinks to 0.84 of its size before it is cut
    // refresh() casts this member back to ElidedLabel without a check, so the object created here
    // must stay of that type.
    stats_ = stats;
    stats_->setAccessibleDescription(QStringLiteral("corpus-stats"));
    latency_ = new QLabel(this);
    latency_->setAccessibleDescription(QStringLiteral("search-latency"));
    status->addWidget(stats_, 1);
    status->addSpacing(12);
    status->addWidget(latency_);
    column->addLayout(status);

    // Results.
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    results_ = new QWidget;
    resultsLayout_ = new QVBoxLayout(results_);
    resultsLayout_->setContentsMargins(0, 2, 0, 2);
    resultsLayout_->setSpacing(8);
    scroll_->setWidget(results_);
    column->addWidget(scroll_, 1);

    // The console shows both the search figures and the hits, so it asks for both groups of
    // signals.
    ModelChanges::connectAll(vm_, this, ModelChanges::searchFigures | ModelChanges::searchHits);
    // Only the appearance changes the background; repainting the whole
    // console on every keystroke would redraw every hit row.
    connect(&vm_, &VaultViewModel::appearanceModeChanged, this, qOverload<>(&QWidget::update));
    // The widgets above have no text, fonts or colours yet. This first direct call fills them in
    // without waiting for a model signal.
    refresh();
}

// ModelChanges::connectAll looks this slot up by name at run time, so renaming it or giving it a
// parameter would still compile but break the connection.
void PanelCenterConsoleView::scheduleRefresh()
{
    refreshLater_.schedule();
}

void PanelCenterConsoleView::onFieldEdited(const QString& text)
{
    // When a chip sets the query to "confidencialidad", refresh() writes that into the field and
    // textChanged arrives here with the same text. Without this return the search would run a
    // second time.
    if (text == vm_.searchQuery()) {
        return;
    }
    vm_.setSearchQuery(text);
    vm_.executeSearch();
}

void PanelCenterConsoleView::focusSearch()
{
    // Given the shortcut reason, QLineEdit selects its text on gaining focus unless part of it is
    // already selected, so typing replaces the old query.
    field_->setFocus(Qt::ShortcutFocusReason);
}

bool PanelCenterConsoleView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The state comes from the event itself. The event is then passed on to the base class,
        // not consumed, so the field still handles its own focus.
        fieldFocused_ = event->type() == QEvent::FocusIn;
        styleSearchRow();
    }
    return QWidget::eventFilter(watched, event);
}

// Runs on focus changes as well as from refresh(), so it reads the palette and the focus flag
// afresh each time. The selector names the row, which keeps the border off the widgets inside it.
void PanelCenterConsoleView::styleSearchRow()
{
    const QuillstonePalette& p = QuillstonePalette::forMode(ModelChanges::mode(vm_));
    ModelChanges::setSheet(searchRow_, QStringLiteral("QFrame#searchRow { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                  .arg(WindowStyle::css(p.elevatedBgHex),
                                       WindowStyle::css(fieldFocused_ ? p.strongBorderHex : p.hairlineBorderHex)));
}

void PanelCenterConsoleView::selectHitRow(const CitationHit& hit)
{
    // A tap on the selected row renews the token, so the viewer jumps again.
    vm_.setSelectedHitId(UiText::fromStd(hit.nodeId));
    // The token is set after the id, so whoever reacts to the token already finds the new
    // selection in the model.
    vm_.setJumpToken(QUuid::createUuid());
}

void PanelCenterConsoleView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QuillstonePalette::color(QuillstonePalette::forMode(ModelChanges::mode(vm_)).listBgHex));
}

// Copies the model's state into the widgets and can be called at any time. It starts no search
// itself; every size is multiplied by the interface scale, and texts are fetched again so that a
// change of language shows.
void PanelCenterConsoleView::refresh()
{
    using WindowStyle::css;
    const QuillstonePalette& p = QuillstonePalette::forMode(ModelChanges::mode(vm_));
    const double s = vm_.uiScale();
    const QString query = vm_.searchQuery();

    styleSearchRow();
    // Sizes are rounded to whole pixels: at a scale of 1.25 the icon is 17.5, drawn as 18.
    searchIcon_->setPixmap(QuillstoneSymbols::icon(QStringLiteral("magnifyingglass"), p.inkMuted())
                               .pixmap(QSize(qRound(14 * s), qRound(14 * s))));
    // Writing only on a difference matters while the user types, since setText() moves the cursor
    // to the end and clears the undo history.
    if (field_->text() != query) {
        field_->setText(query);
    }
    field_->setPlaceholderText(UiText::localized("Cláusula, artículo, concepto o folio...", "Clause, section, concept, or folio..."));
    field_->setAccessibleName(UiText::localized("Buscar", "Search"));
    field_->setFont(QuillstoneTypography::font(14 * s, QFont::Normal));
    QPalette fieldPalette = field_->palette();
    fieldPalette.setColor(QPalette::Text, QuillstonePalette::color(p.inkPrimaryHex));
    fieldPalette.setColor(QPalette::PlaceholderText, QuillstonePalette::color(p.inkMutedHex));
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(fieldPalette);
    ModelChanges::setSheet(field_, QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                              .arg(css(p.inkPrimaryHex)));

    clearButton_->setText(query.isEmpty() ? QStringLiteral("Ctrl K") : QStringLiteral("\u2715"));
    clearButton_->setFont(QuillstoneTypography::font(11.5 * s, QFont::Normal, true));
    ModelChanges::setSheet(clearButton_, QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 5px;"
                                               " padding: 3px 7px; }")
                                    .arg(css(p.inkMutedHex), css(p.sidebarBgHex)));
    WindowStyle::name(clearButton_, query.isEmpty() ? UiText::localized("Ir a la búsqueda", "Focus search")
                                                    : UiText::localized("Borrar búsqueda", "Clear search"));

    for (int i = 0; i < chips_.size(); ++i) {
        // Button and entry share the index, which holds because the constructor appended the
        // buttons in list order.
        const SuggestionChip& chip = suggestionChips()[static_cast<std::size_t>(i)];
        const bool active = chipIsActive(QString::fromUtf8(chip.query), query);
        QPushButton* button = chips_[i];
        button->setText(UiText::localized(chip.labelEs, chip.labelEn));
        button->setAccessibleName(button->text());
        button->setFont(QuillstoneTypography::font(12 * s, QFont::Medium));
        button->setMinimumHeight(qRound(28 * s));
        ModelChanges::setSheet(button, QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 6px;"
                                             " padding: 0px 10px; }"
                                             "QPushButton:hover { border-color: %4; }")
                                  .arg(css(active ? p.accentFgHex : p.inkSecondaryHex),
                                       css(active ? p.accentBgHex : p.elevatedBgHex),
                                       css(active ? p.accentBgHex : p.hairlineBorderHex),
                                       css(active ? p.accentBgHex : p.strongBorderHex)));
    }
    // New labels and fonts change the size of the chips, so the layout is told to measure them
    // again.
    chipLayout_->invalidate();

    const bool blocked = vm_.isFailClosedBlocked();
    const bool noVaults = vm_.vaults().empty();
    static_cast<ElidedLabel*>(stats_)->setFullText(corpusStatsLine(blocked, noVaults, vm_.corpusStats()));
    stats_->setFont(QuillstoneTypography::font(11.5 * s, QFont::Normal));
    stats_->setStyleSheet(QStringLiteral("color: %1;").arg(css(p.inkMutedHex)));
    stats_->setMinimumWidth(0);
    // Ignoring the label's preferred width stops a long statistics line from widening the console;
    // it shrinks or is cut, and the latency beside it keeps its room.
    stats_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    latency_->setText(searchLatencyLabel(noVaults, vm_.searchLatencyMs()));
    latency_->setAccessibleName(latency_->text());
    latency_->setFont(QuillstoneTypography::font(11.5 * s, QFont::Normal, true));
    latency_->setStyleSheet(QStringLiteral("color: %1;").arg(css(p.inkMutedHex)));

    // The viewport and the results widget are made transparent so that the background drawn in
    // paintEvent() shows through.
    ModelChanges::setSheet(scroll_, QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }") +
                                        WindowStyle::slimScrollBar(p));
    rebuildResults();
}

// Picks one of four states, compares a signature with the last one built and, on a difference,
// replaces all the rows or the single card. It also resets cardButton_ and hitRows_, which refer
// to widgets of the current build only.
void PanelCenterConsoleView::rebuildResults()
{
    const QuillstonePalette& p = QuillstonePalette::forMode(ModelChanges::mode(vm_));
    const double s = vm_.uiScale();
    const auto& hits = vm_.hits();
    ResultsState state = ResultsState::hitList;
    // The order decides: a blocked query hides any hits the model still holds, and an empty result
    // is put down to missing vaults before it is called a failed match.
    if (vm_.isFailClosedBlocked()) {
        state = ResultsState::blocked;
    } else if (hits.empty() && vm_.vaults().empty()) {
        state = ResultsState::emptyVault;
    } else if (hits.empty()) {
        state = ResultsState::noMatch;
    }
    // False only with an empty query and all vaults selected, when a reset would have nothing to
    // undo.
    const bool showReset = !(vm_.searchQuery().isEmpty() && vm_.selectedVaultId() == QStringLiteral("all"));
    const auto active = vm_.activeHit();

    // Rebuild only when what the rows show has changed, so that a refresh
    // for an unrelated property keeps the scroll position.
    QString signature = QStringLiteral("%1|%2|%3|%4|%5|%6")
                            .arg(static_cast<int>(state))
                            .arg(static_cast<int>(vm_.appearanceMode()))
                            .arg(s)
                            .arg(L10n::isEnglish())
                            .arg(showReset)
                            .arg(active ? UiText::fromStd(active->nodeId) : QString());
    for (const CitationHit& hit : hits) {
        signature += QLatin1Char('|') + UiText::fromStd(hit.nodeId);
    }
    if (signature == resultsSignature_) {
        return;
    }
    resultsSignature_ = signature;
    shownState_ = state;

    // takeAt() hands over the layout item but not its widget, so both are disposed of separately.
    // The stretch at the end has no widget, hence the null check. deleteLater() waits for the
    // event loop, so a button whose click is still being handled is not destroyed under it.
    while (QLayoutItem* item = resultsLayout_->takeAt(0)) {
        if (item->widget() != nullptr) {
            item->widget()->deleteLater();
        }
        delete item;
    }
    // These would otherwise keep pointing at widgets about to be deleted. The blocked and hit list
    // states leave cardButton_ null.
    cardButton_ = nullptr;
    hitRows_.clear();

    // Shared frame of the two notice states. The card is a child of results_, and the caller still
    // has to add it to the results layout.
    auto noticeCard = [&](int spacing) {
        auto* card = new EditorialCard(p, false, results_);
        auto* layout = new QVBoxLayout(card);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(spacing);
        return std::pair{card, layout};
    };

    switch (state) {
    case ResultsState::blocked: {
        const bool dark = ModelChanges::mode(vm_) == QuillstoneAppearanceMode::graphiteDark;
        // The same ink colours both the title and the border, while the explanation below uses the
        // palette's secondary ink.
        const std::uint32_t ink = dark ? 0xFCA5A5u : 0x991B1Bu;
        const std::uint32_t bg = dark ? 0x2A1D20u : 0xFEF2F2u;
        auto* banner = new QFrame(results_);
        banner->setObjectName(QStringLiteral("blockedBanner"));
        banner->setStyleSheet(QStringLiteral("QFrame#blockedBanner { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                  .arg(WindowStyle::css(bg), WindowStyle::css(ink, 0.35)));
        auto* layout = new QVBoxLayout(banner);
        layout->setContentsMargins(13, 13, 13, 13);
        layout->setSpacing(6);
        auto* title = textLabel(UiText::localized("CONSULTA NO PERMITIDA", "QUERY NOT PERMITTED"),
                                QuillstoneTypography::font(11 * s, QFont::Medium), ink, banner);
        title->setAccessibleDescription(QStringLiteral("blocked-title"));
        layout->addWidget(title);
        auto* text = textLabel(UiText::localized("Busca únicamente por cláusula, artículo o concepto jurídico.",
                                   "Search only by legal clause, section, or concept."),
                               QuillstoneTypography::font(13 * s, QFont::Normal), p.inkSecondaryHex, banner);
        text->setWordWrap(true);
        layout->addWidget(text);
        resultsLayout_->addWidget(banner);
        break;
    }
    case ResultsState::emptyVault: {
        auto [card, layout] = noticeCard(11);
        auto* title = textLabel(UiText::localized("Bóveda en espera de expedientes", "Vault awaiting mounted folders"),
                                QuillstoneTypography::font(15.5 * s, QFont::DemiBold), p.inkPrimaryHex, card);
        title->setWordWrap(true);
        layout->addWidget(title);
        layout->addWidget(bodyLabel(UiText::localized("Monta los expedientes de muestra o vincula una carpeta madre en el panel izquierdo "
                                        "para consultar cláusulas al instante.",
                                        "Load the sample contracts or mount a master folder in the left panel to query "
                                        "clauses instantly."),
                                    QuillstoneTypography::font(13 * s, QFont::Normal), p.inkSecondaryHex, 3, card));
        // The button belongs to the card and goes with it at the next rebuild. This member is a
        // plain reference to it, not an owner.
        cardButton_ = new SoberButton(UiText::localized("Montar Expedientes Muestra", "Load Sample Contracts"),
                                      SoberAccentButtonStyle{p, s}, card);
        cardButton_->setAccessibleName(cardButton_->text());
        connect(cardButton_, &QPushButton::clicked, this, [this] { vm_.mountSampleLegalVault(); });
        layout->addWidget(cardButton_, 0, Qt::AlignLeft);
        resultsLayout_->addWidget(card);
        break;
    }
    case ResultsState::noMatch: {
        auto [card, layout] = noticeCard(11);
        layout->addWidget(bodyLabel(UiText::localized("Ninguna cláusula coincide con el filtro actual.", "No clauses match the active filter."),
                                    QuillstoneTypography::font(13 * s, QFont::Normal), p.inkSecondaryHex, 3, card));
        // Without a query or a vault filter the card has no button.
        if (showReset) {
            cardButton_ = new SoberButton(UiText::localized("Restablecer búsqueda", "Reset search"), SoberAccentButtonStyle{p, s}, card);
            cardButton_->setAccessibleName(cardButton_->text());
            // Query and vault are both set before the one search, so it runs with neither filter
            // left over.
            connect(cardButton_, &QPushButton::clicked, this, [this] {
                vm_.setSearchQuery(QString());
                vm_.setSelectedVaultId(QStringLiteral("all"));
                vm_.executeSearch();
            });
            layout->addWidget(cardButton_, 0, Qt::AlignLeft);
        }
        resultsLayout_->addWidget(card);
        break;
    }
    case ResultsState::hitList:
        for (const CitationHit& hit : hits) {
            auto* rowButton = new CardButton(results_);
            // The optional is tested before it is read, so with no active hit every row is drawn
            // unselected.
            rowButton->setCard(p, active && active->nodeId == hit.nodeId);
            auto* layout = new QVBoxLayout(rowButton);
            layout->setContentsMargins(14, 12, 14, 12);
            layout->setSpacing(6);
            auto* top = new QHBoxLayout;
            top->setSpacing(8);
            // Cutting in the middle keeps the end of the name visible, which is where
            // documentDisplayName() puts the year.
            auto* doc = new ElidedLabel(documentDisplayName(UiText::fromStd(hit.doc)), Qt::ElideMiddle, rowButton);
            doc->setFont(QuillstoneTypography::font(11.5 * s, QFont::Normal));
            doc->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(WindowStyle::css(p.inkMutedHex)));
            // The labels let the mouse through, so a click anywhere on the row reaches the button
            // beneath them.
            doc->setAttribute(Qt::WA_TransparentForMouseEvents);
            const QString pageText = UiText::localized("Pág. ", "Page ") + QString::number(hit.page);
            auto* page =
                textLabel(pageText, QuillstoneTypography::font(11.5 * s, QFont::Normal), p.inkMutedHex, rowButton);
            // The page number keeps its full width, and the document name is what gives way in a
            // narrow console.
            page->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            top->addWidget(doc, 1);
            top->addSpacing(8);
            top->addWidget(page);
            layout->addLayout(top);
            auto* title = new ElidedLabel(UiText::fromStd(hit.clauseTitle), Qt::ElideRight, rowButton);
            title->setMaximumLines(2);
            title->setFont(QuillstoneTypography::font(15.5 * s, QFont::DemiBold));
            title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(WindowStyle::css(p.inkPrimaryHex)));
            title->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout->addWidget(title);
            auto* snippet = new ElidedLabel(UiText::fromStd(hit.snippet), Qt::ElideRight, rowButton);
            snippet->setMaximumLines(2);
            snippet->setLineSpacing(3);
            snippet->setFont(QuillstoneTypography::font(13 * s, QFont::Normal));
            snippet->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(WindowStyle::css(p.inkSecondaryHex)));
            snippet->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout->addWidget(snippet);
            rowButton->setAccessibleName(UiText::fromStd(hit.clauseTitle));
            // The file's own name and page, for assistive technology.
            rowButton->setAccessibleDescription(UiText::fromStd(hit.doc) + QStringLiteral(" \u00B7 ") + pageText);
            // The handler outlives this loop, and hits refers to the model's own list, which a
            // later search can change. The row therefore keeps its own copy.
            const CitationHit copy = hit;
            connect(rowButton, &CardButton::clicked, this, [this, copy] { selectHitRow(copy); });
            resultsLayout_->addWidget(rowButton);
            hitRows_.append(rowButton);
        }
        break;
    }
    // Takes up the spare height so that a few rows or a single card stay at the top. It is a
    // layout item like the others and is removed by the clearing loop above.
    resultsLayout_->addStretch(1);
}

} // namespace quillstone
