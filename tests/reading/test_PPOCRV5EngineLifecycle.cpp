/*
 * Follows one engine through 27 pages and watches its counters. Sessions are dropped after the
 * 25th page and loaded again by the next one, and a change of profile reloads them with another
 * thread count. The steps build on each other, so the expected numbers depend on the order of the
 * calls.
 */
#include "index/VaultCrypto.h"
#include "reading/PPOCRV5Engine.h"

#include "support/OcrFixtures.h"
#include "support/PdfFixtures.h"
#include "support/ScannedPage.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

TEST(PPOCRV5Engine, ModelsAreDroppedEvery25PagesAndReloadedOnAProfileSwitch)
{
    ScratchDir dir;
    writeShortPages(dir / "pages.pdf", 27);
    auto engine = engineOver({kOcrModels});
    auto document = PdfDocument::open(dir / "pages.pdf");
    ASSERT_TRUE(document);
    for (int i = 0; i < 25; ++i) {
        const OCRPageResult r = engine->recognizePDFPage(*document->page(i), i + 1, ThermalProfile::turboM4);
        // Every page, the 25th included, returns its text.
        EXPECT_NE(r.fullText.find(std::to_string(i + 1)), std::string::npos) << i + 1 << ": " << r.fullText;
        // Index 24 is the 25th page: the drop has already happened when that call returns, so the
        // cycle count goes from 0 to 1 and the sessions are gone.
        EXPECT_EQ(engine->currentUnloadCycles(), i == 24 ? 1 : 0);
        EXPECT_EQ(engine->hasSessions(), i != 24);
    }
    EXPECT_EQ(engine->pagesProcessedSinceLoad(), 0);
    EXPECT_EQ(engine->activeIntraThreads(), 0);
    EXPECT_FALSE(engine->dictionary().empty()); // the dictionary stays
    // The 26th loads again.
    EXPECT_EQ(engine->recognizePDFPage(*document->page(25), 26, ThermalProfile::turboM4).engineName, "PP-OCRv4");
    EXPECT_TRUE(engine->hasSessions());
    EXPECT_EQ(engine->pagesProcessedSinceLoad(), 1);
    EXPECT_EQ(engine->activeIntraThreads(), 2);
    // Switching profile reloads with the other thread count; it is not an unload.
    const OCRPageResult silent = engine->recognizePDFPage(*document->page(26), 27, ThermalProfile::coldAir);
    EXPECT_NE(silent.fullText.find("27"), std::string::npos) << silent.fullText;
    EXPECT_EQ(engine->activeIntraThreads(), 1);
    // The count restarts on the reload: it was 1 after page 26 and is 1 again, not 2.
    EXPECT_EQ(engine->pagesProcessedSinceLoad(), 1);
    EXPECT_EQ(engine->currentUnloadCycles(), 1);
    engine->unload();
    // An explicit unload counts as a cycle, just like the automatic one.
    EXPECT_EQ(engine->currentUnloadCycles(), 2);
    EXPECT_FALSE(engine->hasSessions());
}
