/*
 * Drives the six application sheets through the view model and saves a picture of each for a
 * person to look at. Setting a view-model flag opens a sheet, the presenter hands over the dialog,
 * and the dialog is photographed and rejected before the next one opens. The nested loops give 2
 * modes x 2 languages x 2 scales x 6 sheets = 48 pictures, plus 8 of a pressed setup sheet. A last
 * pass forces a failed save and photographs the evidence sheet again. HOME and the save chooser
 * are process-wide, so both are replaced for the run and put back afterwards.
 */
#include "sheets/SavePanel.h"
#include "sheets/SheetDialog.h"
#include "sheets/SheetPresenter.h"
#include "sheets/AboutQuillstoneSheet.h"
#include "sheets/DiagnosticsSheet.h"
#include "sheets/EvidencePreviewSheet.h"
#include "sheets/HowItWorksSheet.h"
#include "sheets/MCPSetupSheet.h"
#include "sheets/OfficeLANQRSheet.h"

#include "app/support/SheetTestModel.h"
#include "app/support/WidgetShots.h"
#include "support/PdfFixtures.h"
#include "theme/QuillstoneTheme.h"
#include "theme/QuillstoneTypography.h"

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace quillstone;
namespace fs = std::filesystem;

// Every sheet in both appearances and languages at sizes 1.0 and 1.45, for
// looking at. Runs only when QUILLSTONE_SHOT_DIR is set.
TEST(SheetShots, EverySheetInBothAppearancesAndLanguages)
{
    // A variable that is set but empty also skips.
    if (qEnvironmentVariableIsEmpty("QUILLSTONE_SHOT_DIR")) GTEST_SKIP() << "QUILLSTONE_SHOT_DIR not set";
    QuillstoneTypography::registerFonts();
    test::SheetTestModel model;
    VaultViewModel& vm = *model.vm;
    QMainWindow window;
    window.resize(1440, 860);
    window.show();
    SheetPresenter presenter(vm, &window);

    test::ScratchDir home;
    const QByteArray oldHome = qgetenv("HOME");
    // Code that reads HOME from here on sees the scratch folder instead of the user's own files.
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    test::writeBytes(home / "quillstone-mcp", "#!/bin/sh\n");
    // The default mode of fs::permissions replaces the old bits, so the stub script ends up
    // readable, writable and executable by its owner alone.
    fs::permissions(home / "quillstone-mcp", fs::perms::owner_all);

    // Opening and fetching are separate steps because the dialog is asked for only after events
    // have settled. The lambdas capture vm and presenter by reference, so the table must not
    // outlive them.
    struct Sheet {
        const char* name;
        std::function<void()> open;
        std::function<SheetDialog*()> get;
    };
    const Sheet sheets[] = {
        {"guide", [&] { vm.setShowHowItWorks(true); }, [&] { return presenter.guideSheet(); }},
        {"mcp", [&] { vm.setShowMCPSetup(true); }, [&] { return presenter.mcpSetupSheet(); }},
        {"office", [&] { vm.setShowLANQRModal(true); }, [&] { return presenter.officeSheet(); }},
        {"evidence", [&] { vm.openEvidenceExporter(); }, [&] { return presenter.evidenceSheet(); }},
        {"diagnostics", [&] { vm.setShowDiagnosticsSheet(true); }, [&] { return presenter.diagnosticsSheet(); }},
        {"about", [&] { vm.setShowAboutSheet(true); }, [&] { return presenter.aboutSheet(); }},
    };
    for (const char* mode : {"editorial_light", "graphite_dark"}) {
        // The application-wide look depends on the mode alone, so it is set once here, while the
        // view model gets its own copy in the inner loop. Dereferencing the optional relies on
        // both strings being valid raw values.
        QuillstoneTheme::applyAppearance(*qApp, *QuillstoneAppearanceModes::fromRawValue(QString::fromLatin1(mode)));
        for (AppLanguage language : {AppLanguage::spanish, AppLanguage::english}) {
            for (double scale : {1.0, 1.45}) {
                vm.setAppearanceMode(*QuillstoneAppearanceModes::fromRawValue(QString::fromLatin1(mode)));
                vm.setLanguage(language);
                vm.setUIScale(scale);
                for (const Sheet& sheet : sheets) {
                    sheet.open();
                    test::SheetTestModel::settle();
                    SheetDialog* dialog = sheet.get();
                    // ASSERT, not EXPECT: the lines below dereference the dialog, so a null one
                    // has to end the test.
                    ASSERT_NE(dialog, nullptr) << sheet.name;
                    if (auto* mcp = qobject_cast<MCPSetupSheet*>(dialog)) {
                        // Show the result lines of a press too.
                        Q_UNUSED(mcp);
                        // A second setup sheet, separate from the presenter's, whose callback
                        // supplies the path of the stub script. It lives on the stack with the
                        // window as parent; leaving the block destroys it first, which also
                        // removes it from the window's children.
                        MCPSetupSheet pressed(vm, [&] { return (home / "quillstone-mcp").string(); }, &window);
                        pressed.open();
                        pressed.connectClients();
                        test::SheetTestModel::settle();
                        // QString::number writes the scale in its short form, so 1.0 ends the name
                        // with 1 and 1.45 with 1.45.
                        const QString pressedShot = test::saveWidgetShot(pressed, QStringLiteral("sheet-%1-pressed-%2-%3-%4")
                                                          .arg(QString::fromLatin1(sheet.name),
                                                               QString::fromLatin1(mode),
                                                               QString::fromStdString(AppLanguages::rawValue(language)),
                                                               QString::number(scale)));
                        EXPECT_EQ(pressed.installLogs().size(), 3);
                        EXPECT_FALSE(pressedShot.isEmpty()) << pressed.width() << "x" << pressed.height();
                        pressed.reject();
                    }
                    test::saveWidgetShot(*dialog, QStringLiteral("sheet-%1-%2-%3-%4")
                                                      .arg(QString::fromLatin1(sheet.name), QString::fromLatin1(mode),
                                                           QString::fromStdString(AppLanguages::rawValue(language)),
                                                           QString::number(scale)));
                    // The sheet is closed and events settle before the next flag is set, so that
                    // two sheets are not open together.
                    dialog->reject();
                    test::SheetTestModel::settle();
                }
            }
        }
    }
    // A save that failed, as the sheet then shows it.
    for (const auto& [mode, language] : {std::pair{"editorial_light", AppLanguage::spanish},
                                         std::pair{"graphite_dark", AppLanguage::english}}) {
        vm.setAppearanceMode(*QuillstoneAppearanceModes::fromRawValue(QString::fromLatin1(mode)));
        vm.setLanguage(language);
        vm.setUIScale(1.0);
        // blocker is a plain file, yet the chooser below uses it as a folder. A path such as
        // blocker/name.pdf cannot be created, which makes the save fail.
        test::writeBytes(home / "blocker", "file");
        // Answers the save request with a path at once, without asking a user.
        SavePanel::setChooser([&](QWidget*, const SavePanel::Request& request) {
            return std::optional<QString>(QString::fromStdString((home / "blocker").string()) + "/" +
                                          request.suggestedName);
        });
        vm.openEvidenceExporter();
        test::SheetTestModel::settle();
        presenter.evidenceSheet()->save(EvidencePreviewSheet::Format::pdf);
        test::SheetTestModel::settle();
        test::saveWidgetShot(*presenter.evidenceSheet(),
                             QStringLiteral("sheet-evidence-failed-%1-%2")
                                 .arg(QString::fromLatin1(mode),
                                      QString::fromStdString(AppLanguages::rawValue(language))));
        presenter.evidenceSheet()->reject();
        test::SheetTestModel::settle();
        // Drops the lambda before home goes away, since it holds home by reference.
        SavePanel::setChooser({});
    }
    qputenv("HOME", oldHome);
}
