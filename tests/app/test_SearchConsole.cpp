/*
 * Tests the search console against a real view model and index: its text helpers, the states of
 * its results area, and what typing, chips, rows and buttons do to the model. Input goes to the
 * console's widgets or straight to the model; searches are answered later, so the tests wait for
 * isSearching() to end and then let the widgets settle before reading them. Expected hits come
 * from asking the index directly. Two tests put a SearchHold in front of the search to keep a
 * query waiting while the main thread goes on, which makes the order of late answers predictable.
 */
#include "app/support/WindowModelFixture.h"

#include "reading/SampleLegalCorpusGenerator.h"
#include "theme/QuillstoneTypography.h"
#include "window/CardButton.h"
#include "window/ElidedLabel.h"
#include "window/PanelCenterConsoleView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using namespace quillstone;
using quillstone::test::WindowModelFixture;
using State = PanelCenterConsoleView::ResultsState;

namespace {

// Stands in the search thread's way: notes each query that reaches it and
// holds it until released. A hold that is never released gives up after a
// while (and says so), so a search run on the main thread fails the test
// instead of hanging it.
class SearchHold {
public:
    // Called with each query before it is searched. The query is noted before the wait, so
    // arrived() already shows it while it is held; when nothing is being held, the call returns at
    // once.
    void operator()(const std::string& query)
    {
        std::unique_lock lock(mutex_);
        arrived_.push_back(query);
        changed_.notify_all();
        // Waiting gives up the mutex, so the main thread can still call arrived() and release().
        // The condition is tested again on each wake-up, and false after 20 seconds means that
        // nobody released the hold.
        if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return !holding_; })) gaveUp_ = true;
    }
    // Has to be called before the search starts; a query that has already passed is not stopped.
    void hold()
    {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    // Frees the waiting query and also lets later ones through, until hold() is called again.
    void release()
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    std::vector<std::string> arrived() const
    {
        // The copy is made under the lock, so the caller can look at it while the search thread
        // adds more.
        std::lock_guard lock(mutex_);
        return arrived_;
    }
    bool gaveUp() const
    {
        std::lock_guard lock(mutex_);
        return gaveUp_;
    }

private:
    // Guards the fields below that both threads use; mutable so that the const readers can lock
    // it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> arrived_;
    bool holding_ = false;
    bool gaveUp_ = false;
};

// Reduces hits to their identifiers in list order, so two lists are equal only with the same hits
// in the same order.
std::vector<std::string> nodeIds(const std::vector<CitationHit>& hits)
{
    std::vector<std::string> ids;
    for (const CitationHit& hit : hits) ids.push_back(hit.nodeId);
    return ids;
}

} // namespace

TEST(SearchConsole, DocumentDisplayNames)
{
    // The rules the table fixes: ".pdf" is dropped in either case while ".docx" stays, and
    // underscores become spaces. A final year after an underscore gets a middle dot for 2024, 2026
    // and 2031, but not for 1999. A year in the middle of a name, or alone, gets none.
    const std::pair<const char*, const char*> cases[] = {
        {"Contrato_Arrendamiento_2024.pdf", "Contrato Arrendamiento \u00B7 2024"},
        {"ACTA_FINAL.PDF", "ACTA FINAL"},
        {"Tramo4_Obra_2031.pdf", "Tramo 4 Obra \u00B7 2031"},
        {"Escritura_1999.pdf", "Escritura 1999"},
        {"Informe 2024 final.pdf", "Informe 2024 final"},
        {"tramo4.pdf", "tramo4"},
        {"Acta\t2025.docx", "Acta\t2025.docx"},
        {"Poder__2026.pdf", "Poder \u00B7 2026"},
        {"2024.pdf", "2024"},
    };
    for (const auto& [file, shown] : cases) {
        EXPECT_EQ(PanelCenterConsoleView::documentDisplayName(QString::fromUtf8(file)), QString::fromUtf8(shown)) << file;
    }
}

