#include "index/HybridTreeIndex.h"
#include "index/IndexRows.h"
#include "platform/OriginalFile.h"
#include "platform/PdfDocument.h"
#include "platform/PdfPage.h"
#include "platform/Utf8.h"
#include "reading/ForensicExporter.h"
#include "support/HostilePdfs.h"
#include "support/OcrFixtures.h"
#include "support/PdfFixtures.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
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

namespace {

// The most the process has held in memory since the last reset.
std::int64_t peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return -1;
}

void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::string pdfTextOf(const std::vector<std::uint8_t>& pdf, const fs::path& scratch)
{
    const fs::path file = scratch / "certificate.pdf";
    writeBytes(file, std::string(pdf.begin(), pdf.end()));
    const auto doc = PdfDocument::open(file);
    return doc && doc->pageCount() > 0 ? doc->page(0)->text().utf8() : std::string();
}

} // namespace

// Each page that would crash, hang or exhaust the process, alone in a
// mounted folder beside an ordinary contract: mounting with and without
// OCR, drawing it as the viewer does and certifying a clause on it all end,
// in bounded memory; the page is counted as refused, the rest of its
// document and the contract stay searchable and certifiable.
TEST_F(HostileFolderTest, EachRefusedPageIsBoundedWhereverItIsRead)
{
    auto ocr = std::make_shared<PPOCRV5Engine>(std::vector<fs::path>{kOcrModels}, kOcrRuntime.string());
    const auto now = std::chrono::system_clock::now();
    constexpr std::int64_t kMemoryBound = std::int64_t{1} << 30;
    int round = 0;
    for (const HostilePdf& fixture : hostilePdfs()) {
        if (!fixture.refusedFirstPage)
            continue;
        SCOPED_TRACE(fixture.name);
        const fs::path folder = dir_ / ("case-" + std::to_string(round++));
        fs::create_directories(folder);
        writePdf(folder / "contrato.pdf", {linesPage(kContract)});
        writeBytes(folder / (fixture.name + ".pdf"), fixture.bytes());
        HybridTreeIndex index(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
        resetPeakResident();
        const auto started = std::chrono::steady_clock::now();

        for (const bool withOcr : {false, true}) {
            SCOPED_TRACE(withOcr ? "with OCR" : "without OCR");
            const VaultMount mount = index.indexFolderReadOnly(folder, std::nullopt, std::nullopt, std::nullopt,
                                                                 withOcr ? ocr : nullptr, ThermalProfile::turboM4);
            EXPECT_EQ(mount.documentCount, 2);
            EXPECT_EQ(mount.pageCount, 3);
            EXPECT_EQ(mount.refusedPageCount, 1);
            // Page 2 of the hostile file, and the contract, are found.
            const auto hits = index.search("primera objeto", mount.id, 10).hits;
            EXPECT_TRUE(std::any_of(hits.begin(), hits.end(),
                                    [&](const CitationHit& h) { return h.doc == fixture.name + ".pdf" && h.page == 2; }));
            EXPECT_FALSE(index.search("arrendador local comercial", mount.id, 10).hits.empty());
        }

        // The viewer draws the page it is shown as: nothing for page 1.
        const auto document = PdfDocument::open(folder / (fixture.name + ".pdf"));
        ASSERT_TRUE(document);
        EXPECT_FALSE(document->page(0)->render(918, 1188, PdfPage::PixelFormat::rgb8));
        EXPECT_TRUE(document->page(1)->render(918, 1188, PdfPage::PixelFormat::rgb8));

        // A clause placed on page 1 (as an index built before the file was
        // swapped would hold it) is certified without the page, and says so.
        CitationHit onHostile = index.documentHits(fixture.name + ".pdf", 2, 1).at(0);
        onHostile.page = 1;
        const auto artifacts = ForensicExporter::generateArtifacts(onHostile, std::nullopt, now, folder);
        EXPECT_FALSE(artifacts.pngData.empty());
        EXPECT_NE(pdfTextOf(artifacts.pdfData, folder).find("NO PUDO DIBUJARSE"), std::string::npos);
        EXPECT_FALSE(ForensicExporter::renderHighlightedPageImage(folder / (fixture.name + ".pdf"), 1, onHostile.bbox,
                                                                  onHostile.lineBBoxes));

        const CitationHit contract = index.documentHits("contrato.pdf", 1, 1).at(0);
        const auto certified = ForensicExporter::generateArtifacts(contract, std::nullopt, now, folder);
        EXPECT_NE(pdfTextOf(certified.pdfData, folder).find("VISTA VERIFICADA"), std::string::npos);

        EXPECT_LT(peakResidentBytes(), kMemoryBound);
        RecordProperty(fixture.name + "_ms",
                       static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - started)
                                            .count()));
    }
}
