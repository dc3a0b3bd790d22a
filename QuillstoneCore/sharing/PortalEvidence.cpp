/*
 * Turns a document and node id into the citation hit for that node, and builds the name and
 * Content-Disposition value for a PDF download. A hit returned by a real search is preferred; one
 * is assembled from the stored node when the search does not bring it up. The functions keep no
 * state of their own.
 */
#include "sharing/PortalEvidence.h"

#include "index/HybridTreeIndex.h"
#include "platform/UnicodeText.h"
#include "platform/Utf8.h"

#include <glib.h>

#include <limits>
#include <memory>

namespace quillstone::PortalEvidence {
namespace {

// The hit a search would make of this node when listing without a query.
CitationHit hitFromNode(const HybridTreeIndex::SectionRead& read, double latencyMs)
{
    const VaultDocument& doc = read.doc;
    const TOCNode& node = read.node;
    auto [snippet, ranges] = HybridTreeIndex::buildSnippet(node.fullText, node.fullText, node.clauseTitle, {});
    return CitationHit(node.nodeId, doc.docId, doc.vaultId, doc.filename, doc.filePath, doc.folioLabel, node.tocPath,
                       node.chapterTitle, HybridTreeIndex::clauseBadge(node.clauseTitle, node.page), node.clauseTitle,
                       node.page, doc.pageCount, node.beforeText, std::move(snippet), node.fullText, node.afterText,
                       std::move(ranges), node.bbox, node.lineBBoxes, doc.sha256, doc.isEncrypted,
                       doc.allowsCommenting, doc.ocrEngine, node.tokenCount, doc.totalTokensEst, latencyMs);
}

} // namespace

std::optional<CitationHit> citationHitForNode(HybridTreeIndex& index, const std::string& docIdentifier,
                                              const std::string& nodeId)
{
    // The whole node: a certificate must not quote a text cut at a ceiling.
    const auto read = index.readSectionNode(docIdentifier, nodeId, std::numeric_limits<std::int64_t>::max());
    if (!read) return std::nullopt;
    // The node's own opening text serves as the query. Cutting by graphemes keeps a character from
    // being split.
    const std::string probe = UnicodeText::prefixGraphemes(read->node.fullText, 40);
    const SearchOutcome outcome = index.search(probe, std::nullopt, 5);
    // Other nodes may contain the same words, so a hit counts only when both node and document
    // match the record just read.
    for (const CitationHit& hit : outcome.hits)
        if (hit.nodeId == read->node.nodeId && hit.docId == read->doc.docId) return hit;
    return hitFromNode(*read, outcome.latencyMs);
}

std::string downloadFileName(const std::string& doc, std::int64_t page)
{
    // Document "Contrato" and page 12 give "Evidencia_Contrato_Pag12.pdf".
    return "Evidencia_" + doc + "_Pag" + std::to_string(page) + ".pdf";
}

std::string contentDisposition(const std::string& fileName)
{
    std::string plain;
    for (char c : Utf8::repaired(fileName)) {
        const auto u = static_cast<unsigned char>(c);
        // A line break would end the header, and a quote or backslash would upset the quoted
        // string. The unsigned cast keeps UTF-8 bytes from 0x80 up from comparing as negative and
        // being dropped.
        if (u < 0x20 || u == 0x7F || c == '"' || c == '\\') continue;
        plain += c;
    }
    // RFC 5987 attr-chars stay as they are, every other byte is escaped.
    std::unique_ptr<char, decltype(&g_free)> encoded(g_uri_escape_string(plain.c_str(), "!#$&+^`|", FALSE), &g_free);
    return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + (encoded ? encoded.get() : "");
}

} // namespace quillstone::PortalEvidence
