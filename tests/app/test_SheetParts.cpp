/*
 * Checks the parts that sheets are built from, with no presenter or view model: the header and its
 * close button, suggested file names, the version line, QR images, the lines that report
 * connecting AI clients, and save failures. Many cases are tables of input and expected output run
 * through static functions. The interface language is shared state, so tests that depend on it
 * switch it through a scope object that puts it back. Files are written only under scratch
 * folders, one of which plays the home folder. One QR test also needs the zbarimg program to be
 * installed.
 */
#include "sheets/AboutQuillstoneSheet.h"
#include "sheets/EvidencePreviewSheet.h"
#include "sheets/MCPSetupSheet.h"
#include "sheets/OfficeLANQRSheet.h"
#include "sheets/QRCodeImage.h"
#include "sheets/SavePanel.h"
#include "sheets/SheetCloseButton.h"
#include "sheets/SheetHeader.h"

#include "index/L10n.h"
#include "sharing/MCPAutoConfigurator.h"
#include "support/PdfFixtures.h"
#include "theme/QuillstoneTypography.h"

#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace quillstone;
namespace fs = std::filesystem;

namespace {

// Holds a language for one block. The destructor puts the former one back even when an ASSERT
// leaves the test early, so a failing test does not change the language for the next one.
struct LanguageScope {
    // The initializer list runs before the body, so the old language is read before the new one
    // replaces it.
    explicit LanguageScope(AppLanguage language) : before(L10n::activeLanguage()) { L10n::setActiveLanguage(language); }
    ~LanguageScope() { L10n::setActiveLanguage(before); }
    AppLanguage before;
};

// Antialiased edges blend a little with what lies beside them.
bool near(const QColor& colour, QRgb expected, int tolerance = 6)
{
    // Channels are compared one by one and the bound is inclusive: with tolerance 6, an expected
    // 0xDF (223) accepts 217 to 229. Alpha is ignored.
    return std::abs(colour.red() - qRed(expected)) <= tolerance &&
           std::abs(colour.green() - qGreen(expected)) <= tolerance &&
           std::abs(colour.blue() - qBlue(expected)) <= tolerance;
}

// Sets only the document and the page, the two values the expected file names vary with; the rest
// of the hit keeps its defaults.
CitationHit hitOn(const std::string& doc, std::int64_t page)
{
    CitationHit hit;
    hit.doc = doc;
    hit.page = page;
    return hit;
}

// A stand-in server program: an executable file, as the configurator demands.
fs::path makeServerProgram(const fs::path& folder)
{
    const fs::path program = folder / "bin" / "quillstone-mcp";
    fs::create_directories(program.parent_path());
    test::writeBytes(program, "#!/bin/sh\nexit 0\n");
    // A newly written file has no execute bit, and without one each connect line would fail. With
    // no option given the call replaces the whole mode, leaving rwxr-x---.
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return program;
}

} // namespace

TEST(SheetHeader, TypeScalesWithTheCappedSizeButTheCircleStays)
{
    struct Row { double uiScale; double title; double symbol; };
    const Row rows[] = {{1.0, 17, 12}, {1.45, 20.4, 14.4}, {1.2, 20.4, 14.4}, {0.9, 15.3, 10.8}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uiScale);
        const double capped = SheetDialog::cappedScale(row.uiScale);
        SheetHeader header(QStringLiteral("Título"), QuillstonePalette::editorialLight(), {}, capped);
        EXPECT_NEAR(QuillstoneTypography::pointsOf(header.titleLabel()->font()), row.title, 1e-9);
        EXPECT_EQ(header.titleLabel()->font().weight(), QFont::DemiBold);
        EXPECT_NEAR(header.closeButton()->symbolPoints(), row.symbol, 1e-9);
        // The same 28 by 28 is expected in each row: only the cross inside the circle scales.
        EXPECT_EQ(header.closeButton()->size(), QSize(28, 28));
    }
}