TEST(SearchConsole, StatusLineAndLatencyInBothLanguages)
{
    struct Case {
        bool blocked;
        bool noVaults;
        // The second number is shown as pages and the third as clauses: {3, 23, 46, 9000} reads
        // "46 clauses in 23 pages".
        CorpusStats stats;
        double latency;
        const char* es;
        const char* en;
        const char* latencyText;
    };
    // With no vaults, a dash replaces even a measured 12.34. A blocked query still shows its
    // latency, and values are rounded to one decimal, so 12.36 becomes "12.4 ms".
    const Case cases[] = {
        {false, true, {}, 12.34, "0 expedientes vinculados", "0 vaults mounted", "\u2014"},
        {true, false, {3, 23, 46, 9000}, 0.4, "Consulta restringida \u00B7 0 bytes expuestos",
         "Query restricted \u00B7 0 bytes exposed", "0.4 ms"},
        {false, false, {1, 1, 1, 10}, 12.36, "1 cláusulas en 1 páginas", "1 clauses in 1 pages", "12.4 ms"},
        {false, false, {3, 23, 46, 9000}, 60, "46 cláusulas en 23 páginas", "46 clauses in 23 pages", "60.0 ms"},
    };
    for (const Case& c : cases) {
        for (AppLanguage language : AppLanguages::allCases) {
            // corpusStatsLine takes no language argument and follows the active one, which is
            // global state.
            L10n::setActiveLanguage(language);
            EXPECT_EQ(PanelCenterConsoleView::corpusStatsLine(c.blocked, c.noVaults, c.stats),
                      QString::fromUtf8(language == AppLanguage::english ? c.en : c.es));
        }
        EXPECT_EQ(PanelCenterConsoleView::searchLatencyLabel(c.noVaults, c.latency), QString::fromUtf8(c.latencyText));
    }
    // Puts the global language back to Spanish, so that later tests in the same process do not
    // inherit English.
    L10n::setActiveLanguage(AppLanguage::spanish);
}

TEST(SearchConsole, ChipIsActiveForItsQueryIgnoringCase)
{
    const QString chip = QStringLiteral("penalización por mora");
    EXPECT_TRUE(PanelCenterConsoleView::chipIsActive(chip, QStringLiteral("penalización por mora")));
    // Case is ignored for accented letters too; the two checks below show that a trailing space or
    // a missing accent still counts as a difference.
    EXPECT_TRUE(PanelCenterConsoleView::chipIsActive(chip, QStringLiteral("PENALIZACIÓN POR MORA")));
    EXPECT_FALSE(PanelCenterConsoleView::chipIsActive(chip, QStringLiteral("penalización por mora ")));
    EXPECT_FALSE(PanelCenterConsoleView::chipIsActive(chip, QStringLiteral("penalizacion por mora")));
}

