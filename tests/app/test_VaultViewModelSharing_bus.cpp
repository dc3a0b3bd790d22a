// The office portal, the clipboard texts, the evidence certificate and the
// diagnostics record, driven through the view model.
#include "support/RawHttpClient.h"
#include "support/ViewModelFixtures.h"

#include "index/L10n.h"
#include "index/VaultCrypto.h"
#include "platform/JsonText.h"
#include "reading/SampleLegalCorpusGenerator.h"
#include "sharing/LANPortalServer.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

namespace {

// MIME format that clipboardMarkedSecret looks up. KDE's clipboard manager keeps an entry out of
// its history when this format holds the text "secret".
const char* kSecretHint = "x-kde-passwordManagerHint";

// A HOME of the test's own, so that vaults it mounts are not stored for the
// tests after it.
class ScopedHome {
public:
    // Creates the directory before pointing HOME at it, so code that resolves paths under HOME
    // finds it in place.
    explicit ScopedHome(const fs::path& home)
    {
        // getenv hands back a pointer into the environment, which setenv may overwrite or move, so
        // the text is copied before HOME is changed.
        const char* saved = std::getenv("HOME");
        // getenv returns null when HOME is not set, and building a std::string from null is
        // undefined, so an empty string stands in.
        saved_ = saved ? saved : "";
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
    }
    // Runs at the end of the scope. Declare the object before the model: locals are destroyed in
    // reverse order, so the model goes first and still sees the test's own HOME while it shuts
    // down.
    ~ScopedHome() { setenv("HOME", saved_.c_str(), 1); }
    // A copy would restore HOME a second time when it is destroyed, perhaps while the first object
    // is still in force.
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    std::string saved_;
};

// Gives each test its own scratch directory and builds view models on seams inside it. The
// clipboard helpers read the one clipboard of the application, which outlives a test, so the tests
// write known content to it before they compare.
class VaultViewModelSharing : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free port, which the test then reads from lanPort(). A fixed
    // number is passed only to provoke a clash.
    std::unique_ptr<VaultViewModel> makeModel(quint16 port = 0)
    {
        VaultViewModel::Seams seams = seamsIn(scratch_.path());
        seams.portalPort = port;
        return std::make_unique<VaultViewModel>(nullptr, true, seams);
    }
    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }
    static bool clipboardMarkedSecret()
    {
        // mimeData() can be null when the clipboard offers nothing. For a format that is not
        // present data() returns an empty array, so an unmarked text compares unequal and counts
        // as not secret.
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && data->data(QLatin1String(kSecretHint)) == QByteArrayLiteral("secret");
    }

    // A fixture member outlives the locals of the test body, so the directory is still there while
    // a model is being destroyed.
    ScratchDir scratch_;
};

// Takes one model through its whole portal life: on, sheet opened, PIN renewed, off. Each stage
// compares with the port and PIN captured earlier, so the order of the blocks matters.
TEST_F(VaultViewModelSharing, PortalStartsAnswersStopsAndRenewsItsPIN)
{
    auto model = makeModel(0);
    // The PIN exists before the portal is started. It is kept here to show that starting keeps it
    // and that renewing replaces it.
    const QString pinAtStart = model->lanPIN();
    EXPECT_EQ(pinAtStart, QString::fromStdString(model->lanServer().pinCode()));

    model->toggleLANPortal(true);
    ASSERT_TRUE(model->lanEnabled());
    // The portal was asked for port 0, so a non-zero value here shows that the model reports the
    // port really bound and not the one requested.
    const quint16 port = model->lanPort();
    EXPECT_NE(port, 0);
    EXPECT_EQ(model->lanPIN(), pinAtStart);
    EXPECT_EQ(model->lanAccessURL(), QString::fromStdString(LANPortalServer::localAccessURL(port)));
    EXPECT_EQ(model->toastMessage(), QStringLiteral("Red de Oficina activa en ") + model->lanAccessURL() +
                                         QStringLiteral(" (PIN ") + pinAtStart + QStringLiteral(")."));
    // A real HTTP request, sent without any login: the health route has to answer 200 to a client
    // that has not given the PIN.
    const RawHttpReply health = RawHttpClient::exchange(port, RawHttpClient::request("GET", "/api/health"));
    EXPECT_EQ(health.status, 200) << health.raw;

    // The sheet with the portal already on neither restarts it nor changes the PIN.
    model->openOfficeQRModal();
    EXPECT_TRUE(model->showLANQRModal());
    EXPECT_EQ(model->lanPort(), port);
    EXPECT_TRUE(model->lanServer().isRunning());

    // Renewed while the portal is running. The model and the server each give out a PIN, and the
    // two must agree, or users would be shown one that the portal refuses.
    model->regenerateLanPIN();
    EXPECT_NE(model->lanPIN(), pinAtStart);
    EXPECT_EQ(model->lanPIN().size(), 6);
    EXPECT_EQ(model->lanPIN(), QString::fromStdString(model->lanServer().pinCode()));
    EXPECT_EQ(model->toastMessage(), QStringLiteral("Nuevo PIN de oficina generado: ") + model->lanPIN());

    model->toggleLANPortal(false);
    EXPECT_FALSE(model->lanEnabled());
    // isRunning() turns false at once, although the socket may still accept connections for a
    // moment. That is why the check on the port further down polls and this one does not.
    EXPECT_FALSE(model->lanServer().isRunning());
    EXPECT_EQ(model->toastMessage(), QStringLiteral("Red de Oficina desconectada."));
    EXPECT_EQ(model->lanPort(), port); // kept for the sheet
    // The listener closes on the portal's own thread, shortly after.
    EXPECT_TRUE(waitFor([&] { return !RawHttpClient(port).connected(); }, 10000));
    model->prepareForQuit();
}

