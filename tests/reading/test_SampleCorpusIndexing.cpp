// The generated sample corpus, indexed the way the desktop indexes it, and
// certificates drawn for clauses found in it.

#include "index/HybridTreeIndex.h"
#include "platform/PdfDocument.h"
#include "reading/ForensicExporter.h"
#include "reading/SampleLegalCorpusGenerator.h"

#include "support/EvidenceProbe.h"
#include "support/PdfFixtures.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>

#include <poppler.h>

#include <algorithm>
#include <map>
#include <set>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;
namespace Gen = quillstone::SampleLegalCorpusGenerator;

namespace {

// Every test gets its own corpus on disk, its own index and its own mount. Members are destroyed
// in reverse order, so the index goes before the scratch folder that holds the PDFs it reads.
class SampleCorpusIndexing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With the flag set, the contract and the deed come out encrypted and the fiscal opinion
        // stays open; the expectations of the first test depend on that.
        corpus = Gen::createRealPDFCorpus(folder.path() / "SampleCorpusReadOnly", true);
        index = std::make_unique<HybridTreeIndex>(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
        // The id chosen here is the one the searches below pass to limit themselves to this vault,
        // so the two must stay the same.
        mount = index->indexFolderReadOnly(corpus.rootURL, std::string("vault_sample_b2b"), std::string("Muestra"));
    }

    // The clause node of a document whose title starts with `prefix`.
    std::optional<std::pair<VaultDocument, TOCNode>> clause(const std::string& file, const std::string& prefix)
    {
        // Trees are looked up by bare filename, not by path.
        const auto tree = index->readTOCTree(file);
        if (!tree) return std::nullopt;
        // The first match in node order wins, and the match is anchored at the start of the title.
        // "Cláusula 14.1" would also accept a title beginning "Cláusula 14.10", so callers must
        // pass a prefix that is specific enough.
        for (const TOCNode& node : tree->nodes) {
            if (node.clauseTitle.rfind(prefix, 0) == 0 || node.title.rfind(prefix, 0) == 0) {
                // The document and the node are copied into the pair, so the result stays valid
                // after the tree goes out of scope.
                return std::make_pair(tree->doc, node);
            }
        }
        return std::nullopt;
    }

    ScratchDir folder;
    GeneratedCorpus corpus;
    std::unique_ptr<HybridTreeIndex> index;
    VaultMount mount;
};

// Builds by hand the kind of hit a search returns, so a certificate can be drawn for a chosen
// clause without depending on how searches rank. A field not set here keeps its default.
CitationHit hitFor(const VaultDocument& doc, const TOCNode& node)
{
    CitationHit hit;
    hit.nodeId = node.nodeId;
    hit.docId = doc.docId;
    hit.vaultId = doc.vaultId;
    hit.doc = doc.filename;
    hit.filePath = doc.filePath;
    hit.chapterTitle = node.chapterTitle;
    hit.clauseTitle = node.clauseTitle;
    hit.page = node.page;
    hit.totalPages = doc.pageCount;
    hit.fullText = node.fullText;
    hit.snippet = node.fullText.substr(0, 80);
    hit.bbox = node.bbox;
    hit.lineBBoxes = node.lineBBoxes;
    hit.sha256 = doc.sha256;
    return hit;
}

// Reads back the text of the first page only, so whatever a test looks for must be printed there.
std::string pdfText(const std::vector<std::uint8_t>& pdf)
{
    GBytes* bytes = g_bytes_new(pdf.data(), pdf.size());
    PopplerDocument* document = poppler_document_new_from_bytes(bytes, nullptr, nullptr);
    // The document holds its own reference to the bytes, so this one can be dropped straight away.
    g_bytes_unref(bytes);
    PopplerPage* page = poppler_document_get_page(document, 0);
    char* raw = poppler_page_get_text(page);
    std::string text = raw ? raw : "";
    g_free(raw);
    g_object_unref(page);
    g_object_unref(document);
    // A phrase that wraps on the page has a line feed in the middle; with spaces instead, callers
    // can search for it as one string.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

} // namespace

TEST_F(SampleCorpusIndexing, ThreeDocumentsWithEveryClauseAsANode)
{
    EXPECT_EQ(mount.id, "vault_sample_b2b");
    EXPECT_EQ(mount.documentCount, 3);
    // 12 + 6 + 5 pages, the same counts as in the table below.
    EXPECT_EQ(mount.pageCount, 23);

    // Page count, then whether the file is restricted. A restricted file must be reported both as
    // encrypted and as closed to comments, so one flag drives two checks.
    const std::map<std::string, std::pair<int, bool>> expected = {
        {"Contrato_Obra_Tramo4_2026.pdf", {12, true}},
        {"Escritura_8412_Convenio_NDA_Socios.pdf", {6, true}},
        {"Dictamen_Fiscal_Anexo_Fianzas_2026.pdf", {5, false}},
    };
    std::set<std::string> titlesFound;
    for (const auto& [file, shape] : expected) {
        const auto tree = index->readTOCTree(file);
        ASSERT_TRUE(tree) << file;
        EXPECT_EQ(tree->doc.pageCount, shape.first) << file;
        EXPECT_EQ(tree->doc.isEncrypted, shape.second) << file;
        EXPECT_EQ(tree->doc.allowsCommenting, !shape.second) << file;
        // The stored hash must be that of the file's bytes as they lie on disk, which for a
        // restricted file means the encrypted bytes.
        EXPECT_EQ(tree->doc.sha256, sha256Hex(readBytes(fs::path(tree->doc.filePath)))) << file;
        // Titles from the three trees go into one set, so the catalog check below proves that a
        // clause was found, not in which document.
        for (const TOCNode& node : tree->nodes) titlesFound.insert(node.clauseTitle);
    }
    for (const SampleClauseEntry& entry : Gen::allSampleClausesCatalog()) {
        EXPECT_TRUE(titlesFound.count(entry.clauseTitle)) << entry.doc << ": " << entry.clauseTitle;
    }
}