TEST(SheetHeader, ColoursOfBothAppearances)
{
    // Colours are written without alpha. QColor::rgb() puts 0xFF in the top byte, which is why the
    // comparisons mask it off with 0xFFFFFF.
    struct Row { QuillstonePalette palette; QRgb band, rule, title, circle; };
    const Row rows[] = {
        {QuillstonePalette::editorialLight(), 0xEFECE6, 0xDFDDD6, 0x141518, 0xFFFFFF},
        {QuillstonePalette::graphiteDark(), 0x17181C, 0x2B2E35, 0xF1F2F4, 0x23262D},
    };
    for (const Row& row : rows) {
        SheetHeader header(QStringLiteral("Sheet"), row.palette, {}, 1.0);
        header.resize(500, header.sizeHint().height());
        header.show();
        // Lets pending show and layout events run, so that the grab sees the finished header.
        QTest::qWait(0);
        const QImage shot = header.grab().toImage();
        EXPECT_EQ(shot.pixelColor(3, 3).rgb() & 0xFFFFFF, row.band);
        // The rule is the bottommost pixel row of the header; x = 250 is the middle of the 500
        // pixels set above.
        EXPECT_EQ(shot.pixelColor(250, shot.height() - 1).rgb() & 0xFFFFFF, row.rule);
        EXPECT_EQ(header.titleLabel()->palette().color(QPalette::WindowText).rgb() & 0xFFFFFF, row.title);
        SheetCloseButton* close = header.closeButton();
        const QImage button = close->grab().toImage();
        // Between the outline and the cross.
        EXPECT_EQ(button.pixelColor(5, 14).rgb() & 0xFFFFFF, row.circle);
        EXPECT_TRUE(near(button.pixelColor(14, 0), row.rule)) << std::hex << button.pixelColor(14, 0).rgb();
    }
}

TEST(SheetHeader, CloseButtonRunsTheActionOnce)
{
    // Declared before the header because the action holds a reference to it.
    int calls = 0;
    SheetHeader header(QStringLiteral("Sheet"), QuillstonePalette::editorialLight(), [&] { ++calls; }, 1.0);
    header.show();
    QTest::mouseClick(header.closeButton(), Qt::LeftButton);
    // A click is a press and a release, so an action tied to both would count 2 here.
    EXPECT_EQ(calls, 1);
}

TEST(EvidenceSuggestedName, BuiltFromDocumentAndPage)
{
    // The rows fix these rules: no hit gives "Quillstone" and page 1; lower-case ".pdf" is dropped
    // wherever it stands, so "Anexo.pdf_v2.pdf" becomes "Anexo_v2", but ".PDF" stays; line breaks,
    // control characters, U+2028 and "/" each turn into one underscore, so tab, CR, DEL and U+2028
    // give "a_b___c". Quotes, colons, spaces and ".." are kept.
    struct Row { std::optional<CitationHit> hit; QString extension; QString expected; };
    const Row rows[] = {
        {std::nullopt, QStringLiteral("png"), QStringLiteral("Certificado_Quillstone_Pag1.png")},
        {std::nullopt, QStringLiteral("pdf"), QStringLiteral("Certificado_Quillstone_Pag1.pdf")},
        {hitOn("Contrato_Arrendamiento.pdf", 4), QStringLiteral("pdf"),
         QStringLiteral("Certificado_Contrato_Arrendamiento_Pag4.pdf")},
        {hitOn("Acta.PDF", 2), QStringLiteral("pdf"), QStringLiteral("Certificado_Acta.PDF_Pag2.pdf")},
        {hitOn("Acta.pdf.pdf", 2), QStringLiteral("pdf"), QStringLiteral("Certificado_Acta_Pag2.pdf")},
        {hitOn("Informe pericial", 12), QStringLiteral("png"), QStringLiteral("Certificado_Informe pericial_Pag12.png")},
        {hitOn("Anexo.pdf_v2.pdf", 3), QStringLiteral("png"), QStringLiteral("Certificado_Anexo_v2_Pag3.png")},
        {hitOn("Escritura_Compraventa_1998.pdf", 31), QStringLiteral("png"),
         QStringLiteral("Certificado_Escritura_Compraventa_1998_Pag31.png")},
        // names from the other side's disk: no line break, control or folder separator survives
        {hitOn("Acta \"final\"\nX-Injected: 1.pdf", 5), QStringLiteral("pdf"),
         QStringLiteral("Certificado_Acta \"final\"_X-Injected: 1_Pag5.pdf")},
        {hitOn("a\tb\r\x7f\u2028c.pdf", 1), QStringLiteral("png"), QStringLiteral("Certificado_a_b___c_Pag1.png")},
        {hitOn("vault_2/../Acta.pdf", 1), QStringLiteral("pdf"), QStringLiteral("Certificado_vault_2_.._Acta_Pag1.pdf")},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(EvidencePreviewSheet::suggestedFileName(row.hit, row.extension), row.expected);
    }
}

