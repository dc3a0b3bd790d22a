/*
 * Drives the desktop window and its widgets on top of a fixture's view model and checks both
 * directions: presses on widgets and actions change the model, and changes in the model show up in
 * pane widths, toast, menu texts and colours. Apart from the plain width table, the tests make the
 * fixture first and the widgets after it, so that the widgets are destroyed before the model they
 * were built on. Model flags are mostly read straight after a press, while visibility and geometry
 * are read once events have been processed or an animation has been waited for.
 */
#include "app/support/WindowModelFixture.h"

#include "theme/QuillstonePalette.h"
#include "theme/QuillstoneTypography.h"
#include "theme/SoberButton.h"
#include "window/MainCockpitView.h"
#include "window/PaneWidths.h"
#include "window/PanelCenterConsoleView.h"
#include "window/PanelLeftVaultsView.h"
#include "window/PanelRightViewerView.h"
#include "window/QuillstoneMainApp.h"
#include "window/ToastView.h"
#include "window/TopToolbarView.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillstone;
using quillstone::test::WindowModelFixture;

namespace {

// Looks one level deep: top-level entries without a menu are skipped, and an action inside a
// submenu would not be found. Actions are matched by pointer, so two results can be compared to
// tell whether two actions share a menu.
QMenu* menuWithAction(QMainWindow& window, QAction* action)
{
    for (QAction* top : window.menuBar()->actions()) {
        if (top->menu() != nullptr && top->menu()->actions().contains(action)) {
            return top->menu();
        }
    }
    // Callers assert on null before they use the menu.
    return nullptr;
}

} // namespace

// The viewer takes half the row and the sidebar and console share the other half: at 1440 that is
// 720, and 720 - 278 leaves 442. The sidebar stays within 265 to 295 in these rows, so at 2400 the
// extra room goes to the console, 1200 - 295 = 905.
TEST(PaneWidths, FollowTheWindowWidth)
{
    struct Case {
        double width;
        bool sidebar;
        PaneWidths expected;
    };
    // In the 600 row with a sidebar, the viewer gets half of 780, 390, and the console still gets
    // 265 rather than the 125 left over, so the three panes add up to 920.
    const Case cases[] = {
        {1440, true, {278, 442, 720}},
        {1080, true, {265, 275, 540}},
        {1600, true, {295, 505, 800}},
        {1440, false, {0, 720, 720}},
        // Below 780 the row is laid out for 780 (wider than the window).
        {600, true, {265, 265, 390}},
        {600, false, {0, 390, 390}},
        {2400, true, {295, 905, 1200}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PaneWidths::forWidth(c.width, c.sidebar), c.expected) << c.width << " sidebar " << c.sidebar;
    }
}

TEST(MainCockpitView, PanesTakeTheirWidthsAndTheSidebarSlidesAway)
{
    WindowModelFixture fixture;
    MainCockpitView cockpit(fixture.vm());
    cockpit.resize(1440, 820);
    cockpit.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(cockpit.paneWidths(), (PaneWidths{278, 442, 720}));
    EXPECT_EQ(cockpit.sidebar()->width(), 278);
    // The console's own height is used as the expected one, so only its position and width are
    // under test: it starts where the 278 wide sidebar ends.
    EXPECT_EQ(cockpit.console()->geometry(), QRect(278, 0, 442, cockpit.console()->height()));
    EXPECT_EQ(cockpit.viewerPanel()->x(), 720);
    EXPECT_EQ(cockpit.viewerPanel()->width(), 720);

    cockpit.resize(1080, 700);
    QCoreApplication::processEvents();
    // Half of 1080 is 540; the sidebar is at its narrowest, 265, which leaves the console 275.
    EXPECT_EQ(cockpit.paneWidths(), (PaneWidths{265, 275, 540}));

    // Hiding animates for 0.16 s, then the console takes the room.
    fixture.vm().setIsSidebarVisible(false);
    EXPECT_TRUE(cockpit.isSidebarAnimating());
    // The limit is far above the length of the slide, so a slow machine does not fail here. The
    // final widths hold only once the animation has ended.
    ASSERT_TRUE(WindowModelFixture::waitFor([&] { return !cockpit.isSidebarAnimating(); }, 2000));
    // The viewer keeps its 540 and the console alone gains the sidebar's 265, going from 275 to
    // 540.
    EXPECT_EQ(cockpit.paneWidths(), (PaneWidths{0, 540, 540}));
    EXPECT_FALSE(cockpit.sidebar()->isVisible());
    EXPECT_EQ(cockpit.console()->x(), 0);

    fixture.vm().setIsSidebarVisible(true);
    ASSERT_TRUE(WindowModelFixture::waitFor([&] { return !cockpit.isSidebarAnimating(); }, 2000));
    EXPECT_EQ(cockpit.paneWidths(), (PaneWidths{265, 275, 540}));
    EXPECT_TRUE(cockpit.sidebar()->isVisible());
    EXPECT_EQ(cockpit.sidebar()->x(), 0);
}

