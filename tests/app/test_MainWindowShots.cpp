/*
 * Drives the complete main window through Qt events and checks its layout and the hits it lists.
 * Both tests install the sample contracts in a fixture's view model, launch a shell over that
 * model and wait until the window is exposed. They then change appearance and language on the same
 * live window, so a later combination also exercises the switch from the one before it. Since
 * relayout and searching finish in later turns of the event loop, the tests wait first, then save
 * a picture named after the combination, then check.
 */
#include "app/support/WidgetShots.h"
#include "app/support/WindowModelFixture.h"

#include "window/CardButton.h"
#include "window/MainCockpitView.h"
#include "window/PanelCenterConsoleView.h"
#include "window/QuillstoneMainApp.h"
#include "window/TopToolbarView.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillstone;
using quillstone::test::WindowModelFixture;

namespace {

// Puts the rectangles of widgets with different parents into one coordinate system, so that their
// edges can be compared. The window has to be an ancestor of the widget, as QWidget::mapTo
// requires.
QRect inWindow(QWidget* widget, QWidget* window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

} // namespace

// The whole window with the sample contracts mounted, in both appearances
// and languages, at the normal and the largest reading size; and at the
// narrowest window the toolbar's controls still fit side by side.
TEST(MainWindowShots, EveryAppearanceLanguageAndSizeFits)
{
    WindowModelFixture fixture;
    VaultViewModel& vm = fixture.vm();
    // Installed before the shell is built, so the window starts with contracts to show.
    ASSERT_TRUE(fixture.installSample());
    QuillstoneMainApp shell(vm);
    shell.launch();
    QMainWindow* window = shell.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    vm.setToastMessage(std::nullopt);

    for (QuillstoneAppearanceMode mode : QuillstoneAppearanceModes::allCases) {
        for (AppLanguage language : AppLanguages::allCases) {
            // 1.45 lies above the toolbar's limit of 1.18. The height check below allows 48 * 1.18
            // = 56.64, rounded to 57, plus 1, so 58 pixels; growth without a limit would give
            // about 70 and fail.
            for (double scale : {1.0, 1.45}) {
                vm.setAppearanceMode(mode);
                vm.setLanguage(language);
                vm.setUIScale(scale);
                for (int width : {1080, 1440}) {
                    window->resize(width, width == 1080 ? 660 : 860);
                    // Rebuilt panes show and lay out in later turns of the
                    // event loop; pages are drawn off the main thread.
                    QTest::qWait(350);
                    // Handling one event can post another, such as a new layout request, so one
                    // pass may leave work behind.
                    for (int turn = 0; turn < 5; ++turn) {
                        QCoreApplication::sendPostedEvents();
                        QCoreApplication::processEvents();
                    }
                    // The scale goes into the name as a whole percentage, so 1.45 at the narrow
                    // width ends in "-145-1080".
                    const QString name = QStringLiteral("main-window-%1-%2-%3-%4")
                                             .arg(QuillstoneAppearanceModes::rawValue(mode),
                                                  QString::fromStdString(AppLanguages::rawValue(language)))
                                             .arg(qRound(scale * 100))
                                             .arg(width);
                    quillstone::test::saveWidgetShot(*window, name);

                    // The toolbar and its widgets are looked up again in each round, after the
                    // relayout, so no rectangle from an earlier size is compared.
                    TopToolbarView* toolbar = shell.cockpit()->toolbar();
                    const QRect subtitle = inWindow(toolbar->subtitleLabel(), window);
                    const QRect appearance =
                        inWindow(toolbar->appearanceButton(QuillstoneAppearanceMode::editorialLight), window);
                    const QRect guide = inWindow(toolbar->guideButton(), window);
                    EXPECT_LE(guide.right(), window->width()) << name.toStdString();
                    // QRect::right() is the last column inside the rectangle (left + width - 1),
                    // so a strict "less than" means the subtitle and the first appearance button
                    // share no column.
                    EXPECT_LT(subtitle.right(), appearance.left()) << name.toStdString();
                    // The toolbar stops growing above 1.18.
                    EXPECT_LE(toolbar->height(), qRound(48 * 1.18) + 1) << name.toStdString();
                    EXPECT_FALSE(shell.cockpit()->console()->hitRows().isEmpty()) << name.toStdString();
                }
            }
        }
    }
}

// Typing into the search field of the whole window: the console lists the
// typed query's hits once its answer is back, in both appearances and
// languages.
TEST(MainWindowShots, TypedQueryListsItsHits)
{
    WindowModelFixture fixture;
    VaultViewModel& vm = fixture.vm();
    ASSERT_TRUE(fixture.installSample());
    QuillstoneMainApp shell(vm);
    shell.launch();
    QMainWindow* window = shell.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    vm.setToastMessage(std::nullopt);
    // This pointer is used through the whole loop, so the console has to outlive changes of
    // appearance and language.
    PanelCenterConsoleView* console = shell.cockpit()->console();

    const QString query = QStringLiteral("fianza de cumplimiento");
    std::vector<std::string> expected;
    // The index is asked directly, with the view model's own limit, to get the reference list.
    // Once is enough, because the same titles are expected in each appearance and language.
    for (const CitationHit& hit : vm.index()->search(query.toStdString(), std::nullopt, VaultViewModel::searchLimit).hits)
        expected.push_back(hit.clauseTitle);
    // With an empty reference list, a console that shows nothing would pass.
    ASSERT_FALSE(expected.empty());

    for (QuillstoneAppearanceMode mode : QuillstoneAppearanceModes::allCases) {
        for (AppLanguage language : AppLanguages::allCases) {
            vm.setAppearanceMode(mode);
            vm.setLanguage(language);
            console->searchField()->clear();
            // Lets the search caused by clearing end first, so that the next wait concerns the
            // typed query alone.
            ASSERT_TRUE(WindowModelFixture::waitFor([&] { return !vm.isSearching(); }));
            console->searchField()->setFocus();
            QTest::keyClicks(console->searchField(), query);
            ASSERT_TRUE(WindowModelFixture::waitFor([&] { return !vm.isSearching(); }));
            QTest::qWait(200);
            WindowModelFixture::settle();
            const QString name = QStringLiteral("main-window-typed-%1-%2")
                                     .arg(QuillstoneAppearanceModes::rawValue(mode),
                                          QString::fromStdString(AppLanguages::rawValue(language)));
            quillstone::test::saveWidgetShot(*window, name);

            std::vector<std::string> shown;
            // A row's accessible name carries the clause title. Comparing whole vectors checks the
            // number and order of the rows as well as their texts.
            for (CardButton* row : console->hitRows()) shown.push_back(row->accessibleName().toStdString());
            EXPECT_EQ(shown, expected) << name.toStdString();
        }
    }
}
