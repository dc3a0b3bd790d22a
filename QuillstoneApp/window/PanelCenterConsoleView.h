#pragma once

#include "index/CitationHit.h"
#include "index/CorpusStats.h"
#include "window/CoalescedRefresh.h"

#include <QString>
#include <QWidget>

#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quillstone {

class CardButton;
class FlowLayout;
class VaultViewModel;

// The middle column: search row, suggestion chips, status line and the
// results area (blocked banner, empty vault, no match, or the hit rows).
class PanelCenterConsoleView : public QWidget {
    Q_OBJECT

public:
    // Which of the four contents the results area shows.
    enum class ResultsState { blocked, emptyVault, noMatch, hitList };

    struct SuggestionChip {
        const char* labelEs;
        const char* labelEn;
        const char* query;
    };
    static const std::vector<SuggestionChip>& suggestionChips();

    // "Contrato_Arrendamiento_2024.pdf" reads "Contrato Arrendamiento · 2024".
    static QString documentDisplayName(const QString& fileName);
    static QString corpusStatsLine(bool blocked, bool noVaults, const CorpusStats& stats);
    static QString searchLatencyLabel(bool noVaults, double latencyMs);
    // Whether a chip's query matches the typed query, ignoring case.
    static bool chipIsActive(const QString& chipQuery, const QString& searchQuery);

    explicit PanelCenterConsoleView(VaultViewModel& vm, QWidget* parent = nullptr);

    void refresh();
    void selectHitRow(const CitationHit& hit);
    void focusSearch();

    ResultsState resultsState() const { return shownState_; }
    QLineEdit* searchField() const { return field_; }
    QPushButton* clearOrFocusButton() const { return clearButton_; }
    QLabel* statsLabel() const { return stats_; }
    QLabel* latencyLabel() const { return latency_; }
    QList<QPushButton*> chipButtons() const { return chips_; }
    // The action button of the empty or no-match card, when shown.
    QPushButton* cardButton() const { return cardButton_; }
    QList<CardButton*> hitRows() const { return hitRows_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public Q_SLOTS:
    void scheduleRefresh();

private:
    void rebuildResults();
    void styleSearchRow();
    void onFieldEdited(const QString& text);

    VaultViewModel& vm_;
    CoalescedRefresh refreshLater_{this, [this] { refresh(); }};
    bool fieldFocused_ = false;

    QFrame* searchRow_ = nullptr;
    QLabel* searchIcon_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QWidget* chipBox_ = nullptr;
    FlowLayout* chipLayout_ = nullptr;
    QList<QPushButton*> chips_;
    QLabel* stats_ = nullptr;
    QLabel* latency_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* results_ = nullptr;
    QVBoxLayout* resultsLayout_ = nullptr;
    QPushButton* cardButton_ = nullptr;
    QList<CardButton*> hitRows_;
    ResultsState shownState_ = ResultsState::emptyVault;
    QString resultsSignature_;
};

} // namespace quillstone