TEST(AboutVersionLine, BothLanguagesAndTheDefaults)
{
    // Version and build fall back separately, and an empty string counts as absent: "2.3" without
    // a build gives "Version 2.3 (Build 4)".
    struct Row {
        std::optional<std::string> version, build;
        AppLanguage language;
        QString expected;
    };
    const Row rows[] = {
        {"2.3", "57", AppLanguage::spanish, QStringLiteral("Versión 2.3 (Build 57)")},
        {"2.3", "57", AppLanguage::english, QStringLiteral("Version 2.3 (Build 57)")},
        {std::nullopt, std::nullopt, AppLanguage::english, QStringLiteral("Version 1.0.4 (Build 4)")},
        {"2.3", std::nullopt, AppLanguage::english, QStringLiteral("Version 2.3 (Build 4)")},
        {std::string(), std::string(), AppLanguage::spanish, QStringLiteral("Versión 1.0.4 (Build 4)")},
    };
    for (const Row& row : rows) {
        // Must be alive during the call below, since the word "Versión" or "Version" is chosen
        // from the active language.
        LanguageScope language(row.language);
        EXPECT_EQ(AboutQuillstoneSheet::versionLine(row.version, row.build), row.expected);
    }
    {
        LanguageScope language(AppLanguage::spanish);
        // Without arguments the line carries the values compiled in. The macros have to be string
        // literals, as they are joined to their neighbours at compile time.
        EXPECT_EQ(AboutQuillstoneSheet::versionLine(),
                  QStringLiteral("Versión " QUILLSTONE_VERSION " (Build " QUILLSTONE_BUILD_NUMBER ")"));
    }
    {
        LanguageScope language(AppLanguage::english);
        EXPECT_EQ(AboutQuillstoneSheet::versionLine(),
                  QStringLiteral("Version " QUILLSTONE_VERSION " (Build " QUILLSTONE_BUILD_NUMBER ")"));
    }
}

// A round trip through an independent decoder: the image is saved as PNG, read by zbarimg, and the
// text has to equal the address.
TEST(OfficeQRCode, DecodesToTheAddress)
{
    const QString addresses[] = {QStringLiteral("http://192.168.1.34:3080"),
                                 QStringLiteral("http://despacho-garcia-asociados.local:3080")};
    test::ScratchDir folder;
    for (const QString& address : addresses) {
        const QImage code = OfficeLANQRSheet::qrImage(address);
        ASSERT_FALSE(code.isNull());
        EXPECT_EQ(code.format(), QImage::Format_Grayscale8);
        const QString file = QString::fromStdString((folder / "qr.png").string());
        ASSERT_TRUE(code.save(file, "PNG"));
        QProcess zbar;
        // --raw prints the bare content without the code type in front, and -q leaves out the
        // statistics, so the output is the address and a line break that trimmed() removes.
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
        // Also returns false when the program cannot be started, so a machine without zbarimg
        // fails here and not with a confusing text mismatch.
        ASSERT_TRUE(zbar.waitForFinished(30000));
        EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), address);
    }
    // No address means a null image rather than a code with empty content.
    EXPECT_TRUE(OfficeLANQRSheet::qrImage(QString()).isNull());
}

