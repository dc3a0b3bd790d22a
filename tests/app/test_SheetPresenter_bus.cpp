/*
 * Runs the sheets under a real presenter, view model and main window. A change in the view model
 * makes the presenter open, update or close a sheet, and a click or Escape travels back and clears
 * the state that opened it. Tests call settle() between a change and the checks that depend on it.
 * The save panel is replaced by a chooser shared by the whole process, which the fixture removes
 * after each test. Some tests also use the clipboard, the HOME variable and the zbarimg program.
 */
#include "sheets/AboutQuillstoneSheet.h"
#include "sheets/DiagnosticsSheet.h"
#include "sheets/ElidedTextField.h"
#include "sheets/EvidencePreviewSheet.h"
#include "sheets/HowItWorksSheet.h"
#include "sheets/MCPSetupSheet.h"
#include "sheets/OfficeLANQRSheet.h"
#include "sheets/SavePanel.h"
#include "sheets/SheetCloseButton.h"
#include "sheets/SheetHeader.h"
#include "sheets/SheetPicture.h"
#include "sheets/SheetPresenter.h"

#include "app/support/SheetTestModel.h"
#include "platform/JsonText.h"
#include "sharing/MCPAutoConfigurator.h"
#include "support/PdfFixtures.h"
#include "theme/QuillstoneTypography.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace quillstone;
namespace fs = std::filesystem;

namespace {

// Looks through all descendants and returns null when none has both the name and the type T. Tests
// use that null as well, to show that a part is absent, and ask for plain QWidget where the type
// does not matter.
template <typename T>
T* child(QWidget* parent, const char* name)
{
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// Owns what a test needs and the order in which it goes away: the presenter first, in TearDown,
// then the window, and the model last because sheets refer to its view model.
class SheetPresenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(1200, 800);
        // The window is shown before the presenter exists, so that sheets open over a visible
        // parent.
        window.show();
        presenter = std::make_unique<SheetPresenter>(vm(), &window);
    }
    void TearDown() override
    {
        // The chooser outlives the fixture and its lambda holds this object's address, so it has
        // to go before the object does.
        SavePanel::setChooser({});
        presenter.reset();
        // Gives work left over from closing a last turn while the window and the view model still
        // exist.
        test::SheetTestModel::settle();
    }
    VaultViewModel& vm() { return *model.vm; }

    // The save panel answers with `path`, or cancels when it is empty.
    void answerSavePanel(const std::optional<QString>& path)
    {
        // The answer is captured by value because the chooser runs later, when this function's
        // argument is gone. No dialog appears; the request is kept so that tests can check what
        // the panel would have been given.
        SavePanel::setChooser([this, path](QWidget*, const SavePanel::Request& request) {
            lastRequest = request;
            ++panelRuns;
            return path;
        });
    }

    // Declared first, hence destroyed last: the window and the sheets below it may not outlive the
    // view model.
    test::SheetTestModel model;
    QMainWindow window;
    std::unique_ptr<SheetPresenter> presenter;
    SavePanel::Request lastRequest;
    int panelRuns = 0;
};

// The two ways a user can dismiss a sheet. Both must end in the same state.
enum class CloseBy { headerButton, escape };

// Describes one sheet that a boolean in the view model governs: how to set it, read it and find
// its sheet. The functions take the view model and presenter as arguments, which lets the table be
// a constant outside the fixture.
struct FlagRow {
    const char* name;
    std::function<void(VaultViewModel&, bool)> set;
    std::function<bool(const VaultViewModel&)> get;
    std::function<SheetDialog*(const SheetPresenter&)> sheet;
    const char* objectName;
};

// The evidence sheet has no row because artifacts open it, not a flag; it has a test of its own. A
// new sheet with a flag belongs here to get the shared open and close checks.
const FlagRow kFlags[] = {
    {"guide", [](VaultViewModel& vm, bool on) { vm.setShowHowItWorks(on); },
     [](const VaultViewModel& vm) { return vm.showHowItWorks(); },
     [](const SheetPresenter& p) -> SheetDialog* { return p.guideSheet(); }, "HowItWorksSheet"},
    {"mcp", [](VaultViewModel& vm, bool on) { vm.setShowMCPSetup(on); },
     [](const VaultViewModel& vm) { return vm.showMCPSetup(); },
     [](const SheetPresenter& p) -> SheetDialog* { return p.mcpSetupSheet(); }, "MCPSetupSheet"},
    {"office", [](VaultViewModel& vm, bool on) { vm.setShowLANQRModal(on); },
     [](const VaultViewModel& vm) { return vm.showLANQRModal(); },
     [](const SheetPresenter& p) -> SheetDialog* { return p.officeSheet(); }, "OfficeLANQRSheet"},
    {"about", [](VaultViewModel& vm, bool on) { vm.setShowAboutSheet(on); },
     [](const VaultViewModel& vm) { return vm.showAboutSheet(); },
     [](const SheetPresenter& p) -> SheetDialog* { return p.aboutSheet(); }, "AboutQuillstoneSheet"},
    {"diagnostics", [](VaultViewModel& vm, bool on) { vm.setShowDiagnosticsSheet(on); },
     [](const VaultViewModel& vm) { return vm.showDiagnosticsSheet(); },
     [](const SheetPresenter& p) -> SheetDialog* { return p.diagnosticsSheet(); }, "DiagnosticsSheet"},
};