TEST_F(VaultViewModelSharing, APortTakenByAnotherProgramIsAFailure)
{
    // Port 0 gives this listener a free port, and listening on every IPv4 and IPv6 address makes
    // the clash independent of the interface the portal binds. It must stay in scope until the
    // test ends, or the port would be free again.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
    auto model = makeModel(other.serverPort());

    // With the portal off, opening the sheet also tries to start it. Here that start fails, so the
    // toast checked below comes from this call.
    model->openOfficeQRModal();
    EXPECT_FALSE(model->lanEnabled());
    EXPECT_FALSE(model->lanServer().isRunning());
    EXPECT_TRUE(model->showLANQRModal()); // the sheet still opens, under the failure toast
    // Stops the test if there is no toast, because the next line dereferences the optional.
    ASSERT_TRUE(model->toastMessage());
    EXPECT_EQ(*model->toastMessage(), QStringLiteral("La Red de Oficina no pudo abrirse en el puerto %1 (¿lo usa otra "
                                                     "aplicación?).")
                                          .arg(other.serverPort()));
    model->prepareForQuit();
}

// Checks the three copy actions in both languages: the text, the secret mark and the toast. No
// portal is started; the address and PIN are set directly so that the expected texts can be
// written out in full.
TEST_F(VaultViewModelSharing, ClipboardTextsInBothLanguages)
{
    auto model = makeModel();
    model->setLanAccessURL(QStringLiteral("http://192.168.1.20:3080"));
    // The leading zero matters: a PIN that passed through a number on its way to the clipboard
    // would come out as 48213.
    model->setLanPIN(QStringLiteral("048213"));
    // One language with its expected texts. The copied address and PIN are the same in both
    // languages, so only the invitation and the toasts are listed.
    struct Case {
        AppLanguage language;
        const char* invitation;
        const char* urlToast;
        const char* invitationToast;
        const char* pinToast;
    };
    const Case cases[] = {
        {AppLanguage::spanish,
         "Consulta los expedientes del despacho desde el Wi-Fi de la oficina (solo lectura, sin subir archivos a "
         "internet):\nEnlace: http://192.168.1.20:3080\nPIN de acceso: 048213",
         "Dirección local copiada al portapapeles.", "Invitación para tu equipo copiada (enlace + PIN).",
         "PIN 048213 copiado al portapapeles."},
        {AppLanguage::english,
         "Browse the firm's files over office Wi-Fi (read-only, files never leave our network):\nLink: "
         "http://192.168.1.20:3080\nAccess PIN: 048213",
         "Local address copied to clipboard.", "Team invitation copied (link + PIN).",
         "PIN 048213 copied to clipboard."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(AppLanguages::rawValue(c.language));
        model->setLanguage(c.language);

        model->copyOfficeURL();
        EXPECT_EQ(clipboardText(), QStringLiteral("http://192.168.1.20:3080"));
        // The address alone is no secret. In the second round this also shows that the mark from
        // the previous round's PIN copy does not stay on the clipboard.
        EXPECT_FALSE(clipboardMarkedSecret());
        EXPECT_EQ(model->toastMessage(), QString::fromUtf8(c.urlToast));

        model->copyTeamInvitation();
        EXPECT_EQ(clipboardText(), QString::fromUtf8(c.invitation));
        // The invitation contains the PIN, so it has to carry the same mark as the PIN copied by
        // itself.
        EXPECT_TRUE(clipboardMarkedSecret());
        EXPECT_EQ(model->toastMessage(), QString::fromUtf8(c.invitationToast));

        model->copyLanPIN();
        EXPECT_EQ(clipboardText(), QStringLiteral("048213"));
        EXPECT_TRUE(clipboardMarkedSecret());
        EXPECT_EQ(model->toastMessage(), QString::fromUtf8(c.pinToast));
    }
    // setLanguage also changes the active language of L10n, which is shared by the whole process,
    // so Spanish is put back for the tests that follow.
    model->setLanguage(AppLanguage::spanish);
}

// Fixes the exact text of a copied citation, and checks that copying without a hit does nothing at
// all.
TEST_F(VaultViewModelSharing, CitationJSONOnTheClipboard)
{
    auto model = makeModel();
    // A known text to start from: if it is still there after the call without hits, the clipboard
    // was left alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("antes"));
    model->setHits({});
    model->setToastMessage(std::nullopt);
    model->copyActiveNodeMCPJSON();
    EXPECT_EQ(clipboardText(), QStringLiteral("antes"));
    EXPECT_FALSE(model->toastMessage());

    CitationHit hit = syntheticHit("n_7f3a", "Contrato_Obra.pdf", 3);
    hit.tocPath = "Capítulo II / Cláusula 4.2";
    // The quotes have to come out as \" in the JSON. In the same way the slash in tocPath is
    // written as \/.
    hit.snippet = "Penalización \"por día\" de retraso";
    hit.sha256 = "ab12";
    // The first four values reach the JSON rounded to one decimal: 72.04 becomes 72, 18.96 becomes
    // 19, and the half in 100.25 goes up to 100.3. Whole results lose the decimal point. The last
    // two values, 612 and 792, do not appear in the output.
    hit.bbox = NormalizedBBox(72.04, 100.25, 300, 18.96, 612, 792);
    model->setHits({hit});
    model->copyActiveNodeMCPJSON();
    // Compared as one string, so the layout is fixed too: keys in alphabetical order, two-space
    // indents, a space on both sides of the colon and no newline at the end.
    EXPECT_EQ(clipboardText().toStdString(), "{\n"
                                             "  \"bbox\" : [\n"
                                             "    72,\n"
                                             "    100.3,\n"
                                             "    300,\n"
                                             "    19\n"
                                             "  ],\n"
                                             "  \"doc\" : \"Contrato_Obra.pdf\",\n"
                                             "  \"node_id\" : \"n_7f3a\",\n"
                                             "  \"page\" : 3,\n"
                                             "  \"sha256\" : \"ab12\",\n"
                                             "  \"snippet\" : \"Penalización \\\"por día\\\" de retraso\",\n"
                                             "  \"toc_path\" : \"Capítulo II \\/ Cláusula 4.2\"\n"
                                             "}");
    EXPECT_FALSE(clipboardMarkedSecret());
    EXPECT_EQ(model->toastMessage(), QStringLiteral("Cita exacta copiada al portapapeles."));
}

// Makes a real certificate from a hit in the sample vault and checks its image, PDF, seal and
// hash. Then it makes the next one fail to see that the first stays on show.
TEST_F(VaultViewModelSharing, CertificateOfASampleHit)
{
    auto model = makeModel();
    model->setHits({});
    model->openEvidenceExporter(); // nothing to certify
    EXPECT_FALSE(model->previewEvidenceArtifacts());

    model->mountSampleLegalVault();
    // Mounting goes on after the call returns. A search before the model is idle could run on a
    // partly filled index and find no hit.
    ASSERT_TRUE(waitUntilIdle(*model));
    // The ampersand is there on purpose: the seal checked below must hold the name as typed, not
    // in an escaped form such as &amp;.
    model->setCustomFirmName(QStringLiteral("Bufete Ruiz & Asociados"));
    model->setSearchQuery(QStringLiteral("fianza"));
    ASSERT_TRUE(searchNow(*model));
    const auto hit = model->activeHit();
    ASSERT_TRUE(hit);

    model->openEvidenceExporter();
    const auto& artifacts = model->previewEvidenceArtifacts();
    ASSERT_TRUE(artifacts) << (model->toastMessage() ? model->toastMessage()->toStdString() : "");
    QImage png;
    // Decoding the bytes as PNG proves that they form a valid image, and gives the size for the
    // two checks that follow.
    ASSERT_TRUE(png.loadFromData(artifacts->pngData.data(), static_cast<int>(artifacts->pngData.size()), "PNG"));
    EXPECT_EQ(png.width(), 1224);
    EXPECT_EQ(png.height(), 1584);
    EXPECT_EQ(rawPageLayout(artifacts->pdfData, 0).pages, 1);
    // For looking at: the certificate as a user receives it.
    if (const QString shots = qEnvironmentVariable("QUILLSTONE_SHOT_DIR"); !shots.isEmpty()) {
        // Runs only when QUILLSTONE_SHOT_DIR is set. A file that cannot be written is passed over
        // and does not fail the test.
        QDir().mkpath(shots);
        png.save(QDir(shots).filePath(QStringLiteral("certificate-sample.png")), "PNG");
        QFile pdf(QDir(shots).filePath(QStringLiteral("certificate-sample.pdf")));
        if (pdf.open(QIODevice::WriteOnly))
            pdf.write(reinterpret_cast<const char*>(artifacts->pdfData.data()),
                      static_cast<qint64>(artifacts->pdfData.size()));
    }
    EXPECT_EQ(artifacts->firmSeal, "Bufete Ruiz & Asociados");

    // The hash is worked out again here from the file on disk, so the value in the certificate is
    // compared with the original and not with the hash stored at indexing.
    QFile original(QString::fromStdString(hit->filePath));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(artifacts->computedSHA256,
              QCryptographicHash::hash(original.readAll(), QCryptographicHash::Sha256).toHex().toStdString());

    // A certificate that cannot be made (the original cannot be read) shows
    // why and keeps the certificate already on show.
    CitationHit unreadable = *hit;
    // A directory with a PDF name: the path exists but cannot be read as a file. Unlike removed
    // permissions, this also holds when the tests run as root.
    unreadable.filePath = (scratch_ / "a folder.pdf").string();
    fs::create_directories(unreadable.filePath);
    unreadable.nodeId = "unreadable";
    model->setHits({unreadable});
    // Clears the toast of the earlier steps, so that whatever is found after the attempt was put
    // there by the failure.
    model->setToastMessage(std::nullopt);
    // Taken without a reference, unlike artifacts above, so it keeps what was on show before the
    // failed attempt and the comparison means something.
    const auto shown = model->previewEvidenceArtifacts();
    model->openEvidenceExporter();
    EXPECT_EQ(model->previewEvidenceArtifacts(), shown);
    ASSERT_TRUE(model->toastMessage());
    EXPECT_FALSE(model->toastMessage()->isEmpty());
    model->prepareForQuit();
}

// The path in a hit stays the same while the file behind it changes. The test certifies the hit
// once, swaps the original for a symbolic link that leads out of the vault, and expects the second
// attempt to be refused.
TEST_F(VaultViewModelSharing, ACertificateIsRefusedForAnOriginalSwappedForALinkOutOfItsVault)
{
    const fs::path vault = scratch_ / "Expedientes Oficina";
    writeOfficeContracts(vault);
    // A private file of the same kind, outside every vault.
    const fs::path secret = scratch_ / "privado" / "Nomina.pdf";
    fs::create_directories(secret.parent_path());
    // A readable PDF, like the originals in the vault, so a refusal cannot be put down to a broken
    // file or another format.
    writePdf(secret, {linesPage({"NÓMINA CONFIDENCIAL", "Importe bruto anual: cuarenta mil euros."})});

    // Has to come before makeModel: the vault mounted below would otherwise be stored under the
    // HOME the other tests use. It also means no vault from elsewhere is listed, so exactly one is
    // expected.
    const ScopedHome home(scratch_ / "home");
    auto model = makeModel();
    model->mountFolderURL(qpath(vault), std::nullopt);
    ASSERT_TRUE(waitUntilIdle(*model));
    model->setSearchQuery(QStringLiteral("fianza"));
    ASSERT_TRUE(searchNow(*model));
    const auto hit = model->activeHit();
    ASSERT_TRUE(hit);
    ASSERT_EQ(model->vaults().size(), 1u);
    const auto target = model->activeJumpTarget();
    ASSERT_TRUE(target);
    // The jump target carries the root of the vault the hit belongs to along with the file's own
    // path.
    EXPECT_EQ(target->vaultRoot, QString::fromStdString(model->vaults()[0].rootPath));

    model->openEvidenceExporter();
    // The reference certificate, made from the same hit before the swap. It shows that the later
    // refusal is due to the link and not to the hit.
    const auto certified = model->previewEvidenceArtifacts();
    ASSERT_TRUE(certified) << (model->toastMessage() ? model->toastMessage()->toStdString() : "");

    // The original is replaced by a link to the private file: no certificate
    // of that file, and the one on show stays.
    fs::remove(hit->filePath);
    // The original must be removed first, because create_symlink fails when the path already
    // exists. The hit keeps its path; only what the path leads to is different.
    fs::create_symlink(secret, hit->filePath);
    model->setToastMessage(std::nullopt);
    model->openEvidenceExporter();
    EXPECT_EQ(model->previewEvidenceArtifacts(), certified);
    ASSERT_TRUE(model->toastMessage());
    EXPECT_FALSE(model->toastMessage()->isEmpty());
    model->prepareForQuit();
}

// Wrong PINs are counted per client and also for the portal as a whole. This test reaches the
// second limit without the first, then checks the refusal, the toast and the way out through a new
// PIN.
TEST_F(VaultViewModelSharing, APortalWideWrongPinLockoutIsShownInBothLanguages)
{
    const struct {
        AppLanguage language;
        const char* toast;
    } cases[] = {
        {AppLanguage::spanish,
         "Demasiados PIN incorrectos en la Red de Oficina: los nuevos accesos esperan unos minutos y las sesiones "
         "abiertas siguen. Regenera el PIN para abrirla ya."},
        {AppLanguage::english,
         "Too many wrong PINs were tried on the Office Wi-Fi portal: new logins wait a few minutes and open "
         "sessions carry on. Regenerate the PIN to open it now."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.language));
        // A new model for each language, so that the second round starts with its own portal and
        // no wrong PINs counted.
        auto model = makeModel(0);
        model->setLanguage(c.language);
        model->toggleLANPortal(true);
        ASSERT_TRUE(model->lanEnabled());
        const std::uint16_t port = model->lanPort();
        // The PIN is random and could happen to be 123456. In that case the other value is used,
        // so the guess is wrong in every run.
        const std::string wrong = model->lanPIN() == QStringLiteral("123456") ? "654321" : "123456";
        const auto guess = [&](const std::string& pin, int address) {
            const std::string source = "127.0.0." + std::to_string(2 + address);
            return RawHttpClient::exchange(
                       port, RawHttpClient::request("POST", "/api/auth", {}, R"({"pin":")" + pin + R"("})"), source)
                .status;
        };

        // Four wrong PINs from each of several addresses: no client is locked
        // out on its own, but together they reach the portal's ceiling.
        model->setToastMessage(std::nullopt);
        int address = 0;
        // The lockout is looked at before each guess, so every guess made still expects 401. The
        // limit of 40 only keeps the loop from running on if the ceiling is never reached; it
        // would use ten addresses.
        for (int attempt = 0; attempt < 40 && !model->lanServer().isPINLockedOut(); ++attempt) {
            ASSERT_EQ(guess(wrong, address), 401) << attempt;
            if (attempt % 4 == 3) ++address;
        }
        ASSERT_TRUE(model->lanServer().isPINLockedOut());
        // The right PIN, from an address that has made no wrong guess, is still refused with 429.
        // So the lockout belongs to the portal and not to a client.
        EXPECT_EQ(guess(model->lanPIN().toStdString(), 100), 429);
        // The message may reach the model later than the HTTP reply reaches the client, so the
        // test waits for it.
        ASSERT_TRUE(waitFor([&] { return model->toastMessage().has_value(); }, 10000));
        EXPECT_EQ(*model->toastMessage(), QString::fromUtf8(c.toast));

        // A new PIN ends the lockout.
        model->regenerateLanPIN();
        EXPECT_FALSE(model->lanServer().isPINLockedOut());
        EXPECT_EQ(guess(model->lanPIN().toStdString(), 101), 200);
        model->toggleLANPortal(false);
        model->prepareForQuit();
    }
    // The last round leaves the process-wide language on English. Its model is already gone, so
    // L10n is set directly.
    L10n::setActiveLanguage(AppLanguage::spanish);
}