TEST(OfficeQRCode, BitmapWrappingChecksItsSize)
{
    QRCodeBitmap bitmap;
    bitmap.width = 3;
    bitmap.height = 2;
    // Pixels run row by row without padding, so (x, y) is byte y × 3 + x. QImage aligns its rows
    // to 4 bytes, which makes width 3 a useful case: (0, 1) has to be byte 3, 255, while a wrong
    // stride of 4 would read byte 4, 0.
    bitmap.pixels = {0, 255, 0, 255, 0, 255};
    const QImage image = QRCodeImage::fromBitmap(bitmap);
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(qGray(image.pixel(0, 0)), 0);
    EXPECT_EQ(qGray(image.pixel(1, 0)), 255);
    EXPECT_EQ(qGray(image.pixel(0, 1)), 255);
    // Five bytes no longer match 3 × 2, and the wrapper has to answer with a null image instead of
    // reading past the end.
    bitmap.pixels.pop_back();
    EXPECT_TRUE(QRCodeImage::fromBitmap(bitmap).isNull());
}

// Gives each test an empty home folder and a runnable server program. GoogleTest builds a new
// fixture object per test, so files written by one are not seen by the next.
class AIConnectLines : public ::testing::Test {
protected:
    void SetUp() override { program = makeServerProgram(tools.path()).string(); }

    // These three paths restate where each client's configuration is expected below the home
    // folder. If a location changes in the configurator, it has to change here too.
    fs::path claude() const { return home.path() / ".config/Claude/claude_desktop_config.json"; }
    fs::path cursor() const { return home.path() / ".cursor/mcp.json"; }
    fs::path antigravity() const { return home.path() / ".gemini/config/mcp_config.json"; }
    // The home folder is passed in, so these tests leave the HOME variable alone.
    QStringList connect() const { return MCPSetupSheet::connectLines(home.path(), program); }
    static QString p(const fs::path& path) { return QString::fromStdString(path.string()); }

    test::ScratchDir home;
    // Kept apart from home so that the program does not show up among the files the clients'
    // folders hold.
    test::ScratchDir tools;
    std::string program;
};

// The order of the lines is part of the contract: Claude Desktop, Cursor, Antigravity. No line
// names a backup because there was nothing to back up, and missing parent folders are created on
// the way.
TEST_F(AIConnectLines, FreshHomeGetsThreeCheckedLinesAndTheirFolders)
{
    const QStringList lines = connect();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("✓ Claude Desktop: ") + p(claude()));
    EXPECT_EQ(lines[1], QStringLiteral("✓ Cursor: ") + p(cursor()));
    EXPECT_EQ(lines[2], QStringLiteral("✓ Antigravity: ") + p(antigravity()));
    EXPECT_TRUE(fs::is_directory(home.path() / ".cursor"));
    EXPECT_TRUE(fs::is_regular_file(antigravity()));
    // JSON writes "/" as "\\/".
    EXPECT_NE(test::readBytes(cursor()).find(QString::fromStdString(program).replace("/", "\\/").toStdString()),
              std::string::npos);
}