// Closes a sheet as a user would. Treat the pointer as dead afterwards, since a closed sheet may
// be destroyed; ask the presenter again instead.
void closeSheet(SheetDialog* sheet, CloseBy how)
{
    if (how == CloseBy::headerButton) {
        QTest::mouseClick(sheet->header()->closeButton(), Qt::LeftButton);
    } else {
        // The key goes straight to the sheet, so the result does not depend on which window has
        // the focus.
        QTest::keyClick(sheet, Qt::Key_Escape);
    }
    test::SheetTestModel::settle();
}

} // namespace

TEST_F(SheetPresenterTest, EachFlagOpensItsSheetWindowModallyAndClosingClearsIt)
{
    // One presenter serves all ten rounds, five sheets closed in two ways, so each later round
    // also shows that the earlier close left nothing behind that blocks reopening.
    for (const FlagRow& row : kFlags) {
        for (CloseBy how : {CloseBy::headerButton, CloseBy::escape}) {
            SCOPED_TRACE(std::string(row.name) + (how == CloseBy::escape ? " / Escape" : " / button"));
            row.set(vm(), true);
            test::SheetTestModel::settle();
            SheetDialog* sheet = row.sheet(*presenter);
            ASSERT_NE(sheet, nullptr);
            EXPECT_EQ(sheet->objectName(), QString::fromLatin1(row.objectName));
            EXPECT_TRUE(sheet->isVisible());
            // Window modality blocks only the parent window, which is why the parent is checked
            // along with it.
            EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
            EXPECT_EQ(sheet->parentWidget(), &window);
            closeSheet(sheet, how);
            // Closing has to write back to the view model. If the flag stayed true, setting it to
            // true again would be no change and the sheet might not reopen.
            EXPECT_FALSE(row.get(vm()));
            EXPECT_EQ(row.sheet(*presenter), nullptr);
        }
    }
}

// Covers the opposite direction to the test above: the view model drops the flag and the sheet has
// to follow without any input from the user.
TEST_F(SheetPresenterTest, ClearingAFlagElsewhereClosesTheSheetAndSettingItAgainReopens)
{
    vm().setShowAboutSheet(true);
    test::SheetTestModel::settle();
    // QPointer turns null when its object is destroyed, so the later check tells a deleted sheet
    // from one that is merely hidden.
    QPointer<SheetDialog> first = presenter->aboutSheet();
    ASSERT_TRUE(first);
    vm().setShowAboutSheet(false);
    test::SheetTestModel::settle();
    EXPECT_FALSE(first);
    vm().setShowAboutSheet(true);
    test::SheetTestModel::settle();
    ASSERT_NE(presenter->aboutSheet(), nullptr);
    EXPECT_TRUE(presenter->aboutSheet()->isVisible());
}

TEST_F(SheetPresenterTest, EvidenceSheetShowsTheCurrentCertificateAndDismissalClearsIt)
{
    // The certificate is made for the active hit, so the test model has to start with one.
    ASSERT_TRUE(vm().activeHit().has_value());
    vm().openEvidenceExporter();
    test::SheetTestModel::settle();
    ASSERT_TRUE(vm().previewEvidenceArtifacts().has_value());
    EvidencePreviewSheet* sheet = presenter->evidenceSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->artifacts(), *vm().previewEvidenceArtifacts());
    EXPECT_NE(child<QWidget>(sheet, "certificatePreview"), nullptr);

    // A newer certificate while the sheet is up replaces the shown one.
    auto newer = *vm().previewEvidenceArtifacts();
    // A value of the right length for a SHA-256 in hex that is easy to tell from the real digest.
    newer.computedSHA256 = std::string(64, 'a');
    vm().setPreviewEvidenceArtifacts(newer);
    test::SheetTestModel::settle();
    // The pointer must be the same: the open sheet takes the new content, and no second sheet is
    // stacked on it.
    ASSERT_EQ(presenter->evidenceSheet(), sheet);
    EXPECT_EQ(sheet->artifacts().computedSHA256, newer.computedSHA256);

    closeSheet(sheet, CloseBy::escape);
    // Dismissal clears the artifacts themselves, as they double as the signal that the sheet
    // should be up. Opening the exporter again then makes a new set.
    EXPECT_FALSE(vm().previewEvidenceArtifacts().has_value());
    vm().openEvidenceExporter();
    test::SheetTestModel::settle();
    ASSERT_NE(presenter->evidenceSheet(), nullptr);
    EXPECT_TRUE(presenter->evidenceSheet()->isVisible());
}

