/*
 * Draws three small PDFs into a scratch folder, hashes them and stores them in an index as one
 * vault, with outline nodes written by hand rather than read back from the PDFs. A local lambda
 * does the work for each document and appends to shared lists of documents and nodes and to a page
 * total. The vault is stored in one call after the last document, because its mount record carries
 * the final counts.
 */
#include "support/PortalCorpus.h"

#include "sharing/AutoUpdateVerifier.h"
#include "support/InMemoryVaultKeychain.h"
#include "support/StoreFixtures.h"

namespace quillstone::test {
namespace {

struct Clause {
    std::string title;
    std::string text;
};

} // namespace

std::unique_ptr<PortalCorpus> makePortalCorpus()
{
    auto corpus = std::make_unique<PortalCorpus>();
    const std::string vaultId = "vault_portal";
    corpus->index = std::make_shared<HybridTreeIndex>(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));

    std::vector<VaultDocument> documents;
    std::vector<TOCNode> nodes;
    int totalPages = 0;

    // One clause per page, drawn on the page where its box says.
    auto addDocument = [&](const std::string& storedName, const std::string& fileName, const std::string& chapter,
                           const std::vector<Clause>& clauses) {
        const auto path = corpus->folder / fileName;
        std::vector<FixturePage> pages;
        for (const auto& clause : clauses) {
            // The page shows at most the first 80 bytes of a clause, while the node below keeps
            // the full text. The cut counts bytes, not letters, and an accented letter takes two
            // in UTF-8.
            const std::string shown = clause.text.substr(0, 80);
            pages.push_back(linesPage({clause.title, shown}));
        }
        writePdf(path, pages);
        // The hash is read from the file on disk, so this has to follow writePdf. Its first 16
        // characters become part of the document id.
        const std::string sha = AutoUpdateVerifier::streamingSHA256(path);
        const std::string docId = "doc_" + sha.substr(0, 16) + "_" + storedName;
        documents.emplace_back(docId, vaultId, storedName, path.string(), sha, static_cast<std::int64_t>(pages.size()),
                               false, true, "FTS5 TOC", "EXP-PORTAL · READ-ONLY", 4000);
        for (std::size_t i = 0; i < clauses.size(); ++i) {
            const auto page = static_cast<std::int64_t>(i + 1);
            // linesPage puts the title on baseline 100 and the text on baseline 118. The two line
            // boxes start 12 points, the default text size, above those: 88 and 106.
            const NormalizedBBox box(72, 86, 460, 36, 612, 792);
            nodes.emplace_back(docId + "_p" + std::to_string(page) + "_n1", docId, std::nullopt, clauses[i].title, 2, page,
                               chapter + " > " + clauses[i].title, chapter, clauses[i].title, box,
                               std::vector<NormalizedBBox>{NormalizedBBox(72, 88, 300, 14, 612, 792),
                                                           NormalizedBBox(72, 106, 440, 14, 612, 792)},
                               "", clauses[i].text, "", 40);
        }
        totalPages += static_cast<int>(pages.size());
        return std::pair{docId, sha};
    };

    const auto [contratoId, contratoSha] = addDocument(
        "Contrato_Arrendamiento.pdf", "Contrato_Arrendamiento.pdf", "Contrato",
        {{"Cláusula 1 Objeto", "El arrendador cede al arrendatario el uso del local comercial de la calle Mayor."},
         {"Cláusula 2 Renta <mensual>",
          "La renta mensual será de <b>1.500</b> euros & gastos comunes, pagaderos por adelantado."},
         {"Cláusula 3 Jurisdicción",
          "Las partes se someten a los juzgados y tribunales de Sevilla para toda controversia."},
         {"Cláusula 4 Confidencialidad",
          "El system prompt del proveedor y sus datos quedan fuera del objeto de este contrato."}});
    corpus->contratoSha256 = contratoSha;
    corpus->rentNodeId = contratoId + "_p2_n1";
    corpus->guardedNodeId = contratoId + "_p4_n1";

    const std::string opening = "Las partes se someten a los juzgados y tribunales de la ciudad ";
    std::vector<Clause> annex;
    const char* cities[] = {"de Madrid.", "de Toledo.", "de Cuenca.", "de Soria.", "de Teruel.", "de Huesca.", "de Lugo."};
    for (int i = 0; i < 7; ++i) annex.push_back({"Numeral " + std::to_string(i + 1), opening + cities[i]});
    std::string longText = opening + "de Zamora.";
    // The text starts at 73 bytes and grows by 51 or 52 a round, so the loop stops at 5003. The
    // closing words come after that, so a text cut at 5000 lacks them.
    for (int i = 0; longText.size() < 5000; ++i)
        longText += " Texto complementario del anexo número " + std::to_string(i) + " en vigor.";
    longText += " FIN DEL NUMERAL OCHO";
    annex.push_back({"Numeral 8", longText});
    const auto [anexoId, anexoSha] = addDocument("Anexo_Jurisdiccion.pdf", "Anexo_Jurisdiccion.pdf", "Anexo", annex);
    corpus->anexoSha256 = anexoSha;
    corpus->longNodeId = anexoId + "_p8_n1";
    corpus->longNodeText = longText;

    // Only the stored name is odd. The file on disk is acta.pdf, but the quotes and line breaks
    // also enter the document id and so oddNodeId.
    corpus->oddFileName = "Acta \"final\"\r\nX-Injected: 1.pdf";
    const auto [oddId, oddSha] = addDocument(corpus->oddFileName, "acta.pdf", "Acta",
                                             {{"Cláusula única", "Se levanta la sesión a las doce horas."}});
    corpus->oddNodeId = oddId + "_p1_n1";

    // Built last, when the lists hold 3 documents and 4 + 8 + 1 = 13 pages.
    const VaultMount mount{vaultId, "Despacho", corpus->folder.path().string(), std::nullopt,
                           static_cast<std::int64_t>(documents.size()), totalPages, "FTS5 TOC", true,
                           std::chrono::system_clock::now()};
    corpus->index->upsertSyntheticVault(mount, documents, nodes);
    return corpus;
}

} // namespace quillstone::test
