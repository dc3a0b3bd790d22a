#include "index/HybridTreeIndex.h"
#include "index/InMemoryVaultKeychain.h"
#include "reading/PPOCRV5Engine.h"

#include "support/PdfFixtures.h"
#include "support/ScannedPage.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>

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
    auto engine = std::make_shared<PPOCRV5Engine>(std::vector<fs::path>{source / "Resources/EncryptedModels"},
                                                  (source / "Vendor/OnnxRuntime/lib/libonnxruntime.so.1").string());
    const VaultMount mount =
        index.indexFolderReadOnly(folder, std::nullopt, std::nullopt, std::nullopt, engine, ThermalProfile::turboM4);
    EXPECT_EQ(mount.documentCount, 1);
    EXPECT_EQ(mount.ocrEngineLabel, "PP-OCRv4");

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
    const VaultMount without = plain.indexFolderReadOnly(folder);
    EXPECT_EQ(without.ocrEngineLabel, "FTS5 TOC");
    EXPECT_TRUE(plain.search("fianza legal", without.id, 10).hits.empty());
}
