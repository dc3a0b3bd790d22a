/*
 * Covers pages that can't be read normally, because of the model files or because of the page
 * itself. Missing or damaged files must give an empty result of the correct size, and the same
 * engine must recover once they are repaired. Unusual page sizes and contents must go through the
 * real models without failing. The engine name in the result tells the two outcomes apart.
 */
#include "index/VaultCrypto.h"
#include "reading/PPOCRV5Engine.h"

#include "support/OcrFixtures.h"
#include "support/PdfFixtures.h"
#include "support/ScannedPage.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

TEST(PPOCRV5Engine, MissingOrBrokenModelsGiveEmptyNoWeightsPagesAndAreRetried)
{
    ScratchDir dir;
    writeShortPages(dir / "pages.pdf", 2);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
    };
    // Each case spoils one requirement and leaves the rest in place, except the first, which has
    // no files at all.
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
             // A complete, genuine model under the wrong name: being a valid file is not enough,
             // it must be the one expected in that role.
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
        // The engine outlives the repair below, so the second read shows that a failed load is not
        // remembered.
        auto engine = engineOver({folder});
        const OCRPageResult r = readPage(*engine, dir / "pages.pdf", 0, ThermalProfile::coldAir);
        EXPECT_EQ(r.engineName, "CGPDF-NoWeights") << c.name;
        EXPECT_TRUE(r.fullText.empty()) << c.name;
        // The page is still rasterized when no model loads, so its size is reported.
        EXPECT_EQ(r.imageWidth, 889) << c.name;
        EXPECT_EQ(r.imageHeight, 250) << c.name;
        EXPECT_FALSE(engine->hasSessions()) << c.name;
        // Repaired between pages: the next page tries again and reads.
        placeModels(folder);
        // Relies on placeModels replacing the damaged files, and uses page 2 so that the text
        // comes from a fresh read.
        const OCRPageResult again = readPage(*engine, dir / "pages.pdf", 1, ThermalProfile::coldAir);
        EXPECT_EQ(again.engineName, "PP-OCRv4") << c.name;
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
    // The same inverted options serve for a page without text and, further down, for one with
    // text.
    black.invert = true;
    testsupport::writeScannedPdf(dir / "black.pdf", {""}, black);
    testsupport::writeScannedPdf(dir / "inverted.pdf", {text}, black);

    auto engine = engineOver({kOcrModels});
    struct Case {
        const char* file;
        std::int64_t width, height;
        bool expectText;
    };
    // A false expectText means that the text is not checked, not that it must be empty; the
    // inverted page may give anything.
    for (const Case& c : {Case{"tiny.pdf", 32, 32, false}, Case{"huge.pdf", 3600, 3600, true},
                          Case{"white.pdf", 1700, 2200, false}, Case{"black.pdf", 1700, 2200, false},
                          Case{"inverted.pdf", 1700, 2200, false}}) {
        const OCRPageResult r = readPage(*engine, dir / c.file, 0, ThermalProfile::turboM4);
        // The name stays "PP-OCRv4" even when no text is found: the page was read and had nothing,
        // unlike "CGPDF-NoWeights", where it could not be read.
        EXPECT_EQ(r.engineName, "PP-OCRv4") << c.file;
        EXPECT_EQ(r.imageWidth, c.width) << c.file;
        EXPECT_EQ(r.imageHeight, c.height) << c.file;
        if (c.expectText) {
            EXPECT_NE(r.fullText.find("contrato"), std::string::npos) << c.file << ": " << r.fullText;
        }
        if (std::string(c.file) == "white.pdf") {
            EXPECT_TRUE(r.boxes.empty());
            EXPECT_TRUE(r.fullText.empty());
        }
        // Boxes must stay inside the raster at the size limits too; a page without boxes passes
        // through untested.
        for (const OCRLineBox& b : r.boxes) {
            EXPECT_GE(b.left, 0) << c.file;
            EXPECT_LE(b.right, r.imageWidth) << c.file;
            EXPECT_LE(b.bottom, r.imageHeight) << c.file;
        }
    }
}