TEST(SearchConsole, FourStatesOfTheResultsArea)
{
    WindowModelFixture fixture;
    VaultViewModel& vm = fixture.vm();
    PanelCenterConsoleView console(vm);
    console.resize(442, 800);
    console.show();
    // The texts expected below are the English ones.
    vm.setLanguage(AppLanguage::english);
    WindowModelFixture::settle();

    // Nothing mounted: the empty-vault card, whatever the latency says.
    EXPECT_EQ(console.resultsState(), State::emptyVault);
    EXPECT_EQ(console.statsLabel()->accessibleName(), QStringLiteral("0 vaults mounted"));
    EXPECT_EQ(console.latencyLabel()->text(), QStringLiteral("\u2014"));
    ASSERT_NE(console.cardButton(), nullptr);
    EXPECT_EQ(console.cardButton()->text(), QStringLiteral("Load Sample Contracts"));

    // The card's button mounts the sample contracts; rows follow.
    QTest::mouseClick(console.cardButton(), Qt::LeftButton);
    // All three conditions are needed: right after the click nothing is being indexed or searched
    // yet, and a mounted vault alone does not mean that its hits are there.
    ASSERT_TRUE(WindowModelFixture::waitFor([&] { return !vm.vaults().empty() && !vm.isIndexing() && !vm.isSearching(); }));
    WindowModelFixture::settle();
    EXPECT_EQ(console.resultsState(), State::hitList);
    EXPECT_EQ(console.hitRows().size(), static_cast<int>(vm.hits().size()));
    EXPECT_TRUE(console.statsLabel()->accessibleName().endsWith(QStringLiteral(" pages")));
    EXPECT_TRUE(console.latencyLabel()->text().endsWith(QStringLiteral(" ms")));

    // No match: a reset button only while there is something to reset.
    vm.setSearchQuery(QStringLiteral("zzqxv"));
    ASSERT_TRUE(test::searchNow(vm));
    WindowModelFixture::settle();
    ASSERT_EQ(console.resultsState(), State::noMatch);
    ASSERT_NE(console.cardButton(), nullptr);
    EXPECT_EQ(console.cardButton()->text(), QStringLiteral("Reset search"));
    // Now the query is empty and only the chosen vault narrows the results, so the reset button
    // must appear for that reason alone. The hits are emptied by hand to stay in the no-match
    // state.
    vm.setSelectedVaultId(QStringLiteral("vault_sample_b2b"));
    vm.setSearchQuery(QString());
    vm.setHits({});
    WindowModelFixture::settle();
    ASSERT_NE(console.cardButton(), nullptr);
    QTest::mouseClick(console.cardButton(), Qt::LeftButton);
    // Reset returns to all vaults and starts a search, which refills the list below.
    EXPECT_EQ(vm.selectedVaultId(), QStringLiteral("all"));
    EXPECT_TRUE(vm.searchQuery().isEmpty());
    ASSERT_TRUE(WindowModelFixture::waitFor([&] { return !vm.isSearching(); }));
    WindowModelFixture::settle();
    EXPECT_EQ(console.resultsState(), State::hitList);
    // With all vaults chosen and no query there is nothing to reset, so an empty list gives the
    // same state without a button.
    vm.setHits({});
    WindowModelFixture::settle();
    EXPECT_EQ(console.resultsState(), State::noMatch);
    EXPECT_EQ(console.cardButton(), nullptr);

    // A refused query shows only the banner, even with hits listed.
    ASSERT_TRUE(test::searchNow(vm));
    // The search just before has filled the hits again, so the missing rows below are due to this
    // flag and not to an empty list.
    vm.setIsFailClosedBlocked(true);
    WindowModelFixture::settle();
    EXPECT_EQ(console.resultsState(), State::blocked);
    EXPECT_TRUE(console.hitRows().isEmpty());
    EXPECT_EQ(console.statsLabel()->accessibleName(), QStringLiteral("Query restricted \u00B7 0 bytes exposed"));
}

