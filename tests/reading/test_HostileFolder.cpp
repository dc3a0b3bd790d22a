#include "index/HybridTreeIndex.h"
#include "index/IndexRows.h"
#include "platform/OriginalFile.h"
#include "platform/Utf8.h"
#include "reading/ForensicExporter.h"
#include "support/HostilePdfs.h"
#include "support/PdfFixtures.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <chrono>
#include <map>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kContract = {
    "CLÁUSULA PRIMERA. OBJETO",
    "El arrendador cede al arrendatario el uso",
    "del local comercial situado en la calle Mayor.",
};

class HostileFolderTest : public testing::Test {
protected:
    HostileFolderTest()
        : index_(std::make_unique<HybridTreeIndex>(dir_ / "store" / "vault.idx.enc",
                                                   memoryCrypto(std::make_shared<InMemoryVaultKeychain>())))
    {
        fs::create_directories(folder());
    }

    fs::path folder() const { return dir_ / "Expedientes"; }

    // Documents of the vault by file name, as stored.
    std::map<std::string, std::int64_t> pagesByName(const std::string& vaultId)
    {
        std::lock_guard<std::mutex> guard(index_->indexLock());
        std::map<std::string, std::int64_t> byName;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(index_->database(), "SELECT filename, page_count FROM documents WHERE vault_id = ?;", -1,
                           &st, nullptr);
        sqlite3_bind_text(st, 1, vaultId.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW)
            byName[IndexRows::columnText(st, 0)] = sqlite3_column_int64(st, 1);
        sqlite3_finalize(st);
        return byName;
    }

    ScratchDir dir_;
    std::unique_ptr<HybridTreeIndex> index_;
};

} // namespace

// A folder holding every hostile file beside ordinary contracts: indexing
// ends, the contracts are all there, each hostile file is skipped or indexed
// as far as it reads, and certificates come out for both.
TEST_F(HostileFolderTest, IndexingAndCertificatesHoldAgainstHostileFiles)
{
    writePdf(folder() / "a-contrato.pdf", {linesPage(kContract)});
    for (const HostilePdf& fixture : hostilePdfs())
        writeBytes(folder() / (fixture.name + ".pdf"), fixture.bytes());
    // Odd names, nothing at all, and a file as large as an original may be
    // that holds no PDF (sparse: no disk is used).
    for (const std::string& name : {std::string("bad-\xff\xfe-utf8.pdf"), std::string("line\nbreak.pdf"),
                                    std::string("-leading-dash.pdf")})
        writePdf(folder() / name, {linesPage(kContract)});
    writeBytes(folder() / "zero.pdf", "");
    writeBytes(folder() / "sparse.pdf", "");
    ASSERT_EQ(::truncate((folder() / "sparse.pdf").c_str(), static_cast<off_t>(OriginalFile::maxOriginalBytes)), 0);
    writePdf(folder() / "z-contrato.pdf", {linesPage(kContract)});

    const VaultMount mount = index_->indexFolderReadOnly(folder());
    const auto docs = pagesByName(mount.id);

    for (const std::string& name : {std::string("a-contrato.pdf"), std::string("z-contrato.pdf"),
                                    Utf8::repaired("bad-\xff\xfe-utf8.pdf"), std::string("line\nbreak.pdf"),
                                    std::string("-leading-dash.pdf")}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(docs.count(name));
        EXPECT_EQ(docs.at(name), 1);
    }
    for (const char* skipped : {"zero.pdf", "sparse.pdf", "empty.pdf", "not-a-pdf.pdf", "user-password.pdf"})
        EXPECT_FALSE(docs.count(skipped)) << skipped;
    for (const HostilePdf& fixture : hostilePdfs()) {
        SCOPED_TRACE(fixture.name);
        const auto doc = docs.find(fixture.name + ".pdf");
        if (!fixture.readableText.empty()) {
            ASSERT_NE(doc, docs.end());
        }
        if (doc != docs.end()) {
            EXPECT_LE(doc->second, 2);
        }
    }
    EXPECT_EQ(mount.documentCount, static_cast<std::int64_t>(docs.size()));
    EXPECT_LE(mount.pageCount, 2 * mount.documentCount);

    // A certificate for a hit on each hostile file that was indexed, then for
    // a contract: what the hostile ones drew must not spoil the next drawing.
    const auto now = std::chrono::system_clock::now();
    for (const HostilePdf& fixture : hostilePdfs()) {
        // (cairo keeps this one's font in error: see test_HostilePdfs)
        if (fixture.name == "font-size-huge")
            continue;
        SCOPED_TRACE(fixture.name);
        for (const CitationHit& hit : index_->documentHits(fixture.name + ".pdf", 1, 1)) {
            const auto artifacts = ForensicExporter::generateArtifacts(hit, std::nullopt, now, folder());
            EXPECT_FALSE(artifacts.pdfData.empty());
        }
    }
    const CitationHit contract = index_->documentHits("z-contrato.pdf", 1, 1).at(0);
    EXPECT_FALSE(ForensicExporter::generateArtifacts(contract, std::nullopt, now, folder()).pngData.empty());
    EXPECT_TRUE(ForensicExporter::renderHighlightedPageImage(folder() / "z-contrato.pdf", 1, contract.bbox,
                                                             contract.lineBBoxes));
}