TEST_F(SheetPresenterTest, EachDiagnosticsPresentationIsBuiltAfresh)
{
    // The comma at the end matters: without it, a search for 1 would also be met by 12.
    const auto count = [](std::size_t n) { return "\"tccReadOnlyVaultCount\" : " + std::to_string(n) + ","; };
    const std::size_t mounted = vm().vaults().size();
    vm().setShowDiagnosticsSheet(true);
    test::SheetTestModel::settle();
    // Copied out because the sheet it comes from is closed two steps later.
    const std::string first = presenter->diagnosticsSheet()->shownText();
    EXPECT_NE(first.find(count(mounted)), std::string::npos) << first;
    closeSheet(presenter->diagnosticsSheet(), CloseBy::headerButton);

    VaultMount mount;
    mount.id = "v_test";
    mount.displayName = "Expedientes";
    mount.rootPath = "/nonexistent/expedientes";
    // Raises both numbers by one mount: the total becomes mounted + 1, and the unreachable count
    // becomes 1.
    mount.isReachable = false;
    auto vaults = vm().vaults();
    vaults.push_back(mount);
    vm().setVaults(vaults);
    vm().setShowDiagnosticsSheet(true);
    test::SheetTestModel::settle();
    const std::string second = presenter->diagnosticsSheet()->shownText();
    EXPECT_NE(second.find(count(mounted + 1)), std::string::npos) << second;
    // This is the last key, so a line break follows the number where the other count has a comma.
    // It also rules out 10 and above.
    EXPECT_NE(second.find("\"unreachableVaultCount\" : 1\n"), std::string::npos) << second;
}

// Runs both buttons through the whole path: suggested name, panel request, bytes on disk, and the
// sheet closing after success.
TEST_F(SheetPresenterTest, EvidenceSavesTheExactBytesUnderTheSuggestedName)
{
    struct Row {
        const char* button;
        QString filter;
        QString suffix;
        std::function<std::vector<std::uint8_t>(const ForensicCertificateArtifacts&)> bytes;
    };
    const Row rows[] = {
        {"savePNG", QStringLiteral("PNG (*.png)"), QStringLiteral("png"),
         [](const ForensicCertificateArtifacts& a) { return a.pngData; }},
        {"savePDF", QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"),
         [](const ForensicCertificateArtifacts& a) { return a.pdfData; }},
    };
    test::ScratchDir folder;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        vm().openEvidenceExporter();
        test::SheetTestModel::settle();
        EvidencePreviewSheet* sheet = presenter->evidenceSheet();
        ASSERT_NE(sheet, nullptr);
        // Copied before the click, because a successful save clears the artifacts and there would
        // be nothing left to compare with.
        const auto artifacts = *vm().previewEvidenceArtifacts();
        const auto hit = vm().activeHit();
        // Differs from the suggested name on purpose: the file has to land where the panel
        // answered, whatever was proposed.
        const fs::path target = folder / ("saved." + row.suffix.toStdString());
        answerSavePanel(QString::fromStdString(target.string()));
        QTest::mouseClick(child<QPushButton>(sheet, row.button), Qt::LeftButton);
        test::SheetTestModel::settle();
        EXPECT_EQ(lastRequest.nameFilter, row.filter);
        EXPECT_EQ(lastRequest.defaultSuffix, row.suffix);
        // Compares with the same function the sheet is expected to use; the check on the ending
        // below adds an independent look at page and extension, such as "_Pag4.pdf" for page 4.
        EXPECT_EQ(lastRequest.suggestedName, EvidencePreviewSheet::suggestedFileName(hit, row.suffix));
        // Comes before hit->page is read, which would be undefined without a value.
        ASSERT_TRUE(hit.has_value());
        EXPECT_TRUE(lastRequest.suggestedName.endsWith(QStringLiteral("_Pag") + QString::number(hit->page) +
                                                       QStringLiteral(".") + row.suffix));
        const auto expected = row.bytes(artifacts);
        const std::string written = test::readBytes(target);
        // The expected string is built from a range with its length, so zero bytes inside the PNG
        // or PDF are compared too.
        EXPECT_EQ(written, std::string(expected.begin(), expected.end()));
        EXPECT_FALSE(vm().previewEvidenceArtifacts().has_value());
        // A finished save also dismisses the sheet, so the next row has to open the exporter
        // again.
        EXPECT_EQ(presenter->evidenceSheet(), nullptr);
    }
}

