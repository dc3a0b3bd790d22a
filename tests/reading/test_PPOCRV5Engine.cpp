/*
 * Runs the OCR engine against the real model files. The first test reads a whole scanned page and
 * compares the text and line boxes with what was printed on it. The others work on what comes
 * before reading: model bytes and dictionary are looked up folder by folder, and accepted only
 * when their digest matches. Sealed models are opened with a key derived at load time, so the key
 * setting in the environment decides which sealed files can be used.
 */
#include "index/VaultCrypto.h"
#include "reading/PPOCRV5Engine.h"

#include "support/OcrFixtures.h"
#include "support/PdfFixtures.h"
#include "support/ScannedPage.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

TEST(PPOCRV5Engine, ReadsAScannedSpanishContractPage)
{
    ScratchDir dir;
    const std::string text = testsupport::spanishContractPages().front();
    testsupport::writeScannedPdf(dir / "contrato.pdf", {text});
    auto engine = engineOver({kOcrModels});
    // Fatal on purpose: without the runtime a page comes back empty, and each check below would
    // fail for a reason unrelated to reading.
    ASSERT_TRUE(engine->isOnnxRuntimeAvailable());

    // The page is asked for by zero-based index but reported from one, so index 0 gives pageNumber
    // 1.
    const OCRPageResult result = readPage(*engine, dir / "contrato.pdf", 0, ThermalProfile::turboM4);
    EXPECT_EQ(result.engineName, "PP-OCRv4");
    EXPECT_EQ(result.pageNumber, 1);
    EXPECT_EQ(result.imageWidth, 1700);
    EXPECT_EQ(result.imageHeight, 2200);
    const double cer = testsupport::characterErrorRate(text, result.fullText);
    const double recall = testsupport::longWordRecall(text, result.fullText);
    std::cout << result.fullText << "\n-- character error rate " << cer << ", long words found " << recall << "\n";
    // Two measures with a margin, because recognition may slip on single characters: at most 5%
    // character errors, while at least 90% of the long words must be found.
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
        // Strictly greater, so two boxes with the same top fail here; a line split into
        // side-by-side pieces would not pass.
        if (i > 0) {
            EXPECT_GT(b.top, result.boxes[i - 1].top);
        }
        // The separator goes before each box but the first, so the joined text has no trailing
        // line feed.
        joined += (i ? "\n" : "") + b.text;
    }
    EXPECT_EQ(testsupport::characterErrorRate(joined, result.fullText), 0.0);
    // The thread count follows the profile: 2 under turboM4, 1 under coldAir.
    EXPECT_EQ(engine->activeIntraThreads(), 2);
    EXPECT_EQ(engine->dictionary().size(), 6623u);
}


TEST(PPOCRV5Engine, ModelFilesAreAcceptedOnlyWithTheirDigests)
{
    const auto real = readFileBytes(kOcrModels / PPOCRV5Engine::detPlainFile);
    // Checks the fixture first. If the file on disk were not the pinned model, the rows expecting
    // a find would fail and wrongly point at the folder search.
    ASSERT_EQ(PPOCRV5Engine::sha256Hex(real), PPOCRV5Engine::detSHA256);
    // Half of the real model. Sealed under the correct key it still opens, so only the digest can
    // reject it; that separates the digest check from the key check.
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
    // In each row that expects a find, exactly one file holds the real model. The table therefore
    // proves that a bad candidate does not end the search, but not which file wins when several
    // are good. In "truncated plain: next folder", A's plain file fails its digest and B's plain
    // file is returned.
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
            // An empty vector leaves the file out, so a zero-length file can't be expressed in the
            // table. The folder is created either way.
            if (!bytes.empty()) writeFileBytes(dir / folder / name, bytes);
        };
        put("A", PPOCRV5Engine::detSealedFile, c.sealedA);
        put("A", PPOCRV5Engine::detPlainFile, c.plainA);
        put("B", PPOCRV5Engine::detSealedFile, c.sealedB);
        put("B", PPOCRV5Engine::detPlainFile, c.plainB);
        PPOCRV5Engine engine(std::vector<fs::path>{dir / "A", dir / "B"}, kOcrRuntime.string());
        const auto loaded = engine.loadVerifiedModel(PPOCRV5Engine::detSealedFile, PPOCRV5Engine::detPlainFile,
                                                     PPOCRV5Engine::detSHA256);
        EXPECT_EQ(loaded.has_value(), c.found) << c.name;
        if (loaded) {
            // Comparing inside EXPECT_TRUE keeps a failure message to true or false, where
            // EXPECT_EQ would print elements of both buffers.
            EXPECT_TRUE(*loaded == real) << c.name;
        }
    }
}


