// Writes what the desktop application leaves for the MCP server: a sealed
// index under $HOME's support folder, keyed by a master secret it creates in
// the Secret Service. Prints nothing; writes the facts the client test checks
// to the JSON file named on the command line.

#include "platform/HardwareIdentity.h"
#include "index/HybridTreeIndex.h"
#include "platform/HomeDirectory.h"
#include "platform/SystemKeychainStorage.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>

using namespace quillstone;
namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    // Exit status 2 marks wrong usage, before anything has been created on disk or in the
    // keychain.
    if (argc != 2) {
        std::cerr << "usage: mcp-index-fixture <facts.json>\n";
        return 2;
    }
    const fs::path folder = HomeDirectory::path() / "Documentos" / "Contratos";
    fs::create_directories(folder);

    const std::string vaultId = "vault_fixture_contracts";
    const std::string file = "Contrato_Obra_Tramo4_2026.pdf";
    const std::string docId = "doc_0123456789abcdef_" + file;
    // 8 + 56 characters give the 64 hex digits of a SHA-256. The value is made up and not computed
    // from a file.
    const std::string sha = "3f2a9c1d" + std::string(56, 'e');
    // Two of its scanned pages could not be read by OCR.
    VaultMount mount {vaultId, "Contratos", folder.string(), std::nullopt, 2, 7, "FTS5 TOC", true,
                      std::chrono::system_clock::now()};
    mount.unreadScannedPages = 2;
    // The page counts 5 and 2 add up to the 7 given to the mount, and the two documents match its
    // count. Keep them in step when adding a document.
    const std::vector<VaultDocument> documents {
        VaultDocument(docId, vaultId, file, (folder / file).string(), sha, 5, false, true, "FTS5 TOC", "EXP-4", 4000),
        VaultDocument("doc_fedcba9876543210_NDA.pdf", vaultId, "NDA.pdf", (folder / "NDA.pdf").string(),
                      std::string(64, 'b'), 2, false, true, "FTS5 TOC", "EXP-5", 300),
    };
    std::vector<TOCNode> nodes;
    const NormalizedBBox box(72, 140.5, 300, 28, 612, 792);
    // Kept in a variable because the clauses below name this node as their parent.
    const std::string chapter = docId + "_p1_n1";
    nodes.emplace_back(chapter, docId, std::nullopt, "CAPÍTULO I", 1, 1, "CAPÍTULO I", "CAPÍTULO I", "", box,
                       std::vector<NormalizedBBox> {box}, "", "CAPÍTULO I. Obligaciones del contratista.", "", 6);
    // The same 1 + n / 2 feeds both the id and the page, so they agree: n = 1 to 4 gives _p1_n3,
    // _p2_n4, _p2_n5 and _p3_n6.
    for (int n = 1; n <= 4; ++n) {
        const std::string title = "Cláusula " + std::to_string(n);
        nodes.emplace_back(docId + "_p" + std::to_string(1 + n / 2) + "_n" + std::to_string(2 + n), docId, chapter,
                           title, 2, 1 + n / 2, "CAPÍTULO I > " + title, "CAPÍTULO I", title, box,
                           std::vector<NormalizedBBox> {box}, "",
                           "La penalización por retraso en la entrega del tramo " + std::to_string(n)
                               + " será del uno por ciento por semana.",
                           "", 20);
    }
    // Whole 41-byte phrases are appended until 6000 is reached, so the text ends at 6027 bytes,
    // far longer than the other nodes.
    std::string longText;
    while (longText.size() < 6000) longText += "Fianza solidaria a primer requerimiento. ";
    const std::string longId = docId + "_p5_n1";
    nodes.emplace_back(longId, docId, chapter, "Cláusula 5", 2, 5, "CAPÍTULO I > Cláusula 5", "CAPÍTULO I",
                       "Cláusula 5", box, std::vector<NormalizedBBox> {box}, "", longText, "", 900);
    nodes.emplace_back("doc_fedcba9876543210_NDA.pdf_p1_n1", "doc_fedcba9876543210_NDA.pdf", std::nullopt,
                       "Confidencialidad", 2, 1, "Confidencialidad", "", "Confidencialidad", box,
                       std::vector<NormalizedBBox> {box}, "", "La confidencialidad se mantendrá cinco años.", "", 8);

    // The reader must use the same keychain service name and the same machine id, or it derives
    // another key and cannot open the index. The final true permits creating the master secret
    // when none is stored.
    const auto crypto = std::make_shared<VaultCrypto>(
        std::make_shared<SystemKeychainStorage>("com.glimmerfen.quillstone.vault"),
        [] { return HardwareIdentity::platformUUID(); }, true);
    HybridTreeIndex index(VaultCrypto::defaultSupportDirectory() / "vault.idx.enc", crypto);
    index.upsertSyntheticVault(mount, documents, nodes);
    // Has to follow the upsert: this call writes the sealed file that another process will read.
    index.persistEncryptedSnapshot();

    // docNodeCount covers the first document only: the chapter, four clauses and the long clause
    // make 6. The node of the second document is not included.
    const nlohmann::json facts = {{"vaultId", vaultId}, {"docFilename", file}, {"docId", docId}, {"docSha256", sha},
                                  {"docNodeCount", 6}, {"longNodeId", longId}, {"query", "penalización retraso"}};
    // Written last, so a throw while persisting leaves these facts unwritten. The temporary stream
    // flushes and closes at the end of the statement.
    std::ofstream(argv[1]) << facts.dump();
    return 0;
}