TEST_F(SheetPresenterTest, CancelledSaveKeepsTheSheetOpen)
{
    vm().openEvidenceExporter();
    test::SheetTestModel::settle();
    // An empty optional is the answer of a user who cancels.
    answerSavePanel(std::nullopt);
    QTest::mouseClick(child<QPushButton>(presenter->evidenceSheet(), "savePDF"), Qt::LeftButton);
    test::SheetTestModel::settle();
    // Shows that the panel was really asked; otherwise a button that does nothing would pass the
    // checks below.
    EXPECT_EQ(panelRuns, 1);
    ASSERT_NE(presenter->evidenceSheet(), nullptr);
    EXPECT_TRUE(presenter->evidenceSheet()->isVisible());
    // Cancelling is a choice and not a failure, so no message may appear.
    EXPECT_TRUE(presenter->evidenceSheet()->errorText().isEmpty());
    EXPECT_TRUE(vm().previewEvidenceArtifacts().has_value());
}

TEST_F(SheetPresenterTest, FailedSavesSayWhatFailedAndKeepTheSheetOpen)
{
    // CI runs as root, where read-only modes do not stop a write; a regular
    // file where the folder should be does.
    test::ScratchDir folder;
    const fs::path blocker = folder / "not-a-folder";
    test::writeBytes(blocker, "plain file");
    // The path runs through a regular file as if it were a folder, which the system refuses for
    // root as well.
    const fs::path target = blocker / "Certificado.pdf";
    answerSavePanel(QString::fromStdString(target.string()));

    vm().openEvidenceExporter();
    test::SheetTestModel::settle();
    EvidencePreviewSheet* evidence = presenter->evidenceSheet();
    QTest::mouseClick(child<QPushButton>(evidence, "savePDF"), Qt::LeftButton);
    test::SheetTestModel::settle();
    // Same pointer as before the click: the sheet was kept, not closed and opened anew, and the
    // artifacts are still there for another try.
    ASSERT_EQ(presenter->evidenceSheet(), evidence);
    EXPECT_TRUE(evidence->isVisible());
    EXPECT_TRUE(vm().previewEvidenceArtifacts().has_value());
    auto* error = child<QLabel>(evidence, "saveError");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->text().contains(QString::fromStdString(blocker.string()))) << error->text().toStdString();
    // The model starts in Spanish, so this is the wording before any switch.
    EXPECT_EQ(error->text(),
              QStringLiteral("No se pudo guardar el archivo en %1: una parte de la ruta no es una carpeta.")
                  .arg(QString::fromStdString(target.string())));
    // The shown failure follows the language while the sheet stays open.
    vm().setLanguage(AppLanguage::english);
    test::SheetTestModel::settle();
    // Looked up again because a language change may rebuild the sheet's contents, and the earlier
    // pointer could then be stale.
    error = child<QLabel>(evidence, "saveError");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), QStringLiteral("The file could not be saved to %1: part of the path is not a folder.")
                                 .arg(QString::fromStdString(target.string())));
    // Puts the view model back in its starting language before the diagnostics sheet is opened.
    vm().setLanguage(AppLanguage::spanish);
    test::SheetTestModel::settle();
    EXPECT_EQ(test::readBytes(blocker), "plain file");
    // One entry means the blocker alone: the failed save left no temporary or partial file beside
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    closeSheet(evidence, CloseBy::escape);

    vm().setShowDiagnosticsSheet(true);
    test::SheetTestModel::settle();
    DiagnosticsSheet* diagnostics = presenter->diagnosticsSheet();
    // The chooser set at the top is still in place, so this export runs into the same blocked
    // path.
    QTest::mouseClick(child<QPushButton>(diagnostics, "exportDiagnostics"), Qt::LeftButton);
    test::SheetTestModel::settle();
    ASSERT_EQ(presenter->diagnosticsSheet(), diagnostics);
    EXPECT_TRUE(diagnostics->isVisible());
    // The flag has to stay set too. If it were cleared, the view model and the visible sheet would
    // disagree.
    EXPECT_TRUE(vm().showDiagnosticsSheet());
    ASSERT_NE(child<QLabel>(diagnostics, "saveError"), nullptr);
    EXPECT_EQ(test::readBytes(blocker), "plain file");
}