// A backup is named only where a file was already there. On the first press that is Claude Desktop
// alone; on the second all three exist, since the first press wrote them.
TEST_F(AIConnectLines, ExistingFileAndSecondPressNameTheirBackups)
{
    fs::create_directories(claude().parent_path());
    test::writeBytes(claude(), R"({"mcpServers":{"other":{"command":"/usr/bin/other"}}})");
    QStringList lines = connect();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("✓ Claude Desktop: ") + p(claude()) +
                            QStringLiteral(" (.bak: claude_desktop_config.json.bak)"));
    EXPECT_FALSE(lines[1].contains(QStringLiteral(".bak")));
    const std::string merged = test::readBytes(claude());
    // The new entry is merged in: the server that was configured before has to survive beside it.
    EXPECT_NE(merged.find("other"), std::string::npos);
    EXPECT_NE(merged.find("quillstone"), std::string::npos);

    // Read before the second press, because that press moves on from these bytes and the backup
    // must hold exactly them.
    const std::string firstWritten = test::readBytes(cursor());
    lines = connect();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" (.bak: claude_desktop_config.json.bak)")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" (.bak: mcp.json.bak)")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" (.bak: mcp_config.json.bak)")));
    // += extends the file name itself, giving "mcp.json.bak"; the / operator would look for ".bak"
    // inside a folder called "mcp.json".
    EXPECT_EQ(test::readBytes(fs::path(cursor()) += ".bak"), firstWritten);
}

// When the present file cannot be parsed, the plain .bak may be the last good copy. It is left
// alone and the broken file goes to a longer name that starts with ".bak.".
TEST_F(AIConnectLines, UnparseableFileKeepsTheOlderBackup)
{
    fs::create_directories(claude().parent_path());
    test::writeBytes(fs::path(claude()) += ".bak", R"({"mcpServers":{}})");
    test::writeBytes(claude(), "{ this is not json");
    const QStringList lines = connect();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("✓ Claude Desktop: ") + p(claude()) +
                                    QStringLiteral(" (.bak: claude_desktop_config.json.bak.")))
        << lines[0].toStdString();
    EXPECT_EQ(test::readBytes(fs::path(claude()) += ".bak"), R"({"mcpServers":{}})");
    // Takes what follows "(.bak: " and cuts the closing bracket, which leaves the bare name of the
    // new backup whatever its ending is.
    const QString stamped = lines[0].section(QStringLiteral("(.bak: "), 1).chopped(1);
    EXPECT_EQ(test::readBytes(claude().parent_path() / stamped.toStdString()), "{ this is not json");
}

TEST_F(AIConnectLines, FolderThatCannotBeMadeFailsOnlyItsLine)
{
    // A plain file occupies the name, so the folder cannot be created. The clients before and
    // after it still have to succeed.
    test::writeBytes(home.path() / ".cursor", "a file where the folder should be");
    const QStringList lines = connect();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("✓ Claude Desktop: ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("! Cursor: "))) << lines[1].toStdString();
    // Something must follow the prefix, so that the user is given a reason.
    EXPECT_GT(lines[1].size(), QStringLiteral("! Cursor: ").size());
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("✓ Antigravity: ")));
}

TEST_F(AIConnectLines, DeeplyNestedFileFailsOnlyItsLineAndStaysAsItWas)
{
    // Well-formed JSON with 50,000 arrays inside each other, so only its depth can be the ground
    // for refusal. Such input could exhaust the stack of a parser that recurses without a limit.
    const std::string deep =
        R"({"mcpServers":{},"x":)" + std::string(50000, '[') + std::string(50000, ']') + "}";
    fs::create_directories(cursor().parent_path());
    test::writeBytes(cursor(), deep);
    const QStringList lines = connect();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("✓ Claude Desktop: ")));
    EXPECT_EQ(lines[1], QStringLiteral("! Cursor: configuration file is nested more than 64 levels deep and was "
                                       "left unchanged: ") + p(cursor()));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("✓ Antigravity: ")));
    EXPECT_EQ(test::readBytes(cursor()), deep);
    // Unlike the unparseable file, this one is refused before anything is written, so no backup
    // appears either.
    EXPECT_FALSE(fs::exists(fs::path(cursor()) += ".bak"));
}