TEST(MainCockpitView, ControlBackslashTogglesTheSidebarFlag)
{
    WindowModelFixture fixture;
    QuillstoneMainApp shell(fixture.vm());
    shell.window()->show();
    shell.window()->activateWindow();
    // Key shortcuts of a window fire only while it is active, so the presses below must wait for
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell.window()));
    ASSERT_TRUE(fixture.vm().isSidebarVisible());
    QTest::keyClick(shell.window(), Qt::Key_Backslash, Qt::ControlModifier);
    EXPECT_FALSE(fixture.vm().isSidebarVisible());
    // The flag flips at once while the slide is still running, so the second press arrives in
    // mid-animation and has to turn it round.
    EXPECT_TRUE(shell.cockpit()->isSidebarAnimating());
    QTest::keyClick(shell.window(), Qt::Key_Backslash, Qt::ControlModifier);
    EXPECT_TRUE(fixture.vm().isSidebarVisible());
    ASSERT_TRUE(WindowModelFixture::waitFor([&] { return !shell.cockpit()->isSidebarAnimating(); }, 2000));
    // The expected width is worked out from the cockpit's actual width, since the window is not
    // given a fixed size here.
    EXPECT_EQ(shell.cockpit()->paneWidths().left, PaneWidths::forWidth(shell.cockpit()->width(), true).left);
}