// Every page's footer has a left and a right part on one baseline; neither
// may leak into a clause, and every line of every clause is highlighted.
TEST_F(SampleCorpusIndexing, ClauseBodiesAreTheirTextAndEveryLineIsHighlighted)
{
    for (const SampleClauseEntry& entry : Gen::allSampleClausesCatalog()) {
        SCOPED_TRACE(entry.doc + ": " + entry.clauseTitle);
        const auto found = clause(entry.doc, entry.clauseTitle);
        ASSERT_TRUE(found);
        const TOCNode& node = found->second;
        EXPECT_EQ(node.page, entry.page);
        // Exact equality: a lost word, a doubled space or a piece of the footer in the clause text
        // fails here.
        EXPECT_EQ(node.fullText, entry.body);

        // The clause's characters on the page, found independently of the
        // resolver: each one lies inside one of the node's line boxes.
        auto doc = PdfDocument::open(found->first.filePath);
        ASSERT_TRUE(doc);
        // Catalog pages count from one, while the document's pages count from zero.
        auto page = doc->page(entry.page - 1);
        ASSERT_TRUE(page);
        const PageText& text = page->text();
        const auto range = text.findWords(entry.body);
        ASSERT_TRUE(range);
        std::set<int> lines;
        std::size_t uncovered = 0;
        // Positions are UTF-16 units, the same units in which the found range is given.
        for (std::size_t unit = range->location; unit < range->location + range->length; ++unit) {
            const char16_t c = text.utf16()[unit];
            const auto box = text.unitRect(unit);
            // Spaces, line feeds and units without a rectangle have nothing to highlight.
            if (c == u' ' || c == u'\n' || !box) continue;
            lines.insert(text.lineOf(unit));
            // The node's boxes are measured from the top left corner, so the character's rectangle
            // is converted first. Half a unit of slack on each side absorbs rounding.
            const PdfRect r = page->geometry().displayToTopLeft(*box);
            const bool covered = std::any_of(node.lineBBoxes.begin(), node.lineBBoxes.end(), [&](const NormalizedBBox& b) {
                return r.minX() >= b.x - 0.5 && r.maxX() <= b.x + b.width + 0.5 && r.minY() >= b.y - 0.5 &&
                       r.maxY() <= b.y + b.height + 0.5;
            });
            if (!covered) ++uncovered;
        }
        EXPECT_EQ(uncovered, 0u);
        // Coverage alone would accept one tall box over the whole clause. Matching the number of
        // distinct lines rules that out: a clause on three lines needs exactly three boxes.
        EXPECT_EQ(node.lineBBoxes.size(), lines.size());
    }

    // "Página" and "Folio" are words of the page footer, so either one in a node means footer text
    // leaked in. The text before and after the clause is checked too, which also means that no
    // sample clause may use these words itself.
    for (const char* file : {"Contrato_Obra_Tramo4_2026.pdf", "Escritura_8412_Convenio_NDA_Socios.pdf",
                             "Dictamen_Fiscal_Anexo_Fianzas_2026.pdf"}) {
        const auto tree = index->readTOCTree(file);
        ASSERT_TRUE(tree) << file;
        for (const TOCNode& node : tree->nodes) {
            for (const std::string* part : {&node.beforeText, &node.fullText, &node.afterText}) {
                EXPECT_EQ(part->find("Página"), std::string::npos) << node.nodeId << ": " << *part;
                EXPECT_EQ(part->find("Folio"), std::string::npos) << node.nodeId << ": " << *part;
            }
        }
    }
}

