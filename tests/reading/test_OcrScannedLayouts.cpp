// Scans laid out as court and notary papers are: a judgment with centred
// headings, short paragraph ends and a page footer, turned by 1.5 degrees and
// scanned at 300 dpi into JPEG; an opinion with a table of three columns in
// its single column; a deed in two columns at 300 dpi. Read while the folder
// is indexed, every page must come out as printed, in reading order, with
// case and accents, and on the turned page each clause found must light the
// lines its words are printed on.
#include "index/HybridTreeIndex.h"
#include "support/InMemoryVaultKeychain.h"
#include "platform/PageText.h"
#include "platform/PdfDocument.h"
#include "platform/PdfPage.h"
#include "reading/PPOCRV5Engine.h"

#include "support/OcrFixtures.h"
#include "support/PdfFixtures.h"
#include "support/RecordingProvider.h"
#include "support/ScannedLegalPages.h"
#include "support/ScannedPage.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

namespace {

constexpr double kJudgmentSkew = testsupport::kCourtJudgmentSkew;

class ScannedLayouts : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new ScratchDir;
        pages_ = testsupport::courtLayoutPages();
        printed_ = testsupport::writeBornDigitalPdf(*dir_ / "impresos/expediente.pdf", pages_);
        testsupport::scanPdf(*dir_ / "impresos/expediente.pdf", *dir_ / "escaneados/expediente.pdf", *dir_ / "trabajo",
                             testsupport::courtLayoutLooks());
        index_ = new HybridTreeIndex(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
        recorder_ = std::make_shared<RecordingProvider>(engineOver({kOcrModels}));
        scanned_ = index_->indexFolderReadOnly(*dir_ / "escaneados", std::nullopt, std::nullopt, std::nullopt,
                                               recorder_, ThermalProfile::turboM4);
    }
    static void TearDownTestSuite()
    {
        delete index_;
        recorder_.reset();
        delete dir_;
    }

    static inline ScratchDir* dir_ = nullptr;
    static inline std::vector<testsupport::LegalPage> pages_;
    static inline std::vector<std::string> printed_;
    static inline HybridTreeIndex* index_ = nullptr;
    static inline std::shared_ptr<RecordingProvider> recorder_;
    static inline VaultMount scanned_;
};

TEST_F(ScannedLayouts, EveryPageReadsAsPrintedInReadingOrder)
{
    ASSERT_EQ(recorder_->results.size(), pages_.size());
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        const OCRPageResult& r = recorder_->results.at(static_cast<std::int64_t>(i) + 1);
        // Case and accents count; a block read out of place costs far more.
        const double cer = testsupport::characterErrorRate(printed_[i], r.fullText);
        EXPECT_LE(cer, pages_[i].columns == 1 ? 0.02 : 0.04)
            << "page " << i + 1 << "\nprinted:\n" << printed_[i] << "\nread:\n" << r.fullText;
    }
    // 300-dpi scans are read at their own resolution.
    EXPECT_NEAR(recorder_->results.at(1).imageWidth, 2480, 4);
    EXPECT_NEAR(recorder_->results.at(2).imageWidth, 1654, 4);
    EXPECT_EQ(scanned_.unreadScannedPages, 0);
}

TEST_F(ScannedLayouts, OnTheTurnedPageEachClauseLightsTheLinesItsWordsArePrintedOn)
{
    auto printed = PdfDocument::open(*dir_ / "impresos/expediente.pdf");
    ASSERT_TRUE(printed);
    auto page = printed->page(0);
    const PageText& text = page->text();
    const PageGeometry& geometry = page->geometry();
    const double w = geometry.mediaBox().width;
    const double h = geometry.mediaBox().height;
    const double angle = kJudgmentSkew * M_PI / 180.0;
    // Words printed once on the page, from its start, middle and end.
    int checked = 0;
    for (const char* word : {"Salamanca", "registral", "emplazó", "satisfecho", "consecuencia", "costas"}) {
        const auto found = text.findWords(word);
        ASSERT_TRUE(found) << word;
        const auto lines = text.selectionsByLine(*found);
        ASSERT_FALSE(lines.empty());
        ASSERT_TRUE(lines.front().bounds) << word;
        const PdfRect at = geometry.userToTopLeft(*lines.front().bounds);
        // Where the scanner's turn (clockwise about the page centre) put it.
        const double x = at.midX() - w / 2, y = at.midY() - h / 2;
        const double px = w / 2 + x * std::cos(angle) - y * std::sin(angle);
        const double py = h / 2 + x * std::sin(angle) + y * std::cos(angle);

        const SearchOutcome outcome = index_->search(word, scanned_.id, 5);
        ASSERT_FALSE(outcome.hits.empty()) << word;
        const CitationHit& hit = outcome.hits.front();
        EXPECT_EQ(hit.page, 1) << word;
        ASSERT_FALSE(hit.lineBBoxes.empty()) << word;
        bool inside = false;
        for (const NormalizedBBox& box : hit.lineBBoxes) {
            inside = inside || (px >= box.x && px <= box.x + box.width && py >= box.y && py <= box.y + box.height);
        }
        EXPECT_TRUE(inside) << word << " printed at (" << px << ", " << py << "), first box at ("
                            << hit.lineBBoxes.front().x << ", " << hit.lineBBoxes.front().y << ")";
        // The first box is the clause's first line: it lies no lower than
        // the word, so the viewer's jump shows where the clause begins.
        EXPECT_LE(hit.lineBBoxes.front().y, py) << word;
        ++checked;
    }
    EXPECT_EQ(checked, 6);
}

} // namespace