TEST_F(SheetPresenterTest, DiagnosticsExportIsTheShownTextByteForByte)
{
    test::ScratchDir folder;
    const fs::path target = folder / "diag.json";
    // The target already exists, so the comparison after the save also shows that the old content
    // was replaced and not added to.
    test::writeBytes(target, "an older export");
    vm().setShowDiagnosticsSheet(true);
    test::SheetTestModel::settle();
    DiagnosticsSheet* sheet = presenter->diagnosticsSheet();
    // Read from the visible widget and then compared with the sheet's own text, so that the export
    // is measured against what the user sees. The copy is taken before the click because a
    // successful export closes the sheet.
    const std::string shown = child<QPlainTextEdit>(sheet, "jsonText")->toPlainText().toUtf8().toStdString();
    EXPECT_EQ(shown, sheet->shownText());
    answerSavePanel(QString::fromStdString(target.string()));
    QTest::mouseClick(child<QPushButton>(sheet, "exportDiagnostics"), Qt::LeftButton);
    test::SheetTestModel::settle();
    EXPECT_EQ(lastRequest.suggestedName, QStringLiteral("Quillstone_Diagnostics.json"));
    EXPECT_EQ(lastRequest.nameFilter, QStringLiteral("JSON (*.json)"));
    EXPECT_EQ(lastRequest.defaultSuffix, QStringLiteral("json"));
    EXPECT_EQ(test::readBytes(target), shown);
    EXPECT_FALSE(vm().showDiagnosticsSheet());

    // Keys in byte order of their names, one per line, " : " between.
    const char* keys[] = {"appVersion", "buildNumber", "bundleId", "chipModel", "generatedAtISO", "macOSVersion",
                          "modelIdentifier", "onnxRuntimeVersion", "physicalMemoryGB", "residentMemoryMB",
                          "tccReadOnlyVaultCount", "unreachableVaultCount"};
    // Zero works as a start because the text opens with a brace, which puts the line break before
    // the first key at a position above 0.
    std::size_t last = 0;
    for (const char* key : keys) {
        // The line break and two spaces tie the match to a key at the start of its line, so the
        // same word inside a value does not count.
        const std::size_t at = shown.find(std::string("\n  \"") + key + "\" : ");
        ASSERT_NE(at, std::string::npos) << key;
        // Positions that rise from key to key prove the order; a missing key has already stopped
        // the test one step earlier.
        EXPECT_GT(at, last) << key;
        last = at;
    }
    // The text ends right after its last character, with no final line break.
    EXPECT_NE(shown.back(), '\n');
}

// Language, appearance and size all change under one open sheet, whose pointer stays in use
// throughout: it has to restyle itself and not be replaced.
TEST_F(SheetPresenterTest, SheetsFollowLanguageAppearanceAndSizeWhileOpen)
{
    vm().setShowHowItWorks(true);
    test::SheetTestModel::settle();
    HowItWorksSheet* guide = presenter->guideSheet();
    EXPECT_EQ(guide->header()->titleLabel()->text(), QStringLiteral("Guía Operativa · Quillstone"));
    EXPECT_EQ(guide->findChildren<QLabel*>(QStringLiteral("stepTitle")).value(0)->text(),
              QStringLiteral("1. Bóveda Protegida"));
    vm().setLanguage(AppLanguage::english);
    vm().setAppearanceMode(QuillstoneAppearanceMode::graphiteDark);
    // Over the cap on purpose, so the sizes below are those of scale 1.2.
    vm().setUIScale(1.45);
    test::SheetTestModel::settle();
    EXPECT_EQ(guide->header()->titleLabel()->text(), QStringLiteral("Operations Guide · Quillstone"));
    // Fetched again after the switch, since the step labels may have been rebuilt. The visibility
    // check below matters for the same reason: a label added to a sheet already on screen stays
    // hidden until it is shown.
    const auto titles = guide->findChildren<QLabel*>(QStringLiteral("stepTitle"));
    ASSERT_EQ(titles.size(), 3);
    EXPECT_EQ(titles[0]->text(), QStringLiteral("1. Protected Vault"));
    EXPECT_TRUE(titles[0]->isVisible());
    // At the capped 1.2, 18.6 points come from a base of 15.5. Uncapped, 1.45 would give about
    // 22.5.
    EXPECT_NEAR(QuillstoneTypography::pointsOf(titles[0]->font()), 18.6, 1e-9);
    EXPECT_EQ(guide->palette().color(QPalette::Window).rgb() & 0xFFFFFF, 0x1B1C20u);
    EXPECT_EQ(guide->header()->closeButton()->sheetPalette(), QuillstonePalette::graphiteDark());
    // Larger type must not push the sheet outside its width limits.
    EXPECT_GE(guide->width(), HowItWorksSheet::minimumWidth);
    EXPECT_LE(guide->width(), HowItWorksSheet::maximumWidth);
    EXPECT_GE(guide->height(), HowItWorksSheet::minimumHeight);
}

TEST_F(SheetPresenterTest, SheetWidthsAndTheFixedDiagnosticsBox)
{
    // The lambdas are run inside the loop, so each asks the presenter for the sheet that is open
    // then and not for one from when the table was built.
    struct Row { std::function<void()> open; std::function<SheetDialog*()> sheet; int width; };
    const Row rows[] = {
        {[&] { vm().setShowMCPSetup(true); }, [&] { return presenter->mcpSetupSheet(); }, 660},
        {[&] { vm().setShowLANQRModal(true); }, [&] { return presenter->officeSheet(); }, 660},
        {[&] { vm().setShowAboutSheet(true); }, [&] { return presenter->aboutSheet(); }, 460},
        {[&] { vm().setShowDiagnosticsSheet(true); }, [&] { return presenter->diagnosticsSheet(); }, 600},
        {[&] { vm().openEvidenceExporter(); }, [&] { return presenter->evidenceSheet(); }, 720},
    };
    for (const Row& row : rows) {
        row.open();
        test::SheetTestModel::settle();
        SheetDialog* sheet = row.sheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->width(), row.width);
        // At least 40 pixels must remain below the header, which catches a sheet whose content has
        // collapsed.
        EXPECT_GE(sheet->height(), sheet->header()->height() + 40);
        // Applies only to the sheet that has this child; for the others the lookup is null and the
        // block is skipped. The box stays 28 pixels taller than the text, 268 against 240.
        if (auto* text = child<QPlainTextEdit>(sheet, "jsonText")) {
            EXPECT_EQ(text->height(), 240);
            EXPECT_EQ(child<QWidget>(sheet, "jsonBox")->height(), 268);
        }
        if (auto* preview = child<QWidget>(sheet, "certificatePreview")) {
            EXPECT_EQ(preview->height(), 470);
            // One pixel either way is allowed for rounding.
            EXPECT_NEAR(preview->width(), 363, 1);
        }
        // Each sheet is closed before the next row, so its width is measured with no other sheet
        // open.
        closeSheet(sheet, CloseBy::escape);
    }
}

