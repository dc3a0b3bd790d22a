/*
 * Indexes small scanned PDFs with the PP-OCR engine and checks both ends of the path: what a
 * search returns and which rows lie in the database. The first test goes through the public calls,
 * indexing a folder and searching it by the mount's id, and repeats this without an engine as a
 * control. The second reads the stored nodes straight from SQLite, once per thermal profile, and
 * compares the two lists. Each index is a separate object, so no run can find nodes that another
 * one stored.
 */
#include "index/HybridTreeIndex.h"
#include "index/IndexRows.h"
#include "reading/PPOCRV5Engine.h"
#include "support/InMemoryVaultKeychain.h"

#include "support/OcrFixtures.h"
#include "support/PdfFixtures.h"
#include "support/ScannedPage.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <mutex>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

TEST(OcrIndexing, AScannedContractBecomesSearchableAndIsMarkedAsReadByOcr)
{
    const fs::path source = QUILLSTONE_SOURCE_DIR;
    ScratchDir dir;
    const fs::path folder = dir / "expedientes";
    testsupport::writeScannedPdf(folder / "contrato_escaneado.pdf", testsupport::spanishContractPages());

    HybridTreeIndex index(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
    // Model folder and runtime library are both named from the source tree, so the engine is given
    // its files rather than left to look for them.
    auto engine = std::make_shared<PPOCRV5Engine>(std::vector<fs::path>{source / "Resources/EncryptedModels"},
                                                  (source / "Vendor/OnnxRuntime/lib/libonnxruntime.so.1").string());
    const VaultMount mount =
        index.indexFolderReadOnly(folder, std::nullopt, std::nullopt, std::nullopt, engine, ThermalProfile::turboM4);
    EXPECT_EQ(mount.documentCount, 1);
    EXPECT_EQ(mount.ocrEngineLabel, "PP-OCRv4");

    // The phrase is streamed into each check, because a failure inside the loop would not show
    // which of the three was searched. An empty result ends the test at once, before front() is
    // called on it.
    for (const char* query : {"fianza legal", "confidencialidad", "transferencia bancaria"}) {
        const SearchOutcome outcome = index.search(query, mount.id, 10);
        ASSERT_FALSE(outcome.hits.empty()) << query;
        const CitationHit& hit = outcome.hits.front();
        EXPECT_EQ(hit.doc, "contrato_escaneado.pdf") << query;
        EXPECT_EQ(hit.ocrEngine, "PP-OCRv4") << query;
        EXPECT_EQ(hit.page, 1) << query;
        EXPECT_FALSE(hit.lineBBoxes.empty()) << query;
    }

    // The same folder without an engine has no text to find.
    HybridTreeIndex plain(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
    // Only the folder is passed, so no engine takes part. An empty result here shows that the hits
    // above came from the scan being read.
    const VaultMount without = plain.indexFolderReadOnly(folder);
    EXPECT_EQ(without.ocrEngineLabel, "FTS5 TOC");
    EXPECT_TRUE(plain.search("fianza legal", without.id, 10).hits.empty());
}

// The maximum-speed profile reads the next scanned pages on other threads,
// each from its own copy of the document; every stored node (text, page,
// chapter, boxes) must be what the silent profile's one page after another
// stores.
TEST(OcrIndexing, AScannedDocumentStoresTheSameNodesUnderBothProfiles)
{
    constexpr int kPages = 5;
    ScratchDir dir;
    const fs::path folder = dir / "anexos";
    writeShortPages(folder / "anexos.pdf", kPages);

    // Both runs get the same folder and the same vault id, which leaves the profile as the one
    // argument that differs.
    const auto nodesOf = [&](ThermalProfile profile) {
        HybridTreeIndex index(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
        const VaultMount mount = index.indexFolderReadOnly(folder, std::string("v_anexos"), std::nullopt,
                                                           std::nullopt, engineOver({kOcrModels}), profile);
        EXPECT_EQ(mount.ocrEngineLabel, "PP-OCRv4");
        // The query below goes to the database directly, so the index's lock is held until the
        // statement is finalized and the rows are copied out.
        std::lock_guard<std::mutex> guard(index.indexLock());
        std::vector<TOCNode> nodes;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(index.database(),
                           "SELECT node_id, doc_id, parent_id, title, level, page, toc_path, chapter_title, "
                           "clause_title, bbox_x, bbox_y, bbox_w, bbox_h, page_w, page_h, before_text, full_text, "
                           "after_text, token_count, line_bboxes_json FROM toc_nodes ORDER BY rowid;",
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            nodes.push_back(IndexRows::readTOCNodeRow(st));
        sqlite3_finalize(st);
        return nodes;
    };
    const std::vector<TOCNode> silent = nodesOf(ThermalProfile::coldAir);
    const std::vector<TOCNode> fast = nodesOf(ThermalProfile::turboM4);
    // One node per page is expected, and the size must be certain before the loop indexes the
    // vector up to kPages - 1.
    ASSERT_EQ(silent.size(), static_cast<std::size_t>(kPages));
    for (int i = 0; i < kPages; ++i) {
        EXPECT_EQ(silent[i].page, i + 1);
        EXPECT_NE(silent[i].fullText.find("anexo " + std::to_string(i + 1)), std::string::npos) << silent[i].fullText;
        EXPECT_FALSE(silent[i].lineBBoxes.empty());
    }
    EXPECT_EQ(fast, silent);
}