TEST(PPOCRV5Engine, DictionaryLinesAndItsDigest)
{
    struct Case {
        std::string bytes;
        std::optional<std::vector<std::string>> entries;
    };
    // A carriage return is dropped wherever it stands, so "a\rb" becomes "ab", and lines left
    // empty are skipped. In the third row the "\r\n" line vanishes but the line of two spaces
    // stays, giving "a", "  ", "b". Invalid UTF-8 rejects the whole input, including a lead byte
    // cut off at the end.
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
        // Comparing optionals keeps two outcomes apart: empty input is a valid list with no
        // entries, bad bytes are nullopt.
        EXPECT_EQ(PPOCRV5Engine::parseDictionary(bytes), c.entries) << c.bytes;
    }

    // Files that differ from the shipped dictionary (line endings, a blank
    // line, a bad byte) do not match its digest and are passed over.
    ScratchDir dir;
    const auto shipped = readFileBytes(kOcrModels / PPOCRV5Engine::dictionaryFile);
    // By the parsing rules above, the CRLF and blank-line variants would yield the same entries as
    // the shipped file, so it is the digest that turns them away. The variant ending in 0xff would
    // fail to parse as well.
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
    EXPECT_FALSE(PPOCRV5Engine(folders, kOcrRuntime.string()).loadRecognitionDictionary().has_value());
    // The good folder goes last, so the search has to get past three rejected files to reach it.
    folders.push_back(kOcrModels);
    const auto loaded = PPOCRV5Engine(folders, kOcrRuntime.string()).loadRecognitionDictionary();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->size(), 6623u);
    // Checks the start of the list as well as its length; a blank entry kept at the front would
    // show up here.
    EXPECT_EQ(loaded->front(), "'");
}


TEST(PPOCRV5Engine, SealedModelsAreOpenedWithThePackagedKey)
{
    // The folder gets sealed models and a plain dictionary but no plain models, so any text read
    // must have come through the sealed files.
    ScratchDir dir;
    fs::create_directories(dir / "sealed");
    const auto key = VaultCrypto::derivePackagedModelKey();
    writeFileBytes(dir / "sealed" / PPOCRV5Engine::detSealedFile,
                   VaultCrypto::seal(readFileBytes(kOcrModels / PPOCRV5Engine::detPlainFile), key));
    writeFileBytes(dir / "sealed" / PPOCRV5Engine::recSealedFile,
                   VaultCrypto::seal(readFileBytes(kOcrModels / PPOCRV5Engine::recPlainFile), key));
    fs::copy_file(kOcrModels / PPOCRV5Engine::dictionaryFile, dir / "sealed" / PPOCRV5Engine::dictionaryFile);
    writeShortPages(dir / "pages.pdf", 1);
    auto engine = engineOver({dir / "sealed"});
    const OCRPageResult r = readPage(*engine, dir / "pages.pdf", 0, ThermalProfile::coldAir);
    EXPECT_EQ(r.engineName, "PP-OCRv4");
    EXPECT_NE(r.fullText.find("anexo"), std::string::npos) << r.fullText;
}


TEST(PPOCRV5Engine, SealedModelKeyFollowsTheKeyMaterialSetting)
{
    const auto real = readFileBytes(kOcrModels / PPOCRV5Engine::detPlainFile);
    const auto shippedKey = VaultCrypto::derivePackagedModelKey();
    ScratchDir dir;
    fs::create_directories(dir / "A");
    writeFileBytes(dir / "A" / PPOCRV5Engine::detSealedFile, VaultCrypto::seal(real, shippedKey));
    PPOCRV5Engine engine(std::vector<fs::path>{dir / "A"}, kOcrRuntime.string());
    // Every call uses the same engine object. Its answer changes with the environment and the
    // file, which shows that the key is derived on each load and not kept from construction.
    auto load = [&] {
        return engine.loadVerifiedModel(PPOCRV5Engine::detSealedFile, PPOCRV5Engine::detPlainFile,
                                        PPOCRV5Engine::detSHA256);
    };
    EXPECT_TRUE(load().has_value());

    ::setenv("QUILLSTONE_PACKAGED_MODEL_KEY_MATERIAL", std::string(64, 'a').c_str(), 1);
    // These checks are non-fatal, so a failure still lets the test reach unsetenv; the variable is
    // process-wide and would otherwise affect later tests.
    EXPECT_FALSE(load().has_value()); // sealed under the shipped key: not openable now
    // Derives the key again while the variable is set, so the file is now sealed under the
    // replacement key.
    writeFileBytes(dir / "A" / PPOCRV5Engine::detSealedFile,
                   VaultCrypto::seal(real, VaultCrypto::derivePackagedModelKey()));
    EXPECT_TRUE(load().has_value());
    ::unsetenv("QUILLSTONE_PACKAGED_MODEL_KEY_MATERIAL");
    // With the variable gone the shipped key is back in force, and it can't open the file sealed
    // under the replacement.
    EXPECT_FALSE(load().has_value());
}