TEST_F(SheetPresenterTest, OfficeSheetFollowsThePortalAndItsPIN)
{
    vm().setShowLANQRModal(true);
    test::SheetTestModel::settle();
    OfficeLANQRSheet* sheet = presenter->officeSheet();
    ASSERT_NE(sheet, nullptr);
    // The portal starts stopped. The status line and the button text must change together in the
    // steps below.
    EXPECT_EQ(child<QLabel>(sheet, "serviceStatus")->text(), QStringLiteral("Servicio detenido."));
    EXPECT_EQ(child<QPushButton>(sheet, "toggleService")->text(), QStringLiteral("Activar Ahora"));
    EXPECT_EQ(child<QLabel>(sheet, "pinText")->text(), vm().lanPIN());
    auto* qr = child<SheetPicture>(sheet, "qrCode");
    ASSERT_NE(qr, nullptr);
    EXPECT_EQ(qr->size(), QSize(184, 184));
    // Smoothing would blur the edges between the dark and light squares, which a scanner needs to
    // be sharp.
    EXPECT_FALSE(qr->smooth());

    // The QR code as drawn decodes to the address.
    test::ScratchDir folder;
    const QString shot = QString::fromStdString((folder / "qr.png").string());
    // Takes the backing and not just the picture, because a reader needs the light margin around
    // the code.
    ASSERT_TRUE(child<QWidget>(sheet, "qrBacking")->grab().save(shot, "PNG"));
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), shot});
    ASSERT_TRUE(zbar.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), vm().lanAccessURL());

    // Held as a copy, to be compared after the click has replaced the PIN.
    const QString pinBefore = vm().lanPIN();
    QTest::mouseClick(child<QPushButton>(sheet, "regeneratePIN"), Qt::LeftButton);
    test::SheetTestModel::settle();
    EXPECT_NE(vm().lanPIN(), pinBefore);
    EXPECT_EQ(child<QLabel>(sheet, "pinText")->text(), vm().lanPIN());
    // The text alone would pass with a label that was created anew and never shown.
    EXPECT_TRUE(child<QLabel>(sheet, "pinText")->isVisible());

    QTest::mouseClick(child<QPushButton>(sheet, "toggleService"), Qt::LeftButton);
    test::SheetTestModel::settle();
    // The service has to start for the rest to mean anything. If it does not, the toast is
    // printed, as it may carry the reason.
    ASSERT_TRUE(vm().lanEnabled()) << vm().toastMessage().value_or(QString()).toStdString();
    EXPECT_EQ(child<QLabel>(sheet, "serviceStatus")->text(),
              QStringLiteral("Servicio activo en la red local de la oficina."));
    EXPECT_EQ(child<QPushButton>(sheet, "toggleService")->text(), QStringLiteral("Detener"));
    QTest::mouseClick(child<QPushButton>(sheet, "toggleService"), Qt::LeftButton);
    test::SheetTestModel::settle();
    EXPECT_FALSE(vm().lanEnabled());
    EXPECT_EQ(child<QPushButton>(sheet, "toggleService")->text(), QStringLiteral("Activar Ahora"));

    // An address too long for its row is cut in the middle, whole underneath.
    vm().setLanAccessURL(QStringLiteral("http://despacho-juridico-hernandez-villanueva-y-asociados-madrid.local:3080"));
    test::SheetTestModel::settle();
    auto* address = child<ElidedTextField>(sheet, "addressText");
    ASSERT_NE(address, nullptr);
    // The field keeps the whole address even though it shows a shortened one.
    EXPECT_EQ(address->fullText(), vm().lanAccessURL());
    EXPECT_TRUE(address->isElided());
    // Cutting in the middle keeps both ends readable, here the scheme and the port.
    EXPECT_TRUE(address->text().startsWith(QStringLiteral("http://")));
    EXPECT_TRUE(address->text().endsWith(QStringLiteral(":3080")));

    vm().setLanAccessURL(QString());
    test::SheetTestModel::settle();
    // Without an address the code is removed altogether, so no outdated picture can be scanned.
    EXPECT_EQ(child<QWidget>(sheet, "qrCode"), nullptr);
}

