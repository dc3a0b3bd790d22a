// Real-looking scans of Spanish legal pages (a contract and an opinion, in one
// and in two justified columns), read by the engine with the real models
// while the folder is indexed: the text must match what was printed, in
// reading order, and the scanned set must be as searchable as the
// born-digital one.
#include "index/HybridTreeIndex.h"
#include "reading/OCRInference.h"
#include "reading/OCRTextDecoding.h"
#include "reading/PPOCRV5Engine.h"
#include "support/InMemoryVaultKeychain.h"

#include "support/OcrFixtures.h"
#include "support/PdfFixtures.h"
#include "support/RecordingProvider.h"
#include "support/ScannedLegalPages.h"
#include "support/ScannedPage.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

namespace {

class ScannedLegalPages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new ScratchDir;
        pages_ = testsupport::spanishLegalPages();
        printed_ = testsupport::writeBornDigitalPdf(*dir_ / "impresos/expediente.pdf", pages_);
        // Each page turned its own way, as a feeder leaves them.
        testsupport::scanPdf(*dir_ / "impresos/expediente.pdf", *dir_ / "escaneados/expediente_escaneado.pdf",
                             *dir_ / "trabajo",
                             {{0.35, 0.4, 0.6}, {-0.5, 0.5, 0.7}, {0.25, 0.4, 0.6}, {-0.3, 0.3, 0.5}});

        index_ = new HybridTreeIndex(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
        recorder_ = std::make_shared<RecordingProvider>(engineOver({kOcrModels}));
        scanned_ = index_->indexFolderReadOnly(*dir_ / "escaneados", std::nullopt, std::nullopt, std::nullopt,
                                               recorder_, ThermalProfile::turboM4);
        printedMount_ = index_->indexFolderReadOnly(*dir_ / "impresos");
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
    static inline VaultMount printedMount_;
};

TEST_F(ScannedLegalPages, AreReadInReadingOrderWithFewErrors)
{
    ASSERT_EQ(recorder_->results.size(), pages_.size());
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        const OCRPageResult& r = recorder_->results.at(static_cast<std::int64_t>(i) + 1);
        EXPECT_EQ(r.engineName, "PP-OCRv4");
        // Case and accents count. A column read out of order costs far more
        // than the limit.
        const double cer = testsupport::characterErrorRate(printed_[i], r.fullText);
        const double limit = pages_[i].columns == 1 ? 0.02 : 0.04;
        EXPECT_LE(cer, limit) << "page " << i + 1 << " (" << pages_[i].columns << " columns)\n" << r.fullText;
        // Only characters of Spanish or English legal text reach the index.
        for (char32_t c : testsupport::toCodePoints(r.fullText)) {
            EXPECT_TRUE(c == U'\n' || OCRTextDecoding::isLegalTextCharacter(c))
                << "page " << i + 1 << ": U+" << std::hex << static_cast<unsigned>(c);
        }
    }
    EXPECT_EQ(scanned_.ocrEngineLabel, "PP-OCRv4");
    EXPECT_EQ(printedMount_.ocrEngineLabel, "FTS5 TOC");
}

TEST_F(ScannedLegalPages, FindTheSamePagesAsTheBornDigitalSet)
{
    // Words and phrases of one page, of two, and of all four.
    const std::vector<std::string> queries = {
        "Valladolid",          "fianza legal",         "vencimiento anticipado", "Registro de la Propiedad",
        "Enjuiciamiento Civil", "Directiva",           "despacho profesional",   "arrendamiento",
        "jurisprudencia",      "años",                 "Código Civil",           "indemnización",
        "Tribunal Supremo",          "cláusula abusiva",     "3,5 %",                  "1.124",
    };
    auto pagesFound = [&](const std::string& query, const std::string& vault) {
        std::set<std::int64_t> pages;
        for (const CitationHit& hit : index_->search(query, vault, 50).hits) pages.insert(hit.page);
        return pages;
    };
    for (const std::string& query : queries) {
        const auto printed = pagesFound(query, printedMount_.id);
        EXPECT_FALSE(printed.empty()) << query;
        EXPECT_EQ(pagesFound(query, scanned_.id), printed) << query;
    }
    // Hits on the scans carry the engine's label and line boxes to highlight.
    const SearchOutcome outcome = index_->search("fianza legal", scanned_.id, 10);
    ASSERT_FALSE(outcome.hits.empty());
    EXPECT_EQ(outcome.hits.front().ocrEngine, "PP-OCRv4");
    EXPECT_FALSE(outcome.hits.front().lineBBoxes.empty());
}

} // namespace