TEST(SearchConsole, TypingChipsClearButtonAndHitRows)
{
    WindowModelFixture fixture;
    VaultViewModel& vm = fixture.vm();
    ASSERT_TRUE(fixture.installSample());
    PanelCenterConsoleView console(vm);
    console.resize(442, 800);
    console.show();
    WindowModelFixture::settle();

    // Typing searches on every change; the typed query's hits are shown.
    QSignalSpy searches(&vm, &VaultViewModel::hitsChanged);
    console.searchField()->setFocus();
    QTest::keyClicks(console.searchField(), QStringLiteral("fianza"));
    EXPECT_EQ(vm.searchQuery(), QStringLiteral("fianza"));
    ASSERT_TRUE(WindowModelFixture::waitFor([&] { return !vm.isSearching(); }));
    // Only a lower bound: six keys can give fewer than six answers, since an answer overtaken by a
    // newer query is dropped.
    EXPECT_GE(searches.count(), 1);
    EXPECT_EQ(nodeIds(vm.hits()), nodeIds(vm.index()->search("fianza", std::nullopt, VaultViewModel::searchLimit).hits));
    WindowModelFixture::settle();
    EXPECT_EQ(console.clearOrFocusButton()->text(), QStringLiteral("\u2715"));

    // A chip puts its query in and searches; it then shows as active.
    QPushButton* partnerNda = console.chipButtons().at(2);
    EXPECT_EQ(partnerNda->text(), QStringLiteral("NDA Socios"));
    QTest::mouseClick(partnerNda, Qt::LeftButton);
    // A chip's label and its query are different texts: "NDA Socios" searches for
    // "confidencialidad".
    EXPECT_EQ(vm.searchQuery(), QStringLiteral("confidencialidad"));
    ASSERT_TRUE(WindowModelFixture::waitFor([&] { return !vm.isSearching(); }));
    WindowModelFixture::settle();
    EXPECT_EQ(console.searchField()->text(), QStringLiteral("confidencialidad"));
    EXPECT_TRUE(partnerNda->styleSheet().contains(QStringLiteral("#181a1f")));
    // Looks for the colour as a background, because an inactive chip's style may use the same
    // colour for something else.
    EXPECT_FALSE(console.chipButtons().at(0)->styleSheet().contains(QStringLiteral("background: #181a1f")));
    // Required, because the row at index 1 is used below.
    ASSERT_GE(console.hitRows().size(), 2);

    // A row tap selects the hit and renews the jump token; so does a
    // second tap on the same row.
    const CitationHit second = vm.hits().at(1);
    QUuid token = vm.jumpToken();
    QTest::mouseClick(console.hitRows().at(1), Qt::LeftButton);
    EXPECT_EQ(vm.selectedHitId(), std::optional<QString>(QString::fromStdString(second.nodeId)));
    EXPECT_NE(vm.jumpToken(), token);
    token = vm.jumpToken();
    WindowModelFixture::settle();
    // The rows are fetched again after settling, since a change of selection may have rebuilt
    // them.
    EXPECT_TRUE(console.hitRows().at(1)->isActive());
    EXPECT_FALSE(console.hitRows().at(0)->isActive());
    // The selected hit stays the same on a second tap, so the new token is the only sign that a
    // jump was asked for again.
    QTest::mouseClick(console.hitRows().at(1), Qt::LeftButton);
    EXPECT_NE(vm.jumpToken(), token);

    // The clear button empties the query and searches; on an empty query it
    // reads "Ctrl K" and only moves the focus.
    QTest::mouseClick(console.clearOrFocusButton(), Qt::LeftButton);
    EXPECT_TRUE(vm.searchQuery().isEmpty());
    // No events are processed between the click and this check, so the search must be marked as
    // running within the click itself. The same check further down shows that a click on an empty
    // query starts none.
    EXPECT_TRUE(vm.isSearching());
    ASSERT_TRUE(WindowModelFixture::waitFor([&] { return !vm.isSearching(); }));
    WindowModelFixture::settle();
    EXPECT_EQ(console.clearOrFocusButton()->text(), QStringLiteral("Ctrl K"));
    // Takes the focus away from the field, so that finding it there afterwards is the work of the
    // click.
    console.clearOrFocusButton()->setFocus();
    QTest::mouseClick(console.clearOrFocusButton(), Qt::LeftButton);
    EXPECT_FALSE(vm.isSearching());
    // focusWidget() is null when no window of the application is active, as can happen on a test
    // machine; that case is accepted.
    EXPECT_TRUE(console.searchField()->hasFocus() || QApplication::focusWidget() == nullptr);

    // Sizes follow the reading size without a cap.
    vm.setUIScale(1.45);
    WindowModelFixture::settle();
    // 20.3 is 14 points times 1.45.
    EXPECT_NEAR(QuillstoneTypography::pointsOf(console.searchField()->font()), 20.3, 0.01);
    EXPECT_GE(console.chipButtons().at(0)->minimumHeight(), 40);
}

