// This program never reaches an ONNX Runtime library: nothing beside it, no
// path setting, no library path. Every page must still succeed, empty.
#include "platform/PdfDocument.h"
#include "platform/PdfPage.h"
#include "index/HybridTreeIndex.h"
#include "support/InMemoryVaultKeychain.h"
#include "index/UnreadScansNotice.h"
#include "reading/PPOCRV5Engine.h"

#include "support/PdfFixtures.h"
#include "support/ScannedPage.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

// The raster size is computed without any model, so even an unread page must report its true
// dimensions.
TEST(PPOCRV5EngineWithoutRuntime, EveryPageIsAnEmptyNoWeightsResultOfTheRasterSize)
{
    ::unsetenv("QUILLSTONE_ORT_LIBRARY_PATH");
    ScratchDir dir;
    const std::string text = testsupport::spanishContractPages().front();
    testsupport::writeScannedPdf(dir / "letter.pdf", {text, text});
    // Turns only the second page, whose expected size is therefore swapped: 2200 x 1700 instead of
    // 1700 x 2200.
    setRotation(dir / "letter.pdf", 1, 90);
    testsupport::ScanOptions tiny;
    // The two odd pages test the limits of the raster size: the 10 pt page comes out at 32 x 32,
    // the 5000 pt page is held to 3600 x 3600.
    tiny.pageWidthPt = tiny.pageHeightPt = 10;
    tiny.marginPt = 1;
    testsupport::writeScannedPdf(dir / "tiny.pdf", {"x"}, tiny);
    testsupport::ScanOptions huge;
    huge.pageWidthPt = huge.pageHeightPt = 5000;
    huge.dpi = 10;
    testsupport::writeScannedPdf(dir / "huge.pdf", {text}, huge);

    const fs::path models = fs::path(QUILLSTONE_SOURCE_DIR) / "Resources/EncryptedModels";
    // A model folder is passed but no runtime path, so the runtime is what this engine lacks.
    PPOCRV5Engine engine(std::vector<fs::path>{models});
    EXPECT_FALSE(engine.isOnnxRuntimeAvailable());
    EXPECT_STREQ(qs_ort_runtime_version(nullptr), "unavailable");

    struct Case {
        const char* file;
        int page;
        std::int64_t width, height;
    };
    for (const Case& c : {Case{"letter.pdf", 0, 1700, 2200}, Case{"letter.pdf", 1, 2200, 1700},
                          Case{"tiny.pdf", 0, 32, 32}, Case{"huge.pdf", 0, 3600, 3600}}) {
        auto document = PdfDocument::open(dir / c.file);
        ASSERT_TRUE(document) << c.file;
        auto page = document->page(c.page);
        ASSERT_TRUE(page);
        // One engine serves all files and profiles, so an earlier failed attempt must not change a
        // later result.
        for (ThermalProfile profile : ThermalProfiles::allCases) {
            const OCRPageResult result = engine.recognizePDFPage(*page, c.page + 1, profile);
            EXPECT_EQ(result.engineName, "CGPDF-NoWeights") << c.file;
            EXPECT_EQ(result.pageNumber, c.page + 1);
            EXPECT_EQ(result.imageWidth, c.width) << c.file;
            EXPECT_EQ(result.imageHeight, c.height) << c.file;
            EXPECT_TRUE(result.boxes.empty());
            EXPECT_TRUE(result.fullText.empty());
        }
    }
    EXPECT_FALSE(engine.hasSessions());
    // Nothing was ever loaded, so no number of pages may add an unload cycle.
    EXPECT_EQ(engine.currentUnloadCycles(), 0);
    // The dictionary is loaded only after the runtime is found.
    EXPECT_TRUE(engine.dictionary().empty());

    // The raster itself: the scan's dark text on white, at the computed size.
    auto document = PdfDocument::open(dir / "letter.pdf");
    // The second argument bounds the height here: 1700 x 2200 scaled to 1400 high gives 1400 *
    // 1700 / 2200 = 1081.8, rounded to 1082 wide.
    const GrayRaster raster = PPOCRV5Engine::rasterizeGrayscalePage(*document->page(0), 1400);
    ASSERT_EQ(raster.pixels.size(), 1082u * 1400u);
    EXPECT_EQ(raster.at(5, 5), 255);
    // The white corner alone would also pass on a blank raster; a pixel darker than 60 proves that
    // the text was drawn.
    EXPECT_LT(*std::min_element(raster.pixels.begin(), raster.pixels.end()), 60);
}

// A folder of scans mounted without the runtime: the mount succeeds, but says
// how many scanned pages went unread, so no one takes the silence for "no
// matches".
TEST(PPOCRV5EngineWithoutRuntime, AMountOfScansCountsThePagesItCouldNotRead)
{
    ::unsetenv("QUILLSTONE_ORT_LIBRARY_PATH");
    ScratchDir dir;
    const std::string text = testsupport::spanishContractPages().front();
    // One document with three pages, so that the document count and the unread page count can't be
    // confused.
    testsupport::writeScannedPdf(dir / "escaneos/contrato.pdf", {text, text, text});
    HybridTreeIndex index(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
    // The default-constructed engine gets neither folders nor a runtime path, and the mount must
    // still complete.
    const VaultMount mount = index.indexFolderReadOnly(dir / "escaneos", std::nullopt, std::nullopt, std::nullopt,
                                                       std::make_shared<PPOCRV5Engine>(), ThermalProfile::coldAir);
    EXPECT_EQ(mount.documentCount, 1);
    EXPECT_EQ(mount.unreadScannedPages, 3);
    // The count has to be kept with the vault, not just returned by the mount, so that a later
    // listing can still report it.
    EXPECT_EQ(index.listVaults().at(0).unreadScannedPages, 3);
    EXPECT_EQ(UnreadScansNotice::text(mount.unreadScannedPages, AppLanguage::spanish),
              "No se pudieron leer 3 páginas escaneadas: el reconocimiento de texto (OCR) no está disponible o "
              "falló, así que sus palabras no aparecen en las búsquedas.");
    // The Spanish call above covers the plural and this one the singular, where both noun and verb
    // change: "1 scanned page", "its words".
    EXPECT_EQ(UnreadScansNotice::text(1, AppLanguage::english),
              "1 scanned page could not be read: text recognition (OCR) is unavailable or failed, so its words do "
              "not appear in searches.");
}
