/*
 * Builds a search result, works out the reading-savings figures shown for it, and encodes it in
 * two JSON shapes. The full shape pairs to_json with from_json and carries each field under its
 * own name; mcpJSONObject writes a shorter, one-way citation that cannot be decoded back into a
 * hit. The figures are computed from the stored text and token counts on each call, so they follow
 * later changes to those public fields.
 */
#include "index/CitationHit.h"

#include "platform/JsonFields.h"
#include "platform/UnicodeText.h"

#include <algorithm>
#include <cmath>

namespace quillstone {

CitationHit::CitationHit(std::string nodeId_, std::string docId_, std::string vaultId_, std::string doc_,
                         std::string filePath_, std::string folioLabel_, std::string tocPath_,
                         std::string chapterTitle_, std::string clauseBadge_, std::string clauseTitle_,
                         std::int64_t page_, std::int64_t totalPages_, std::string beforeText_, std::string snippet_,
                         std::string fullText_, std::string afterText_,
                         std::vector<TextHighlightRange> highlightRanges_, NormalizedBBox bbox_,
                         std::vector<NormalizedBBox> lineBBoxes_, std::string sha256_, bool isEncrypted_,
                         bool allowsCommenting_, std::string ocrEngine_, std::int64_t nodeTokens_,
                         std::int64_t documentTokens_, double latencyMs_)
    : nodeId(std::move(nodeId_)), docId(std::move(docId_)), vaultId(std::move(vaultId_)), doc(std::move(doc_)),
      filePath(std::move(filePath_)), folioLabel(std::move(folioLabel_)), tocPath(std::move(tocPath_)),
      chapterTitle(std::move(chapterTitle_)), clauseBadge(std::move(clauseBadge_)),
      clauseTitle(std::move(clauseTitle_)), page(page_), totalPages(totalPages_), beforeText(std::move(beforeText_)),
      snippet(std::move(snippet_)), fullText(std::move(fullText_)), afterText(std::move(afterText_)),
      highlightRanges(std::move(highlightRanges_)), bbox(bbox_), lineBBoxes(std::move(lineBBoxes_)),
      sha256(std::move(sha256_)), isEncrypted(isEncrypted_), allowsCommenting(allowsCommenting_),
      ocrEngine(std::move(ocrEngine_)), nodeTokens(nodeTokens_), documentTokens(documentTokens_),
      latencyMs(latencyMs_)
{
    // Tests and copies the members, since the parameters have already been moved from. Decoding
    // does not pass through here: from_json assigns the fields one by one.
    if (fullText.empty()) fullText = snippet;
}

std::vector<NormalizedBBox> CitationHit::effectiveLineBBoxes() const
{
    if (!lineBBoxes.empty()) return lineBBoxes;
    // Callers get at least one box, though it is the default-constructed one if `bbox` was never
    // set.
    return {bbox};
}

std::int64_t CitationHit::clauseWordCount() const
{
    // Empty or all-white-space text has no runs and counts as 1, the same floor
    // readingSavingsPercent applies to its count.
    return std::max<std::int64_t>(UnicodeText::wordRunCount(fullText), 1);
}

double CitationHit::tokenSavingsPercent() const
{
    // Without a positive document count there is nothing to divide by, so a fixed figure stands
    // in.
    if (documentTokens <= 0) return 99.8;
    const double r = 1.0 - static_cast<double>(nodeTokens) / static_cast<double>(documentTokens);
    // Multiplying by 1000 and dividing by 10 after rounding keeps one decimal: 50 of 1200 tokens
    // gives r = 0.9583, then 958, then 95.8. A clause counted larger than its document gives a
    // negative r, raised to 0. A node count of zero or less gives r of 1 or more and falls through
    // to 100.
    if (r < 1.0) return std::round(std::max(r, 0.0) * 1000.0) / 10.0;
    return 100.0;
}

std::int64_t CitationHit::readingSavingsPercent(std::int64_t totalCorpusWords) const
{
    // A corpus of zero or negative size is taken as one word, which keeps the division below
    // defined.
    const std::int64_t total = std::max<std::int64_t>(totalCorpusWords, 1);
    std::int64_t w = UnicodeText::wordRunCount(fullText);
    // Capping at the corpus size keeps the share saved from going negative when the given total is
    // smaller than the clause itself.
    w = (w == 0) ? 1 : std::min(w, total);
    const auto p = static_cast<std::int64_t>(
        std::round((1.0 - static_cast<double>(w) / static_cast<double>(total)) * 100.0));
    // With a corpus of 1000 words, a 30-word clause gives 97 and is kept, while a 200-word one
    // gives 80 and is reported as 85. One word in 100000 rounds to 100 and is reported as 99.
    return std::clamp<std::int64_t>(p, 85, 99);
}

// The box is written out here as a plain array of four numbers, independent of how NormalizedBBox
// encodes itself in to_json.
nlohmann::json CitationHit::mcpJSONObject() const
{
    const auto box = bbox.arrayRepresentation();
    return nlohmann::json{{"doc", doc},
                          {"node_id", nodeId},
                          {"toc_path", tocPath},
                          {"page", page},
                          {"snippet", snippet},
                          {"bbox", nlohmann::json::array({box[0], box[1], box[2], box[3]})},
                          {"sha256", sha256}};
}

// The key names must stay the same as those from_json reads; a field added to the struct has to be
// added in both.
void to_json(nlohmann::json& j, const CitationHit& h)
{
    j = nlohmann::json{{"nodeId", h.nodeId},
                       {"docId", h.docId},
                       {"vaultId", h.vaultId},
                       {"doc", h.doc},
                       {"filePath", h.filePath},
                       {"folioLabel", h.folioLabel},
                       {"tocPath", h.tocPath},
                       {"chapterTitle", h.chapterTitle},
                       {"clauseBadge", h.clauseBadge},
                       {"clauseTitle", h.clauseTitle},
                       {"page", h.page},
                       {"totalPages", h.totalPages},
                       {"beforeText", h.beforeText},
                       {"snippet", h.snippet},
                       {"fullText", h.fullText},
                       {"afterText", h.afterText},
                       {"highlightRanges", h.highlightRanges},
                       {"bbox", h.bbox},
                       {"lineBBoxes", h.lineBBoxes},
                       {"sha256", h.sha256},
                       {"isEncrypted", h.isEncrypted},
                       {"allowsCommenting", h.allowsCommenting},
                       {"ocrEngine", h.ocrEngine},
                       {"nodeTokens", h.nodeTokens},
                       {"documentTokens", h.documentTokens},
                       {"latencyMs", h.latencyMs}};
}

void from_json(const nlohmann::json& j, CitationHit& h)
{
    // Decoded into a local hit, so an exception part way through leaves the caller's `h`
    // untouched.
    CitationHit out;
    out.nodeId = JsonFields::text(j, "nodeId");
    out.docId = JsonFields::text(j, "docId");
    out.vaultId = JsonFields::text(j, "vaultId");
    out.doc = JsonFields::text(j, "doc");
    out.filePath = JsonFields::text(j, "filePath");
    out.folioLabel = JsonFields::text(j, "folioLabel");
    out.tocPath = JsonFields::text(j, "tocPath");
    out.chapterTitle = JsonFields::text(j, "chapterTitle");
    out.clauseBadge = JsonFields::text(j, "clauseBadge");
    out.clauseTitle = JsonFields::text(j, "clauseTitle");
    out.page = JsonFields::integer(j, "page");
    out.totalPages = JsonFields::integer(j, "totalPages");
    out.beforeText = JsonFields::text(j, "beforeText");
    out.snippet = JsonFields::text(j, "snippet");
    out.fullText = JsonFields::text(j, "fullText");
    out.afterText = JsonFields::text(j, "afterText");
    // Ranges, like the line boxes below, are converted one at a time and keep their order; one bad
    // element abandons the whole hit.
    for (const auto& item : JsonFields::array(j, "highlightRanges"))
        out.highlightRanges.push_back(item.get<TextHighlightRange>());
    out.bbox = JsonFields::member(j, "bbox").get<NormalizedBBox>();
    for (const auto& item : JsonFields::array(j, "lineBBoxes")) out.lineBBoxes.push_back(item.get<NormalizedBBox>());
    out.sha256 = JsonFields::text(j, "sha256");
    out.isEncrypted = JsonFields::flag(j, "isEncrypted");
    out.allowsCommenting = JsonFields::flag(j, "allowsCommenting");
    out.ocrEngine = JsonFields::text(j, "ocrEngine");
    out.nodeTokens = JsonFields::integer(j, "nodeTokens");
    out.documentTokens = JsonFields::integer(j, "documentTokens");
    out.latencyMs = JsonFields::number(j, "latencyMs");
    // Replaces the caller's hit in one step, once every field has been read.
    h = std::move(out);
}

} // namespace quillstone
