#pragma once

#include "index/NormalizedBBox.h"
#include "index/TextHighlightRange.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace quillstone {

// One search result: a clause joined with its document. Identified by `nodeId`.
struct CitationHit {
    std::string nodeId;
    std::string docId;
    std::string vaultId;
    std::string doc;
    std::string filePath;
    std::string folioLabel;
    std::string tocPath;
    std::string chapterTitle;
    std::string clauseBadge;
    std::string clauseTitle;
    std::int64_t page = 1;
    std::int64_t totalPages = 1;
    std::string beforeText;
    std::string snippet;
    std::string fullText;
    std::string afterText;
    std::vector<TextHighlightRange> highlightRanges;
    NormalizedBBox bbox;
    std::vector<NormalizedBBox> lineBBoxes;
    std::string sha256;
    bool isEncrypted = false;
    bool allowsCommenting = true;
    std::string ocrEngine;
    std::int64_t nodeTokens = 0;
    std::int64_t documentTokens = 0;
    double latencyMs = 0;

    CitationHit() = default;
    // An empty `fullText` is replaced by `snippet`; nothing else is checked.
    CitationHit(std::string nodeId, std::string docId, std::string vaultId, std::string doc, std::string filePath,
                std::string folioLabel, std::string tocPath, std::string chapterTitle, std::string clauseBadge,
                std::string clauseTitle, std::int64_t page, std::int64_t totalPages, std::string beforeText,
                std::string snippet, std::string fullText, std::string afterText,
                std::vector<TextHighlightRange> highlightRanges, NormalizedBBox bbox,
                std::vector<NormalizedBBox> lineBBoxes, std::string sha256, bool isEncrypted, bool allowsCommenting,
                std::string ocrEngine, std::int64_t nodeTokens, std::int64_t documentTokens, double latencyMs);

    const std::string& id() const { return nodeId; }

    // `lineBBoxes`, or `bbox` alone when there are none.
    std::vector<NormalizedBBox> effectiveLineBBoxes() const;
    // Runs of non-white-space characters in `fullText`, at least 1.
    std::int64_t clauseWordCount() const;
    // Share of the document's tokens saved by reading only this clause (one decimal).
    double tokenSavingsPercent() const;
    // Share of the corpus's words saved by reading only this clause, held to 85...99.
    std::int64_t readingSavingsPercent(std::int64_t totalCorpusWords) const;
    // The citation as assistants, the portal and the clipboard see it: exactly
    // "doc", "node_id", "toc_path", "page", "snippet", "bbox", "sha256".
    nlohmann::json mcpJSONObject() const;

    bool operator==(const CitationHit&) const = default;
};

void to_json(nlohmann::json& j, const CitationHit& hit);
void from_json(const nlohmann::json& j, CitationHit& hit);

} // namespace quillstone
