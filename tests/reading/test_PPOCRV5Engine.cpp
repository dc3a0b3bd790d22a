#include "index/VaultCrypto.h"
#include "platform/PdfDocument.h"
#include "platform/PdfPage.h"
#include "reading/PPOCRV5Engine.h"

#include "support/PdfFixtures.h"
#include "support/ScannedPage.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <atomic>
#include <thread>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

namespace {

const fs::path kSource = QUILLSTONE_SOURCE_DIR;
const fs::path kRuntime = kSource / "Vendor/OnnxRuntime/lib/libonnxruntime.so.1";
const fs::path kModels = kSource / "Resources/EncryptedModels";

std::vector<std::uint8_t> modelBytes(const char* name) { return readFileBytes(kModels / name); }

// A folder holding the shipped model set (copies, so tests may change them).
void placeModels(const fs::path& folder)
{
    fs::create_directories(folder);
    for (const char* name : {PPOCRV5Engine::detPlainFile, PPOCRV5Engine::recPlainFile, PPOCRV5Engine::dictionaryFile})
        fs::copy_file(kModels / name, folder / name, fs::copy_options::overwrite_existing);
}

std::unique_ptr<PPOCRV5Engine> engineOver(std::vector<fs::path> folders,
                                          ViewerHoldCoordinator& hold = ViewerHoldCoordinator::shared())
{
    return std::make_unique<PPOCRV5Engine>(std::move(folders), kRuntime.string(), hold);
}

OCRPageResult readPage(PPOCRV5Engine& engine, const fs::path& pdf, int index, ThermalProfile profile)
{
    auto document = PdfDocument::open(pdf);
    EXPECT_TRUE(document) << pdf;
    auto page = document->page(index);
    EXPECT_TRUE(page);
    return engine.recognizePDFPage(*page, index + 1, profile);
}

// Small scanned pages, one short line each (cheap to read).
void writeShortPages(const fs::path& pdf, int count)
{
    std::vector<std::string> texts;
    for (int i = 1; i <= count; ++i) texts.push_back("Contrato de arrendamiento, anexo " + std::to_string(i));
    testsupport::ScanOptions o;
    o.pageWidthPt = 320;
    o.pageHeightPt = 90;
    o.marginPt = 20;
    o.font = "Liberation Serif 16";
    testsupport::writeScannedPdf(pdf, texts, o);
}

} // namespace

TEST(PPOCRV5Engine, ReadsAScannedSpanishContractPage)
{
    ScratchDir dir;
    const std::string text = testsupport::spanishContractPages().front();
    testsupport::writeScannedPdf(dir / "contrato.pdf", {text});
    auto engine = engineOver({kModels});
    ASSERT_TRUE(engine->isOnnxRuntimeAvailable());

    const OCRPageResult result = readPage(*engine, dir / "contrato.pdf", 0, ThermalProfile::turboM4);
    EXPECT_EQ(result.engineName, "PP-OCRv5");
    EXPECT_EQ(result.pageNumber, 1);
    EXPECT_EQ(result.imageWidth, 1082);
    EXPECT_EQ(result.imageHeight, 1400);
    const double cer = testsupport::characterErrorRate(text, result.fullText);
    const double recall = testsupport::longWordRecall(text, result.fullText);
    std::cout << result.fullText << "\n-- character error rate " << cer << ", long words found " << recall << "\n";
    EXPECT_LE(cer, 0.05);
    EXPECT_GE(recall, 0.90);

    // One box per line, in reading order, inside the raster; the text is the
    // boxes' texts joined by line feeds (cleaned).
    ASSERT_GE(result.boxes.size(), 15u);
    std::string joined;
    for (std::size_t i = 0; i < result.boxes.size(); ++i) {
        const OCRLineBox& b = result.boxes[i];
        EXPECT_GE(b.left, 0);
        EXPECT_LE(b.right, result.imageWidth);
        EXPECT_LT(b.top, b.bottom);
        EXPECT_LE(b.bottom, result.imageHeight);
        if (i > 0) EXPECT_GT(b.top, result.boxes[i - 1].top);
        joined += (i ? "\n" : "") + b.text;
    }
    EXPECT_EQ(testsupport::characterErrorRate(joined, result.fullText), 0.0);
    EXPECT_EQ(engine->activeIntraThreads(), 2);
    EXPECT_EQ(engine->dictionary().size(), 6623u);
}