TEST_F(SheetPresenterTest, AIConnectSheetWritesEveryClientInTheHomeFolder)
{
    test::ScratchDir home;
    const QByteArray oldHome = qgetenv("HOME");
    // The sheet finds the home folder by itself, so the variable is pointed at a scratch folder to
    // keep the real configuration files untouched.
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    const fs::path program = home.path() / "bin" / "quillstone-mcp";
    fs::create_directories(program.parent_path());
    test::writeBytes(program, "#!/bin/sh\nexit 0\n");
    fs::permissions(program, fs::perms::owner_all);

    // Made directly and not through the presenter, because this constructor takes the function
    // that supplies the program path. The lambda refers to the local path, which outlives the
    // sheet.
    MCPSetupSheet sheet(vm(), [&] { return program.string(); }, &window);
    // open() returns at once; exec() would block here and the clicks below would not be reached.
    sheet.open();
    test::SheetTestModel::settle();
    // The log area does not exist until there is something to report.
    EXPECT_EQ(child<QWidget>(&sheet, "installLog"), nullptr);
    QTest::mouseClick(child<QPushButton>(&sheet, "connectButton"), Qt::LeftButton);
    test::SheetTestModel::settle();
    ASSERT_EQ(sheet.installLogs().size(), 3);
    for (const QString& line : sheet.installLogs()) EXPECT_TRUE(line.startsWith(QStringLiteral("✓ ")));
    EXPECT_TRUE(fs::is_regular_file(home.path() / ".cursor/mcp.json"));
    ASSERT_NE(child<QWidget>(&sheet, "installLog"), nullptr);
    // One label for each client line, so the count on screen matches the list checked above.
    EXPECT_EQ(child<QWidget>(&sheet, "installLog")->findChildren<QLabel*>().size(), 3);

    QTest::mouseClick(child<QPushButton>(&sheet, "copyButton"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QString::fromStdString(MCPAutoConfigurator::sampleJSONConfig(program.string())));
    EXPECT_EQ(vm().toastMessage().value_or(QString()), QStringLiteral("Configuración copiada al portapapeles."));
    qputenv("HOME", oldHome);
}

// A missing program does not stop the copy: the configuration still reaches the clipboard, and the
// toast adds that the path was not found.
TEST_F(SheetPresenterTest, CopyConfigurationSaysWhenTheServerProgramIsMissing)
{
    const std::string missing = "/nonexistent/bin/quillstone-mcp";
    for (AppLanguage language : {AppLanguage::spanish, AppLanguage::english}) {
        vm().setLanguage(language);
        MCPSetupSheet sheet(vm(), [&] { return missing; }, &window);
        // Called on a sheet that was never opened, since copying needs only the view model and the
        // path.
        sheet.copyConfiguration();
        EXPECT_EQ(QApplication::clipboard()->text(),
                  QString::fromStdString(MCPAutoConfigurator::sampleJSONConfig(missing)));
        const QString toast = vm().toastMessage().value_or(QString());
        // The path itself has to be in the message, so the user can tell which program is meant.
        EXPECT_TRUE(toast.contains(QString::fromStdString(missing))) << toast.toStdString();
        EXPECT_TRUE(toast.contains(language == AppLanguage::english ? QStringLiteral("was not found")
                                                                    : QStringLiteral("no se encontró")))
            << toast.toStdString();
    }
}

TEST_F(SheetPresenterTest, AboutSheetShowsNameVersionAndBrand)
{
    for (AppLanguage language : {AppLanguage::spanish, AppLanguage::english}) {
        vm().setLanguage(language);
        vm().setShowAboutSheet(true);
        test::SheetTestModel::settle();
        AboutQuillstoneSheet* sheet = presenter->aboutSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(child<QLabel>(sheet, "productName")->text(), QStringLiteral("Quillstone"));
        // versionLine() uses the active language, so this also shows that setting the language on
        // the view model reaches the shared setting.
        EXPECT_EQ(child<QLabel>(sheet, "versionLine")->text(), AboutQuillstoneSheet::versionLine());
        EXPECT_EQ(sheet->header()->titleLabel()->text(), language == AppLanguage::english
                                                             ? QStringLiteral("About Quillstone")
                                                             : QStringLiteral("Acerca de Quillstone"));
        EXPECT_NE(child<QWidget>(sheet, "brandImage"), nullptr);
        // Closed in each round so that the next language is tested on a newly built sheet.
        closeSheet(sheet, CloseBy::headerButton);
    }
}

TEST_F(SheetPresenterTest, SheetsCapTheReadingSizeAt1_2)
{
    // Each column is a base size times the capped scale. For 1.45 the factor is 1.2, so 17, 20, 18
    // and 11.5 become 20.4, 24, 21.6 and 13.8; for 0.9 they become 15.3, 18, 16.2 and 10.35.
    struct Row { double uiScale; double title; double pin; double name; double version; };
    const Row rows[] = {{1.45, 20.4, 24, 21.6, 13.8}, {1.0, 17, 20, 18, 11.5}, {0.9, 15.3, 18, 16.2, 10.35}};
    const std::function<void()> openers[] = {
        [&] { vm().setShowHowItWorks(true); },     [&] { vm().setShowMCPSetup(true); },
        [&] { vm().setShowLANQRModal(true); },     [&] { vm().setShowAboutSheet(true); },
        [&] { vm().openEvidenceExporter(); },      [&] { vm().setShowDiagnosticsSheet(true); },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uiScale);
        // Set before the sheets open, so this checks the size they are built with; changing it
        // under an open sheet is covered elsewhere.
        vm().setUIScale(row.uiScale);
        // All six are requested before the single settle, so they also have to be able to stand
        // open side by side.
        for (const auto& open : openers) open();
        test::SheetTestModel::settle();
        const SheetDialog* sheets[] = {presenter->guideSheet(),  presenter->mcpSetupSheet(),
                                       presenter->officeSheet(), presenter->aboutSheet(),
                                       presenter->evidenceSheet(), presenter->diagnosticsSheet()};
        for (const SheetDialog* sheet : sheets) {
            ASSERT_NE(sheet, nullptr);
            EXPECT_NEAR(QuillstoneTypography::pointsOf(sheet->header()->titleLabel()->font()), row.title, 1e-9)
                << sheet->objectName().toStdString();
        }
        EXPECT_NEAR(QuillstoneTypography::pointsOf(child<QLabel>(presenter->officeSheet(), "pinText")->font()),
                    row.pin, 1e-9);
        EXPECT_NEAR(QuillstoneTypography::pointsOf(child<QLabel>(presenter->aboutSheet(), "productName")->font()),
                    row.name, 1e-9);
        EXPECT_NEAR(QuillstoneTypography::pointsOf(child<QLabel>(presenter->aboutSheet(), "versionLine")->font()),
                    row.version, 1e-9);
        // Computed here instead of listed: 11.5 × min(1.45, 1.2) = 13.8 for the first row.
        EXPECT_NEAR(QuillstoneTypography::pointsOf(child<QWidget>(presenter->evidenceSheet(), "sealText")->font()),
                    11.5 * std::min(row.uiScale, 1.2), 1e-9);
        for (SheetDialog* sheet : std::initializer_list<SheetDialog*>{
                 presenter->guideSheet(), presenter->mcpSetupSheet(), presenter->officeSheet(),
                 presenter->aboutSheet(), presenter->evidenceSheet(), presenter->diagnosticsSheet()}) {
            // Closing clears the state behind each sheet, which the next row needs in order to
            // open it again at its own scale.
            closeSheet(sheet, CloseBy::escape);
        }
    }
}

