#pragma once

#include "index/CitationHit.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quillstone {

class HybridTreeIndex;

// What the portal's evidence download needs besides the certificate itself:
// the hit of exactly the requested clause, and the download's headers.
namespace PortalEvidence {

// The hit for `nodeId` of `docIdentifier`: the probe search's own hit when it
// finds the node (the first 40 characters of its text, 5 hits, every vault),
// else a hit built from the node itself with its whole text. Never another
// clause's hit. Nothing when the index holds no such node.
std::optional<CitationHit> citationHitForNode(HybridTreeIndex& index, const std::string& docIdentifier,
                                              const std::string& nodeId);

// "Evidencia_<doc>_Pag<page>.pdf".
std::string downloadFileName(const std::string& doc, std::int64_t page);

// attachment; filename="<name without CR, LF, quotes, backslashes and other
// control characters>"; filename*=UTF-8''<the same, percent-encoded>
std::string contentDisposition(const std::string& fileName);

} // namespace PortalEvidence
} // namespace quillstone