// The program is checked for each client, and a failed check leaves no configuration pointing at
// it.
TEST_F(AIConnectLines, ServerProgramThatIsNotExecutableFailsEveryLine)
{
    const fs::path plain = tools.path() / "not-a-program";
    test::writeBytes(plain, "text");
    const QStringList lines = MCPSetupSheet::connectLines(home.path(), plain.string());
    ASSERT_EQ(lines.size(), 3);
    for (const QString& line : lines) EXPECT_TRUE(line.startsWith(QStringLiteral("! "))) << line.toStdString();
    EXPECT_FALSE(fs::exists(cursor()));
    EXPECT_FALSE(MCPSetupSheet::isExecutableFile(plain.string()));
    EXPECT_TRUE(MCPSetupSheet::isExecutableFile(program));
    // Folders usually carry execute bits as well, so the mode alone is not enough to tell a
    // program.
    EXPECT_FALSE(MCPSetupSheet::isExecutableFile(tools.path().string()));
}

// A failed save reads whole in the interface language, the system's reason in
// words rather than the library's English; asked again, it follows the language.
TEST(SavePanelFailure, SaysWhyInTheInterfaceLanguage)
{
    test::ScratchDir dir;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // cases use it as a folder.
    std::ofstream(dir / "plain-file") << "x";
    fs::create_directories(dir / "Certificado.pdf");
    // With ".pdf" the name has 304 bytes, over the 255 that common Linux file systems allow.
    const std::string longName(300, 'n');
    struct Case {
        fs::path target;
        const char* spanishReason;
        const char* englishReason;
    } cases[] = {
        {dir / "plain-file" / "Certificado.pdf", "una parte de la ruta no es una carpeta",
         "part of the path is not a folder"},
        {dir / "gone" / "Certificado.pdf", "la carpeta ya no existe", "the folder no longer exists"},
        {dir / "Certificado.pdf", "ya hay una carpeta con ese nombre", "a folder with that name is already there"},
        {dir / (longName + ".pdf"), "el nombre o la ruta es demasiado largo", "the name or the path is too long"},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromStdString(c.target.string());
        // The file is written once and the text asked for twice below: the outcome keeps the
        // reason, and the sentence is made when it is wanted.
        const SavePanel::Outcome outcome = SavePanel::writeTo(path, "%PDF-1.7");
        ASSERT_EQ(outcome.result, SavePanel::Result::failed) << c.target;
        {
            LanguageScope spanish(AppLanguage::spanish);
            EXPECT_EQ(outcome.errorText(), QStringLiteral("No se pudo guardar el archivo en %1: %2.")
                                               .arg(path, QString::fromUtf8(c.spanishReason)));
        }
        {
            LanguageScope english(AppLanguage::english);
            EXPECT_EQ(outcome.errorText(), QStringLiteral("The file could not be saved to %1: %2.")
                                               .arg(path, QString::fromUtf8(c.englishReason)));
        }
    }
    EXPECT_TRUE(fs::is_directory(dir / "Certificado.pdf")); // nothing replaced the folder

    // A failure that is no system error, and a code no one expects.
    SavePanel::Outcome odd;
    // Built by hand with no error code set, which has to read as an unexpected error and not as
    // success.
    odd.result = SavePanel::Result::failed;
    odd.path = QStringLiteral("/tmp/x.json");
    LanguageScope spanish(AppLanguage::spanish);
    EXPECT_EQ(odd.errorText(), QStringLiteral("No se pudo guardar el archivo en /tmp/x.json: error inesperado."));
    // A Linux error number without a phrase of its own, so the text falls back to showing the
    // number.
    odd.reason = std::error_code(EHWPOISON, std::generic_category());
    EXPECT_EQ(odd.errorText(),
              QStringLiteral("No se pudo guardar el archivo en /tmp/x.json: error del sistema %1.").arg(EHWPOISON));
}