TEST_F(SheetPresenterTest, EvidenceAndDiagnosticsSwitchLanguageAndAppearanceWhileOpen)
{
    // Both sheets are up at once, so one change of language and appearance has to reach each of
    // them.
    vm().openEvidenceExporter();
    vm().setShowDiagnosticsSheet(true);
    test::SheetTestModel::settle();
    EvidencePreviewSheet* evidence = presenter->evidenceSheet();
    DiagnosticsSheet* diagnostics = presenter->diagnosticsSheet();
    EXPECT_EQ(child<QPushButton>(evidence, "savePDF")->text(), QStringLiteral("Guardar PDF"));
    vm().setLanguage(AppLanguage::english);
    vm().setAppearanceMode(QuillstoneAppearanceMode::graphiteDark);
    test::SheetTestModel::settle();
    EXPECT_EQ(evidence->header()->titleLabel()->text(), QStringLiteral("Documentary Evidence Certificate"));
    EXPECT_EQ(child<QPushButton>(evidence, "savePDF")->text(), QStringLiteral("Save PDF"));
    // The new text is not enough: a button rebuilt during the switch must also be on screen.
    EXPECT_TRUE(child<QPushButton>(evidence, "savePDF")->isVisible());
    EXPECT_EQ(diagnostics->header()->titleLabel()->text(), QStringLiteral("System Diagnostics (Zero Document Data)"));
    // The casts give the list a single element type; with two different pointer types it could not
    // be deduced.
    for (const SheetDialog* sheet : {static_cast<SheetDialog*>(evidence), static_cast<SheetDialog*>(diagnostics)}) {
        // The first check reads the palette the sheet holds, the second the window colour Qt
        // paints with. They could drift apart if only one were updated.
        EXPECT_EQ(sheet->sheetPalette(), QuillstonePalette::graphiteDark());
        EXPECT_EQ(sheet->palette().color(QPalette::Window).rgb() & 0xFFFFFF, 0x1B1C20u);
    }
}