TEST_F(SampleCorpusIndexing, CertificateOfAnIndexedClauseIsIntactAndHighlightsItsLines)
{
    const auto found = clause("Contrato_Obra_Tramo4_2026.pdf", "Cláusula 14.2");
    ASSERT_TRUE(found);
    const auto& [doc, node] = *found;
    EXPECT_EQ(node.page, 5);
    EXPECT_FALSE(node.lineBBoxes.empty());

    const CitationHit hit = hitFor(doc, node);
    const auto artifacts = ForensicExporter::generateArtifacts(hit, std::nullopt, std::chrono::system_clock::now());
    // The exporter's own hash equals the one stored at indexing, so the source file has not
    // changed in between.
    EXPECT_EQ(artifacts.computedSHA256, doc.sha256);
    const std::string text = pdfText(artifacts.pdfData);
    EXPECT_NE(text.find("ORIGINAL INTACTO"), std::string::npos) << text;
    EXPECT_NE(text.find("penalización por mora"), std::string::npos) << text;
    // The numbers agree with the hit's page and totalPages. The sentence is long enough to wrap,
    // which is why pdfText turns line feeds into spaces.
    EXPECT_NE(text.find("VISTA VERIFICADA DEL INSTRUMENTO ORIGINAL (Pág. 5 de 12)"), std::string::npos) << text;

    // The stored line boxes land on the clause's lines in the crop: the
    // three lines of Cláusula 14.1 are covered by highlight fill.
    const auto first = clause("Contrato_Obra_Tramo4_2026.pdf", "Cláusula 14.1");
    ASSERT_TRUE(first);
    const TOCNode& opening = first->second;
    EXPECT_EQ(opening.lineBBoxes.size(), 3u);
    // The path comes from the document found with Cláusula 14.2; both clauses are in the same
    // contract, so it serves for 14.1 as well.
    const auto crop = ForensicExporter::renderHighlightedPageImage(fs::path(doc.filePath), opening.page, opening.bbox,
                                                                   opening.lineBBoxes);
    ASSERT_TRUE(crop);
    std::size_t yellow = 0;
    for (std::size_t i = 0; i + 2 < crop->rgb.size(); i += 3) {
        // White paper fails the blue limit and black print fails the red one, so only highlight
        // fill is counted.
        if (crop->rgb[i] > 235 && crop->rgb[i + 1] > 200 && crop->rgb[i + 2] < 200) ++yellow;
    }
    // Three bytes make a pixel, so the limit is a fifth of the pixels: a crop of 300,000 bytes has
    // 100,000 pixels and needs more than 20,000 yellow ones.
    EXPECT_GT(yellow, crop->rgb.size() / 3 / 5) << "highlights cover a good part of the crop";
}

TEST_F(SampleCorpusIndexing, SuggestedSearchesFindTheirClauses)
{
    struct Case {
        const char* query;
        std::vector<std::pair<std::string, std::string>> expected; // document, clause title prefix
    };
    // The last query leaves out the words between its two terms: the clauses say "fianza de
    // cumplimiento" and "fianza irrevocable de cumplimiento". A search that needed the exact
    // phrase would miss them.
    const Case cases[] = {
        {"penalización por mora", {{"Contrato_Obra_Tramo4_2026.pdf", "Cláusula 14.2"}}},
        {"rescisión anticipada", {{"Contrato_Obra_Tramo4_2026.pdf", "Cláusula 19.1"}}},
        {"confidencialidad",
         {{"Escritura_8412_Convenio_NDA_Socios.pdf", "Cláusula 8.4"},
          {"Escritura_8412_Convenio_NDA_Socios.pdf", "Cláusula 9.2"}}},
        {"fianza cumplimiento",
         {{"Contrato_Obra_Tramo4_2026.pdf", "Cláusula 14.2"}, {"Dictamen_Fiscal_Anexo_Fianzas_2026.pdf", "Numeral 3.2"}}},
    };
    for (const Case& c : cases) {
        const SearchOutcome outcome = index->search(c.query, std::string("vault_sample_b2b"), 25);
        EXPECT_FALSE(outcome.hits.empty()) << c.query;
        for (const auto& [doc, title] : c.expected) {
            // The clause may stand anywhere among the hits; its rank is not checked.
            const bool found = std::any_of(outcome.hits.begin(), outcome.hits.end(), [&](const CitationHit& hit) {
                return hit.doc == doc && hit.clauseTitle.rfind(title, 0) == 0;
            });
            EXPECT_TRUE(found) << c.query << " -> " << doc << " " << title;
        }
    }

    // A certificate straight from a search hit, as the desktop makes it.
    const SearchOutcome outcome = index->search("rescisión anticipada", std::string("vault_sample_b2b"), 5);
    ASSERT_FALSE(outcome.hits.empty());
    // A reference into outcome, which must therefore live to the end of the test. Taking the front
    // of an empty list is undefined, hence the ASSERT before it.
    const CitationHit& hit = outcome.hits.front();
    const auto artifacts = ForensicExporter::generateArtifacts(hit, std::string("Notaría 104"), std::chrono::system_clock::now());
    EXPECT_EQ(artifacts.computedSHA256, hit.sha256);
    const std::string text = pdfText(artifacts.pdfData);
    EXPECT_NE(text.find("ORIGINAL INTACTO"), std::string::npos) << text;
    // The name went in as "Notaría 104" and is printed in capitals, so the accented í has to
    // become Í as well.
    EXPECT_NE(text.find("NOTARÍA 104"), std::string::npos) << text;
    // The hash must be printed in one piece: a line break inside it would have become a space and
    // the search would fail.
    EXPECT_NE(text.find(hit.sha256), std::string::npos) << text;
}
