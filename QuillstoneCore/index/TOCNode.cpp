/*
 * Builds a node from its parts and carries it to and from a JSON object. Both conversions use the
 * same key names, so a key renamed in one must be renamed in the other. The boxes go through the
 * JSON conversions of their own type, and the parent is the one field that may be missing from the
 * written object.
 */
#include "index/TOCNode.h"

#include "platform/JsonFields.h"

#include <algorithm>

namespace quillstone {

// Takes the strings and the box list by value and moves them in, so a caller can hand over long
// texts without copying them. A token count of 0 or -3 is stored as 1, while 250 stays 250.
TOCNode::TOCNode(std::string nodeId_, std::string docId_, std::optional<std::string> parentId_, std::string title_,
                 std::int64_t level_, std::int64_t page_, std::string tocPath_, std::string chapterTitle_,
                 std::string clauseTitle_, NormalizedBBox bbox_, std::vector<NormalizedBBox> lineBBoxes_,
                 std::string beforeText_, std::string fullText_, std::string afterText_, std::int64_t tokenCount_)
    : nodeId(std::move(nodeId_)), docId(std::move(docId_)), parentId(std::move(parentId_)), title(std::move(title_)),
      level(level_), page(page_), tocPath(std::move(tocPath_)), chapterTitle(std::move(chapterTitle_)),
      clauseTitle(std::move(clauseTitle_)), bbox(bbox_), lineBBoxes(std::move(lineBBoxes_)),
      beforeText(std::move(beforeText_)), fullText(std::move(fullText_)), afterText(std::move(afterText_)),
      tokenCount(std::max<std::int64_t>(tokenCount_, 1))
{
}

void to_json(nlohmann::json& j, const TOCNode& n)
{
    j = nlohmann::json{{"nodeId", n.nodeId},
                       {"docId", n.docId},
                       {"title", n.title},
                       {"level", n.level},
                       {"page", n.page},
                       {"tocPath", n.tocPath},
                       {"chapterTitle", n.chapterTitle},
                       {"clauseTitle", n.clauseTitle},
                       {"bbox", n.bbox},
                       {"lineBBoxes", n.lineBBoxes},
                       {"beforeText", n.beforeText},
                       {"fullText", n.fullText},
                       {"afterText", n.afterText},
                       {"tokenCount", n.tokenCount}};
    // Without a parent the key is left out rather than written as null; an empty parent string
    // still counts as one and is written.
    if (n.parentId) j["parentId"] = *n.parentId;
}

void from_json(const nlohmann::json& j, TOCNode& n)
{
    // Filled apart from the target: if a field fails to convert and throws, the caller's node
    // keeps its old values.
    TOCNode out;
    out.nodeId = JsonFields::text(j, "nodeId");
    out.docId = JsonFields::text(j, "docId");
    out.parentId = JsonFields::optionalText(j, "parentId");
    out.title = JsonFields::text(j, "title");
    out.level = JsonFields::integer(j, "level");
    out.page = JsonFields::integer(j, "page");
    out.tocPath = JsonFields::text(j, "tocPath");
    out.chapterTitle = JsonFields::text(j, "chapterTitle");
    out.clauseTitle = JsonFields::text(j, "clauseTitle");
    out.bbox = JsonFields::member(j, "bbox").get<NormalizedBBox>();
    // Starts from an empty list and keeps the array's order, so boxes the target held before do
    // not mix with those read.
    for (const auto& item : JsonFields::array(j, "lineBBoxes")) out.lineBBoxes.push_back(item.get<NormalizedBBox>());
    out.beforeText = JsonFields::text(j, "beforeText");
    out.fullText = JsonFields::text(j, "fullText");
    out.afterText = JsonFields::text(j, "afterText");
    out.tokenCount = JsonFields::integer(j, "tokenCount");
    n = std::move(out);
}

} // namespace quillstone