TEST(QuillstoneMainApp, KeyboardShortcutsReachTheirActions)
{
    WindowModelFixture fixture;
    VaultViewModel& vm = fixture.vm();
    QuillstoneMainApp shell(vm);
    shell.window()->show();
    shell.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell.window()));

    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double expected;
    };
    // Each press starts from the scale the one before left, so the order matters: 1.0, 1.15, 1.3,
    // 1.15, 1.0, 0.9. Equal and Plus both increase, so the shortcut works with or without Shift on
    // layouts where the two share a key.
    const Press presses[] = {
        {Qt::Key_Equal, Qt::ControlModifier, 1.15},
        {Qt::Key_Plus, Qt::ControlModifier, 1.3},
        {Qt::Key_Minus, Qt::ControlModifier, 1.15},
        {Qt::Key_0, Qt::ControlModifier, 1.0},
        {Qt::Key_Minus, Qt::ControlModifier, 0.9},
    };
    for (const Press& press : presses) {
        QTest::keyClick(shell.window(), press.key, press.modifiers);
        EXPECT_DOUBLE_EQ(vm.uiScale(), press.expected) << press.key;
    }

    // Ctrl+K puts the focus in the search field.
    shell.cockpit()->toolbar()->setFocus();
    // The focus was moved to the toolbar first, so the field cannot pass on focus it already had.
    QTest::keyClick(shell.window(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(shell.cockpit()->console()->searchField()->hasFocus());
}

TEST(ToastView, ShowsTheMessageWithOrWithoutUndoAndCloses)
{
    WindowModelFixture fixture;
    VaultViewModel& vm = fixture.vm();
    MainCockpitView cockpit(vm);
    cockpit.resize(1440, 820);
    cockpit.show();
    ToastView* toast = cockpit.toast();

    // Starts from no message at all, which must leave the toast hidden even though the cockpit is
    // shown.
    vm.setToastMessage(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_FALSE(toast->isVisible());

    // Without an undo candidate: the message and the close symbol only.
    vm.showToast(QStringLiteral("Carpeta vinculada"), false);
    QCoreApplication::processEvents();
    ASSERT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->messageLabel()->text(), QStringLiteral("Carpeta vinculada"));
    EXPECT_FALSE(toast->undoButton()->isVisible());
    EXPECT_TRUE(toast->closeButton()->isVisible());
    // In the bottom-right corner, 16 points in.
    EXPECT_EQ(toast->geometry().right(), cockpit.width() - 17);
    // QRect's right and bottom are the last pixel inside, one less than position plus size: at a
    // width of 1440 the last pixel is 1423, which leaves 1424 to 1439, 16 pixels, free.
    EXPECT_EQ(toast->geometry().bottom(), cockpit.height() - 17);

    // With one: the undo button in the language of the moment.
    VaultMount gone;
    // The test never creates this folder; the undo press further down depends on that.
    gone.id = "vault_gone";
    gone.displayName = "Archivo";
    gone.rootPath = fixture.path(QStringLiteral("no-such-folder")).toStdString();
    for (AppLanguage language : {AppLanguage::spanish, AppLanguage::english}) {
        vm.setLanguage(language);
        vm.setUndoVaultCandidate(gone);
        vm.showToast(QStringLiteral("Bóveda desvinculada"), true);
        QCoreApplication::processEvents();
        ASSERT_TRUE(toast->undoButton()->isVisible());
        EXPECT_EQ(toast->undoButton()->text(),
                  language == AppLanguage::english ? QStringLiteral("Undo (5s)") : QStringLiteral("Deshacer (5s)"));
    }

    // Close clears the message at once; the undo stays for the timer.
    QTest::mouseClick(toast->closeButton(), Qt::LeftButton);
    // The message is gone as soon as the click returns; the widget is checked only after events
    // have been processed.
    EXPECT_FALSE(vm.toastMessage().has_value());
    EXPECT_TRUE(vm.undoVaultCandidate().has_value());
    QCoreApplication::processEvents();
    EXPECT_FALSE(toast->isVisible());

    // Undo takes the candidate; its folder is gone, so nothing is mounted
    // and the toast that follows offers no undo.
    vm.showToast(QStringLiteral("Bóveda desvinculada"), true);
    QCoreApplication::processEvents();
    // The candidate set in the last round of the language loop is still held, since closing the
    // toast left it alone, so the button is offered again without setting it anew.
    QTest::mouseClick(toast->undoButton(), Qt::LeftButton);
    EXPECT_FALSE(vm.undoVaultCandidate().has_value());
    // Comparing optionals lets both outcomes pass, no message or a different one; only the old
    // text still standing would fail.
    EXPECT_NE(vm.toastMessage(), std::optional<QString>(QStringLiteral("Bóveda desvinculada")));
    EXPECT_FALSE(vm.isIndexing());
    QCoreApplication::processEvents();
    EXPECT_FALSE(toast->undoButton()->isVisible());

    // The toast grows with the reading size, without a cap.
    vm.setUIScale(1.45);
    vm.showToast(QStringLiteral("Aviso"), false);
    QCoreApplication::processEvents();
    // 12 points at scale 1.45 make 17.4; the tolerance allows for rounding in the font size.
    EXPECT_NEAR(QuillstoneTypography::pointsOf(toast->messageLabel()->font()), 17.4, 0.01);
}

TEST(QuillstoneMainApp, WindowAndMenus)
{
    WindowModelFixture fixture;
    VaultViewModel& vm = fixture.vm();
    QuillstoneMainApp shell(vm);
    QMainWindow* window = shell.window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quillstone"));
    EXPECT_EQ(window->size(), QSize(1440, 860));
    EXPECT_EQ(window->minimumSize(), QSize(1080, 660));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());

    struct Item {
        QAction* action;
        const char* es;
        const char* en;
        QList<QKeySequence> shortcuts;
    };
    // Whole shortcut lists are compared, so an extra shortcut fails as well as a missing one, and
    // an empty list means the action must have none. Increase is split into two actions with one
    // key each.
    const Item items[] = {
        {shell.aboutAction(), "Acerca de Quillstone\u2026", "About Quillstone\u2026", {}},
        {shell.increaseAction(), "Aumentar tamaño de lectura (+15%)", "Increase Reading Size (+15%)",
         {QKeySequence(Qt::CTRL | Qt::Key_Plus)}},
        {shell.increaseEqualsAction(), "Aumentar tamaño de lectura (=)", "Increase Reading Size (=)",
         {QKeySequence(Qt::CTRL | Qt::Key_Equal)}},
        {shell.decreaseAction(), "Reducir tamaño de lectura (-15%)", "Decrease Reading Size (-15%)",
         {QKeySequence(Qt::CTRL | Qt::Key_Minus)}},
        {shell.resetAction(), "Restablecer tamaño de lectura (100%)", "Reset Reading Size (100%)",
         {QKeySequence(Qt::CTRL | Qt::Key_0)}},
        {shell.diagnosticsAction(), "Exportar Diagnóstico del Sistema\u2026", "Export System Diagnostics\u2026", {}},
        {shell.guideAction(), "Guía Operativa", "Operations Guide", {}},
        {shell.quitAction(), "Salir de Quillstone", "Quit Quillstone", {QKeySequence(Qt::CTRL | Qt::Key_Q)}},
    };
    for (AppLanguage language : {AppLanguage::spanish, AppLanguage::english}) {
        vm.setLanguage(language);
        for (const Item& item : items) {
            // The table holds UTF-8 bytes, hence the explicit conversion for accents and the
            // ellipsis. The same action objects are read in both rounds, so their texts have to
            // follow a language change while the window exists.
            EXPECT_EQ(item.action->text(), QString::fromUtf8(language == AppLanguage::english ? item.en : item.es));
            EXPECT_EQ(item.action->shortcuts(), item.shortcuts) << item.en;
        }
    }
    // About, diagnostics and the guide live under Help; the menu that holds
    // Quit offers nothing that opens another window.
    QMenu* help = menuWithAction(*window, shell.aboutAction());
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help, menuWithAction(*window, shell.diagnosticsAction()));
    EXPECT_EQ(help, menuWithAction(*window, shell.guideAction()));
    EXPECT_EQ(help->title(), QStringLiteral("&Help"));
    QMenu* file = menuWithAction(*window, shell.quitAction());
    ASSERT_NE(file, nullptr);
    // The list must match exactly: even a separator next to Quit would fail, being an action too.
    EXPECT_EQ(file->actions(), QList<QAction*>{shell.quitAction()});

    // The three Help items only raise their sheet flags.
    shell.aboutAction()->trigger();
    shell.diagnosticsAction()->trigger();
    shell.guideAction()->trigger();
    EXPECT_TRUE(vm.showAboutSheet());
    EXPECT_TRUE(vm.showDiagnosticsSheet());
    EXPECT_TRUE(vm.showHowItWorks());
    // A sheet flag that none of the three items should touch.
    EXPECT_FALSE(vm.showMCPSetup());

    // Application activity reaches the model.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    // No events are processed after the signal, so the model must have followed by the time the
    // emit returns. Sending the signal by hand keeps the result independent of how the desktop
    // hands out focus.
    EXPECT_FALSE(vm.isWindowActive());
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(vm.isWindowActive());

    // Quit closes the one window (and so ends the application).
    window->show();
    // Without this, the check after Quit would also pass for a window that never appeared.
    ASSERT_TRUE(window->isVisible());
    shell.quitAction()->trigger();
    EXPECT_FALSE(window->isVisible());
}