TEST(PPOCRV5Engine, ModelFilesAreAcceptedOnlyWithTheirDigests)
{
    const auto real = modelBytes(PPOCRV5Engine::detPlainFile);
    ASSERT_EQ(PPOCRV5Engine::sha256Hex(real), PPOCRV5Engine::detSHA256);
    const auto truncated = std::vector<std::uint8_t>(real.begin(), real.begin() + static_cast<long>(real.size() / 2));
    SymmetricKey otherKey;
    RAND_bytes(otherKey.data(), static_cast<int>(SymmetricKey::size));
    const auto packaged = VaultCrypto::derivePackagedModelKey();

    struct Case {
        const char* name;
        // per folder (A, B): sealed payload and plain bytes, empty = no file
        std::vector<std::uint8_t> sealedA, plainA, sealedB, plainB;
        bool found;
    };
    const std::vector<Case> cases = {
        {"sealed model in the first folder", VaultCrypto::seal(real, packaged), {}, {}, {}, true},
        {"sealed but another model: plain of the same folder",
         VaultCrypto::seal(truncated, packaged), real, {}, {}, true},
        {"sealed under another key: plain of the same folder", VaultCrypto::seal(real, otherKey), real, {}, {}, true},
        {"sealed garbage: next folder", {1, 2, 3}, {}, {}, real, true},
        {"truncated plain: next folder", {}, truncated, {}, real, true},
        {"sealed in the second folder", {}, truncated, VaultCrypto::seal(real, packaged), {}, true},
        {"nothing matches", VaultCrypto::seal(truncated, packaged), truncated, {}, {0}, false},
        {"no files", {}, {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const auto put = [&](const char* folder, const char* name, const std::vector<std::uint8_t>& bytes) {
            fs::create_directories(dir / folder);
            if (!bytes.empty()) writeFileBytes(dir / folder / name, bytes);
        };
        put("A", PPOCRV5Engine::detSealedFile, c.sealedA);
        put("A", PPOCRV5Engine::detPlainFile, c.plainA);
        put("B", PPOCRV5Engine::detSealedFile, c.sealedB);
        put("B", PPOCRV5Engine::detPlainFile, c.plainB);
        PPOCRV5Engine engine(std::vector<fs::path>{dir / "A", dir / "B"}, kRuntime.string());
        const auto loaded = engine.loadVerifiedModel(PPOCRV5Engine::detSealedFile, PPOCRV5Engine::detPlainFile,
                                                     PPOCRV5Engine::detSHA256);
        EXPECT_EQ(loaded.has_value(), c.found) << c.name;
        if (loaded) EXPECT_TRUE(*loaded == real) << c.name;
    }
}

TEST(PPOCRV5Engine, DictionaryLinesAndItsDigest)
{
    struct Case {
        std::string bytes;
        std::optional<std::vector<std::string>> entries;
    };
    const std::vector<Case> cases = {
        {"a\nb\nc", std::vector<std::string>{"a", "b", "c"}},
        {"a\r\nb\r\nc\r\n", std::vector<std::string>{"a", "b", "c"}},
        {"\na\n\n\r\n  \nb\n\n", std::vector<std::string>{"a", "  ", "b"}},
        {"a\rb\n\xc3\xa9", std::vector<std::string>{"ab", "\xc3\xa9"}},
        {"", std::vector<std::string>{}},
        {"a\n\xff\n", std::nullopt},
        {"a\n\xc3", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(PPOCRV5Engine::parseDictionary(bytes), c.entries) << c.bytes;
    }

    // Files that differ from the shipped dictionary (line endings, a blank
    // line, a bad byte) do not match its digest and are passed over.
    ScratchDir dir;
    const auto shipped = modelBytes(PPOCRV5Engine::dictionaryFile);
    std::string crlf;
    for (char ch : std::string(shipped.begin(), shipped.end())) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::string blank = "\n" + std::string(shipped.begin(), shipped.end());
    std::string bad = std::string(shipped.begin(), shipped.end()) + "\xff";
    int i = 0;
    std::vector<fs::path> folders;
    for (const std::string& variant : {crlf, blank, bad}) {
        const fs::path folder = dir / ("v" + std::to_string(i++));
        fs::create_directories(folder);
        writeBytes(folder / PPOCRV5Engine::dictionaryFile, variant);
        folders.push_back(folder);
    }
    EXPECT_FALSE(PPOCRV5Engine(folders, kRuntime.string()).loadRecognitionDictionary().has_value());
    folders.push_back(kModels);
    const auto loaded = PPOCRV5Engine(folders, kRuntime.string()).loadRecognitionDictionary();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->size(), 6623u);
    EXPECT_EQ(loaded->front(), "'");
}

TEST(PPOCRV5Engine, MissingOrBrokenModelsGiveEmptyNoWeightsPagesAndAreRetried)
{
    ScratchDir dir;
    writeShortPages(dir / "pages.pdf", 2);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
    };
    const std::vector<Case> cases = {
        {"no files", [](const fs::path& f) { fs::create_directories(f); }},
        {"truncated detection model",
         [](const fs::path& f) {
             placeModels(f);
             fs::resize_file(f / PPOCRV5Engine::detPlainFile, 100000);
         }},
        {"recognition model of the wrong kind",
         [](const fs::path& f) {
             placeModels(f);
             fs::copy_file(f / PPOCRV5Engine::detPlainFile, f / PPOCRV5Engine::recPlainFile,
                           fs::copy_options::overwrite_existing);
         }},
        {"dictionary with Windows line endings",
         [](const fs::path& f) {
             placeModels(f);
             std::string t = readBytes(f / PPOCRV5Engine::dictionaryFile), crlf;
             for (char ch : t) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
             writeBytes(f / PPOCRV5Engine::dictionaryFile, crlf);
         }},
    };
    for (const Case& c : cases) {
        const fs::path folder = dir / c.name;
        c.prepare(folder);
        auto engine = engineOver({folder});
        const OCRPageResult r = readPage(*engine, dir / "pages.pdf", 0, ThermalProfile::coldAir);
        EXPECT_EQ(r.engineName, "CGPDF-NoWeights") << c.name;
        EXPECT_TRUE(r.fullText.empty()) << c.name;
        EXPECT_EQ(r.imageWidth, 640) << c.name;
        EXPECT_EQ(r.imageHeight, 180) << c.name;
        EXPECT_FALSE(engine->hasSessions()) << c.name;
        // Repaired between pages: the next page tries again and reads.
        placeModels(folder);
        const OCRPageResult again = readPage(*engine, dir / "pages.pdf", 1, ThermalProfile::coldAir);
        EXPECT_EQ(again.engineName, "PP-OCRv5") << c.name;
        EXPECT_NE(again.fullText.find("anexo"), std::string::npos) << c.name << ": " << again.fullText;
    }
}

TEST(PPOCRV5Engine, ExtremePagesAreReadWithoutFailing)
{
    ScratchDir dir;
    const std::string text = "Cláusula única. Las partes firman el presente contrato.";
    testsupport::ScanOptions tiny;
    tiny.pageWidthPt = tiny.pageHeightPt = 10;
    tiny.marginPt = 1;
    tiny.font = "Liberation Serif 3";
    testsupport::writeScannedPdf(dir / "tiny.pdf", {text}, tiny);
    testsupport::ScanOptions huge;
    huge.pageWidthPt = huge.pageHeightPt = 5000;
    huge.marginPt = 200;
    huge.dpi = 12;
    huge.font = "Liberation Serif 200";
    testsupport::writeScannedPdf(dir / "huge.pdf", {text}, huge);
    testsupport::writeScannedPdf(dir / "white.pdf", {""});
    testsupport::ScanOptions black;
    black.invert = true;
    testsupport::writeScannedPdf(dir / "black.pdf", {""}, black);
    testsupport::writeScannedPdf(dir / "inverted.pdf", {text}, black);

    auto engine = engineOver({kModels});
    struct Case {
        const char* file;
        std::int64_t width, height;
        bool expectText;
    };
    for (const Case& c : {Case{"tiny.pdf", 32, 32, false}, Case{"huge.pdf", 1400, 1400, true},
                          Case{"white.pdf", 1082, 1400, false}, Case{"black.pdf", 1082, 1400, false},
                          Case{"inverted.pdf", 1082, 1400, false}}) {
        const OCRPageResult r = readPage(*engine, dir / c.file, 0, ThermalProfile::turboM4);
        EXPECT_EQ(r.engineName, "PP-OCRv5") << c.file;
        EXPECT_EQ(r.imageWidth, c.width) << c.file;
        EXPECT_EQ(r.imageHeight, c.height) << c.file;
        if (c.expectText) EXPECT_NE(r.fullText.find("contrato"), std::string::npos) << c.file << ": " << r.fullText;
        if (std::string(c.file) == "white.pdf") {
            EXPECT_TRUE(r.boxes.empty());
            EXPECT_TRUE(r.fullText.empty());
        }
        for (const OCRLineBox& b : r.boxes) {
            EXPECT_GE(b.left, 0) << c.file;
            EXPECT_LE(b.right, r.imageWidth) << c.file;
            EXPECT_LE(b.bottom, r.imageHeight) << c.file;
        }
    }
}

TEST(PPOCRV5Engine, ModelsAreDroppedEvery25PagesAndReloadedOnAProfileSwitch)
{
    ScratchDir dir;
    writeShortPages(dir / "pages.pdf", 27);
    auto engine = engineOver({kModels});
    auto document = PdfDocument::open(dir / "pages.pdf");
    ASSERT_TRUE(document);
    for (int i = 0; i < 25; ++i) {
        const OCRPageResult r = engine->recognizePDFPage(*document->page(i), i + 1, ThermalProfile::turboM4);
        // Every page, the 25th included, returns its text.
        EXPECT_NE(r.fullText.find(std::to_string(i + 1)), std::string::npos) << i + 1 << ": " << r.fullText;
        EXPECT_EQ(engine->currentUnloadCycles(), i == 24 ? 1 : 0);
        EXPECT_EQ(engine->hasSessions(), i != 24);
    }
    EXPECT_EQ(engine->pagesProcessedSinceLoad(), 0);
    EXPECT_EQ(engine->activeIntraThreads(), 0);
    EXPECT_FALSE(engine->dictionary().empty()); // the dictionary stays
    // The 26th loads again.
    EXPECT_EQ(engine->recognizePDFPage(*document->page(25), 26, ThermalProfile::turboM4).engineName, "PP-OCRv5");
    EXPECT_TRUE(engine->hasSessions());
    EXPECT_EQ(engine->pagesProcessedSinceLoad(), 1);
    EXPECT_EQ(engine->activeIntraThreads(), 2);
    // Switching profile reloads with the other thread count; it is not an unload.
    const OCRPageResult silent = engine->recognizePDFPage(*document->page(26), 27, ThermalProfile::coldAir);
    EXPECT_NE(silent.fullText.find("27"), std::string::npos) << silent.fullText;
    EXPECT_EQ(engine->activeIntraThreads(), 1);
    EXPECT_EQ(engine->pagesProcessedSinceLoad(), 1);
    EXPECT_EQ(engine->currentUnloadCycles(), 1);
    engine->unload();
    EXPECT_EQ(engine->currentUnloadCycles(), 2);
    EXPECT_FALSE(engine->hasSessions());
}

TEST(PPOCRV5Engine, SealedModelsAreOpenedWithThePackagedKey)
{
    ScratchDir dir;
    fs::create_directories(dir / "sealed");
    const auto key = VaultCrypto::derivePackagedModelKey();
    writeFileBytes(dir / "sealed" / PPOCRV5Engine::detSealedFile,
                   VaultCrypto::seal(modelBytes(PPOCRV5Engine::detPlainFile), key));
    writeFileBytes(dir / "sealed" / PPOCRV5Engine::recSealedFile,
                   VaultCrypto::seal(modelBytes(PPOCRV5Engine::recPlainFile), key));
    fs::copy_file(kModels / PPOCRV5Engine::dictionaryFile, dir / "sealed" / PPOCRV5Engine::dictionaryFile);
    writeShortPages(dir / "pages.pdf", 1);
    auto engine = engineOver({dir / "sealed"});
    const OCRPageResult r = readPage(*engine, dir / "pages.pdf", 0, ThermalProfile::coldAir);
    EXPECT_EQ(r.engineName, "PP-OCRv5");
    EXPECT_NE(r.fullText.find("anexo"), std::string::npos) << r.fullText;
}

TEST(PPOCRV5Engine, TwoPagesInProgressNeverLoseTheirSessions)
{
    // Two indexing runs over one engine, with opposite profiles, so that each
    // page switches (and drops) the sessions while the other waits on the
    // viewer hold in the middle of its lines.
    ScratchDir dir;
    writeShortPages(dir / "pages.pdf", 4);
    ViewerHoldCoordinator hold;
    auto engine = engineOver({kModels}, hold);
    std::atomic<bool> done {false};
    std::thread viewer([&] {
        while (!done) {
            hold.pulseScrollHold(0.01);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    std::atomic<int> read {0};
    auto run = [&](ThermalProfile profile) {
        auto document = PdfDocument::open(dir / "pages.pdf");
        for (int i = 0; i < 4; ++i) {
            const OCRPageResult r = engine->recognizePDFPage(*document->page(i), i + 1, profile);
            if (r.engineName == "PP-OCRv5" && r.fullText.find("anexo") != std::string::npos) ++read;
        }
    };
    std::thread a(run, ThermalProfile::coldAir);
    std::thread b(run, ThermalProfile::turboM4);
    a.join();
    b.join();
    done = true;
    viewer.join();
    EXPECT_EQ(read.load(), 8);
}
