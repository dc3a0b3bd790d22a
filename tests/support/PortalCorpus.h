#pragma once

#include "index/HybridTreeIndex.h"
#include "support/PdfFixtures.h"

#include <memory>
#include <string>

namespace quillstone::test {

// A small office corpus for the portal: real PDFs drawn by the tests, indexed
// as prepared records in a memory-only index.
//
// - "Contrato_Arrendamiento.pdf", 4 pages: the object (p1), the rent with
//   markup characters in its clause path and text (p2), jurisdiction (p3),
//   and a clause whose opening words the query guard refuses (p4).
// - "Anexo_Jurisdiccion.pdf", 8 pages: eight clauses that open with the same
//   40 characters; the one on page 8 is 5000 characters long, so a search
//   for its opening ranks it below the first five.
// - a document whose stored file name holds quotes, CR and LF.
struct PortalCorpus {
    ScratchDir folder;
    std::shared_ptr<HybridTreeIndex> index;
    std::string contratoSha256;
    std::string anexoSha256;
    std::string rentNodeId;       // Contrato_Arrendamiento.pdf, page 2
    std::string guardedNodeId;    // Contrato_Arrendamiento.pdf, page 4
    std::string longNodeId;       // Anexo_Jurisdiccion.pdf, page 8
    std::string longNodeText;
    std::string oddFileName;      // the stored name with quotes and line breaks
    std::string oddNodeId;
};

std::unique_ptr<PortalCorpus> makePortalCorpus();

} // namespace quillstone::test