// Fills the model with a vault, a search and a hit, then checks that the record holds the expected
// figures and fields but none of that content.
TEST_F(VaultViewModelSharing, DiagnosticsCarryNoDocumentData)
{
    auto model = makeModel();
    model->mountSampleLegalVault();
    ASSERT_TRUE(waitUntilIdle(*model));
    model->setSearchQuery(QStringLiteral("fianza"));
    ASSERT_TRUE(searchNow(*model));
    const auto hit = model->activeHit();
    ASSERT_TRUE(hit);

    const SystemDiagnostics record = model->generateAnonymousDiagnostics();
    EXPECT_EQ(record.appVersion(), QUILLSTONE_VERSION);
    EXPECT_EQ(record.buildNumber(), 4);
    EXPECT_EQ(record.bundleId(), "com.glimmerfen.quillstone");
    EXPECT_EQ(record.tccReadOnlyVaultCount(), 1);
    EXPECT_EQ(record.unreachableVaultCount(), 0);
    EXPECT_FALSE(record.onnxRuntimeVersion().empty());
    // A UTC time to the second, such as 2000-01-31T09:05:00Z: no fraction and no local offset.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(QString::fromStdString(record.generatedAtISO()))
                    .hasMatch())
        << record.generatedAtISO();
    EXPECT_GT(record.residentMemoryMB(), 0.0);

    const std::string text = JsonText::pretty(nlohmann::json(record));
    std::vector<std::string> keys;
    // Pretty JSON indents top-level keys by exactly two spaces. With MultilineOption the ^ matches
    // at the start of each line, so the loop collects the keys in the order they are written.
    const QRegularExpression key(QStringLiteral("^  \"([A-Za-z]+)\" : "), QRegularExpression::MultilineOption);
    for (auto it = key.globalMatch(QString::fromStdString(text)); it.hasNext();)
        keys.push_back(it.next().captured(1).toStdString());
    const std::vector<std::string> expected = {"appVersion",          "buildNumber",       "bundleId",
                                               "chipModel",           "generatedAtISO",    "macOSVersion",
                                               "modelIdentifier",     "onnxRuntimeVersion", "physicalMemoryGB",
                                               "residentMemoryMB",    "tccReadOnlyVaultCount",
                                               "unreachableVaultCount"};
    // The whole list has to match, so a field added to the record under such a name fails here
    // until somebody decides that it may be included.
    EXPECT_EQ(keys, expected);

    const std::string support = VaultCrypto::defaultSupportDirectory().string();
    // The beginning of the snippet is enough to notice one that was shortened. An empty string is
    // found at position 0 of any text, so a field that is unexpectedly empty fails the check and
    // does not slip through.
    for (const std::string& secret : {hit->doc, hit->filePath, support, hit->sha256, hit->snippet.substr(0, 24),
                                      std::string("Contratos Infraestructura"), std::string("fianza")})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    model->prepareForQuit();
}

// Needs no model, since parseBuildNumber is static. It accepts one optional sign followed by ASCII
// digits and nothing else; any other text gives 4.
TEST(VaultViewModelBuildNumber, ReadsASignedDecimalOrFallsBack)
{
    struct Case {
        const char* text;
        std::int64_t expected;
    };
    // Leading zeros do not make a number octal: 0012 is 12. Both ends of the 64-bit range are
    // accepted, but one step beyond either gives the fallback 4 and is not clamped to the limit.
    const Case cases[] = {
        {"4", 4},
        {"+12", 12},
        {"-3", -3},
        {"0012", 12},
        {"12a", 4},
        {"", 4},
        {"+", 4},
        {"-", 4},
        {"+-1", 4},
        {" 12", 4},
        {"12 ", 4},
        {"1.5", 4},
        {"٣", 4}, // a digit, but not an ASCII one
        {"9223372036854775807", LLONG_MAX},
        {"-9223372036854775808", LLONG_MIN},
        {"9223372036854775808", 4},
        {"-9223372036854775809", 4},
        {"99999999999999999999999", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VaultViewModel::parseBuildNumber(QString::fromUtf8(c.text)), c.expected);
    }
}

} // namespace