TEST(QuillstoneMainApp, ReadingSizeItemsStepTheLadderAndStoreIt)
{
    WindowModelFixture fixture;
    VaultViewModel& vm = fixture.vm();
    QuillstoneMainApp shell(vm);
    struct Case {
        double from;
        QAction* action;
        double expected;
    };
    // The rungs are 0.9, 1.0, 1.15, 1.3 and 1.45. A value between them counts as its nearest rung
    // before the step: 1.14 is taken as 1.15 and rises to 1.3, and 1.16 falls to 1.0. The ends
    // hold, so increasing from 1.5, which lies above the top rung, comes down to 1.45.
    const Case cases[] = {
        {0.9, shell.increaseAction(), 1.0},         {1.0, shell.increaseAction(), 1.15},
        {1.14, shell.increaseEqualsAction(), 1.3},  {1.45, shell.increaseAction(), 1.45},
        {1.5, shell.increaseEqualsAction(), 1.45},  {1.45, shell.decreaseAction(), 1.3},
        {1.0, shell.decreaseAction(), 0.9},         {0.9, shell.decreaseAction(), 0.9},
        {1.16, shell.decreaseAction(), 1.0},        {1.3, shell.resetAction(), 1.0},
    };
    for (const Case& c : cases) {
        vm.setUIScale(c.from);
        c.action->trigger();
        EXPECT_DOUBLE_EQ(vm.uiScale(), c.expected) << c.from << " " << c.action->text().toStdString();
        EXPECT_DOUBLE_EQ(vm.settings().value(QStringLiteral("qs_ui_scale")).toDouble(), c.expected);
    }
}

