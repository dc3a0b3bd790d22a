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

TEST(PPOCRV5Engine, TwoPagesInProgressNeverLoseTheirSessions)
{
    // Two indexing runs over one engine, with opposite profiles, so that each
    // page switches (and drops) the sessions while the other waits on the
    // viewer hold in the middle of its lines.
    ScratchDir dir;
    writeShortPages(dir / "pages.pdf", 2);
    ViewerHoldCoordinator hold;
    auto engine = engineOver({kOcrModels}, hold);
    std::atomic<bool> done {false};
    std::thread viewer([&] {
        while (!done) {
            hold.pulseScrollHold(0.01);
            std::this_thread::sleep_for(std::chrono::milliseconds(25)); // gaps let OCR through
        }
    });
    std::atomic<int> read {0};
    auto run = [&](ThermalProfile profile) {
        auto document = PdfDocument::open(dir / "pages.pdf");
        for (int i = 0; i < 2; ++i) {
            const OCRPageResult r = engine->recognizePDFPage(*document->page(i), i + 1, profile);
            if (r.engineName == "PP-OCRv4" && r.fullText.find("anexo") != std::string::npos) ++read;
        }
    };
    std::thread a(run, ThermalProfile::coldAir);
    std::thread b(run, ThermalProfile::turboM4);
    a.join();
    b.join();
    done = true;
    viewer.join();
    EXPECT_EQ(read.load(), 4);
}