TEST(SearchConsole, TypingNeverWaitsForTheSearchAndOnlyTheLatestAnswerIsShown)
{
    WindowModelFixture fixture;
    VaultViewModel& vm = fixture.vm();
    ASSERT_TRUE(fixture.installSample());
    PanelCenterConsoleView console(vm);
    console.resize(442, 800);
    console.show();
    WindowModelFixture::settle();
    // Kept to prove later that the old hits stay listed while the new search is held.
    const std::vector<CitationHit> browsing = vm.hits();
    ASSERT_FALSE(browsing.empty());

    SearchHold hold;
    // Captured by reference because a SearchHold contains a mutex and cannot be copied.
    fixture.beforeSearch = [&hold](const std::string& query) { hold(query); };
    hold.hold();
    QSignalSpy answers(&vm, &VaultViewModel::hitsChanged);
    console.searchField()->setFocus();
    QTest::keyClick(console.searchField(), 'f');
    // Makes sure "f" has reached the search before more is typed. Otherwise it could be replaced
    // while still queued, and the list of arrived queries would not start with it.
    ASSERT_TRUE(WindowModelFixture::waitFor([&] { return hold.arrived().size() == 1; }, 20000));
    // The first key's search is held on its thread; the rest of the word
    // still goes in, and the console keeps the hits it had meanwhile.
    QTest::keyClicks(console.searchField(), QStringLiteral("ianza"));
    WindowModelFixture::settle();
    // Had a search run on the main thread, it would have waited out the 20 seconds here and set
    // this flag.
    EXPECT_FALSE(hold.gaveUp());
    EXPECT_EQ(console.searchField()->text(), QStringLiteral("fianza"));
    EXPECT_EQ(vm.searchQuery(), QStringLiteral("fianza"));
    EXPECT_TRUE(vm.isSearching());
    // No answer may be published while the first search is held, although the query has changed
    // five more times.
    EXPECT_EQ(answers.count(), 0);
    EXPECT_EQ(nodeIds(vm.hits()), nodeIds(browsing));

    // Released, the held answer for "f" comes back after "fianza" was asked
    // for and is dropped; the searches in between never run.
    hold.release();
    // The dropped answer for "f" must not end the searching state, so this wait lasts until
    // "fianza" is answered.
    ASSERT_TRUE(WindowModelFixture::waitFor([&] { return !vm.isSearching(); }));
    WindowModelFixture::settle();
    // "fi", "fia", "fian" and "fianz" are missing: while one search runs, only the newest query is
    // kept to follow it.
    EXPECT_EQ(hold.arrived(), (std::vector<std::string>{"f", "fianza"}));
    // One signal for two searches shows that the answer for "f" never reached the model's hits.
    EXPECT_EQ(answers.count(), 1);
    const auto expected = vm.index()->search("fianza", std::nullopt, VaultViewModel::searchLimit).hits;
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(nodeIds(vm.hits()), nodeIds(expected));
    ASSERT_EQ(console.hitRows().size(), static_cast<int>(expected.size()));
    EXPECT_EQ(console.hitRows().front()->accessibleName(), QString::fromStdString(expected.front().clauseTitle));
    // The first hit of a new answer is selected without a tap.
    EXPECT_EQ(vm.selectedHitId(), std::optional<QString>(QString::fromStdString(expected.front().nodeId)));
}

TEST(SearchConsole, AnOpenedCitationOutranksASearchStillRunning)
{
    WindowModelFixture fixture;
    VaultViewModel& vm = fixture.vm();
    ASSERT_TRUE(fixture.installSample());
    // A clause of the last sample instrument, which a search for "fianza"
    // does not list first.
    const SampleClauseEntry target = SampleLegalCorpusGenerator::allSampleClausesCatalog().back();

    SearchHold hold;
    fixture.beforeSearch = [&hold](const std::string& query) { hold(query); };
    hold.hold();
    vm.setSearchQuery(QStringLiteral("fianza"));
    vm.executeSearch();
    ASSERT_TRUE(WindowModelFixture::waitFor([&] { return hold.arrived().size() == 1; }, 20000));
    // Opened while the search for "fianza" is still held; the hit must be active at once, without
    // waiting for that search.
    vm.openCitation(QString::fromStdString(target.doc), target.page);
    const auto shown = vm.activeHit();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->doc, target.doc);
    EXPECT_EQ(shown->page, target.page);

    // The late answer arrives only now. If it were allowed to select its first hit, as an ordinary
    // answer does, the opened clause would be replaced.
    hold.release();
    ASSERT_TRUE(WindowModelFixture::waitFor([&] { return !vm.isSearching(); }));
    WindowModelFixture::settle();
    EXPECT_FALSE(hold.gaveUp());
    ASSERT_TRUE(vm.activeHit());
    // The same identifier as before the release, so the opened hit itself survived and not merely
    // another one on the same page.
    EXPECT_EQ(vm.activeHit()->nodeId, shown->nodeId);
    EXPECT_EQ(vm.activeHit()->doc, target.doc);
    EXPECT_EQ(vm.activeHit()->page, target.page);
}