TEST(QuillstoneMainApp, StoredPreferencesAreClampedAndPushedAtAppear)
{
    struct Case {
        QVariant storedScale;
        QString storedMode;
        double scale;
        QuillstoneAppearanceMode mode;
    };
    // Scales are held to 0.9 to 1.5 and rounded to two decimals, so 1.234 gives 1.23; text that is
    // no number gives 1.0. Mode names must match in case too, and an unknown or empty one falls
    // back to the light mode.
    const Case cases[] = {
        {2.0, QStringLiteral("graphite_dark"), 1.5, QuillstoneAppearanceMode::graphiteDark},
        {0.5, QStringLiteral("editorial_light"), 0.9, QuillstoneAppearanceMode::editorialLight},
        {1.234, QStringLiteral("GRAPHITE_DARK"), 1.23, QuillstoneAppearanceMode::editorialLight},
        {QStringLiteral("large"), QString(), 1.0, QuillstoneAppearanceMode::editorialLight},
    };
    for (const Case& c : cases) {
        WindowModelFixture fixture;
        {
            // The inner scope matters: QSettings writes its pending values when destroyed, so the
            // file is complete before the preferences are read.
            QSettings stored(fixture.settingsFile(), QSettings::IniFormat);
            stored.setValue(QStringLiteral("qs_ui_scale"), c.storedScale);
            stored.setValue(QStringLiteral("qs_appearance_mode"), c.storedMode);
        }
        QuillstoneMainApp shell(fixture.vm());
        // Called directly because the window is never shown in this test.
        shell.syncStoredPreferences();
        EXPECT_DOUBLE_EQ(fixture.vm().uiScale(), c.scale) << c.storedScale.toString().toStdString();
        // The corrected scale is also written back, so 2.0 in the store becomes 1.5 and does not
        // need clamping again.
        EXPECT_DOUBLE_EQ(fixture.vm().settings().value(QStringLiteral("qs_ui_scale")).toDouble(), c.scale);
        EXPECT_EQ(fixture.vm().appearanceMode(), c.mode) << c.storedMode.toStdString();
    }
}

TEST(QuillstoneMainApp, AppearanceSwitchIsStoredAndRepaintsTheWindow)
{
    WindowModelFixture fixture;
    VaultViewModel& vm = fixture.vm();
    QuillstoneMainApp shell(vm);
    shell.window()->show();
    QCoreApplication::processEvents();
    // Processes pending events before grabbing, so a repaint caused by a mode change is in the
    // image. The mask drops the alpha byte, leaving a plain RRGGBB value to compare.
    auto toolbarPixel = [&] {
        QCoreApplication::processEvents();
        const QImage image = shell.cockpit()->grab().toImage();
        // A point of the toolbar's background between its two groups.
        return image.pixelColor(image.width() / 2, 20).rgb() & 0xFFFFFF;
    };
    EXPECT_EQ(toolbarPixel(), 0xF6F5F2u);

    vm.setAppearanceMode(QuillstoneAppearanceMode::graphiteDark);
    EXPECT_EQ(vm.settings().value(QStringLiteral("qs_appearance_mode")).toString(), QStringLiteral("graphite_dark"));
    EXPECT_EQ(shell.window()->palette().color(QPalette::Window).rgb() & 0xFFFFFF, 0x1B1C20u);
    EXPECT_EQ(toolbarPixel(), 0x1B1C20u);
    const QImage dark = shell.cockpit()->console()->grab().toImage();
    // Sampled close to the bottom left corner. The console has its own dark shade, so this tells
    // it apart from the toolbar and window colour 0x1B1C20.
    EXPECT_EQ(dark.pixelColor(2, dark.height() - 2).rgb() & 0xFFFFFF, 0x1E2025u);

    // Switching back must restore the very colours seen at the start, with nothing dark left in
    // the palette or the toolbar.
    vm.setAppearanceMode(QuillstoneAppearanceMode::editorialLight);
    EXPECT_EQ(vm.settings().value(QStringLiteral("qs_appearance_mode")).toString(), QStringLiteral("editorial_light"));
    EXPECT_EQ(shell.window()->palette().color(QPalette::Window).rgb() & 0xFFFFFF, 0xF6F5F2u);
    EXPECT_EQ(toolbarPixel(), 0xF6F5F2u);
}