// The status line first shrinks its type, down to 0.84 of its size, and is
// cut with "…" only when even that does not fit.
TEST(SearchConsole, StatusLineShrinksBeforeItIsCut)
{
    // Registered before any width is measured, because the widths depend on the font that is
    // found.
    QuillstoneTypography::registerFonts();
    const QString text = QStringLiteral("Consulta restringida \u00B7 0 bytes expuestos");
    const QFont full = QuillstoneTypography::font(11.5 * 1.45, QFont::Normal);
    const double fullWidth = QFontMetricsF(full).horizontalAdvance(text);
    ElidedLabel label(text, Qt::ElideRight);
    label.setFont(full);
    label.setMinimumScale(0.84);
    struct Case {
        double room; // share of the width the text takes at full size
        bool shrunk;
        bool cut;
    } cases[] = {{1.05, false, false}, {0.92, true, false}, {0.86, true, false}, {0.7, true, true}};
    // At 0.92 and 0.86 of the full width, smaller type is enough, as both lie above the 0.84
    // limit. At 0.7 the text is still too wide at the smallest size, so it is shrunk and cut.
    for (const Case& c : cases) {
        // Rounded up to whole pixels, so the room is not less than the share asked for.
        const int width = static_cast<int>(std::ceil(fullWidth * c.room));
        const double points = QuillstoneTypography::pointsOf(label.shownFont(width));
        const QString shown = label.shownLines(width).value(0);
        SCOPED_TRACE(c.room);
        EXPECT_EQ(points < QuillstoneTypography::pointsOf(full), c.shrunk) << points;
        // The full size is 11.5 * 1.45 = 16.675 points, so the type may go down to about 14.0.
        EXPECT_GE(points, 0.84 * QuillstoneTypography::pointsOf(full) - 0.01);
        EXPECT_EQ(shown != text, c.cut) << shown.toStdString();
        if (c.cut) {
            EXPECT_TRUE(shown.endsWith(QStringLiteral("\u2026")));
        }
        // Whatever was shrunk or cut, the result has to fit the width it was made for.
        EXPECT_LE(QFontMetricsF(label.shownFont(width)).horizontalAdvance(shown), width);
    }

    // In the console of a 1080-pixel window at 145 %: never cut at full size.
    WindowModelFixture fixture;
    VaultViewModel& vm = fixture.vm();
    PanelCenterConsoleView console(vm);
    console.resize(275, 660);
    console.show();
    vm.setUIScale(1.45);
    // Covers the ordinary status line and the longer restricted one in the same narrow console.
    for (bool blocked : {false, true}) {
        vm.setIsFailClosedBlocked(blocked);
        WindowModelFixture::settle();
        // The cast gives access to the shown font and text; it relies on the status label being an
        // ElidedLabel.
        auto* stats = static_cast<ElidedLabel*>(console.statsLabel());
        const double fullPoints = QuillstoneTypography::pointsOf(stats->font());
        // The label's own font stays at full size; shrinking shows only in shownFont().
        EXPECT_NEAR(fullPoints, 11.5 * 1.45, 0.05);
        const double shownPoints = QuillstoneTypography::pointsOf(stats->shownFont());
        // A cut text must already be at the smallest size, while an uncut one may have any size
        // from there up.
        if (stats->shownText() != stats->fullText()) {
            EXPECT_NEAR(shownPoints, 0.84 * fullPoints, 0.05) << stats->fullText().toStdString();
        } else {
            EXPECT_GE(shownPoints, 0.84 * fullPoints - 0.05);
        }
    }
}
