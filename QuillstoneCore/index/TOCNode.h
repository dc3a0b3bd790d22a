/*
 * Declares the record that ties a piece of document text to its place in the outline and on the
 * page, along with its JSON conversions.
 */
#pragma once

#include "index/NormalizedBBox.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillstone {

// One chapter or clause node of a document, with its text and boxes.
// Identified by `nodeId`.
struct TOCNode {
    std::string nodeId;
    std::string docId;
    // Empty optional when the node has no parent, which is distinct from a parent with an empty
    // id.
    std::optional<std::string> parentId;
    std::string title;
    std::int64_t level = 0;
    std::int64_t page = 1;
    std::string tocPath;
    std::string chapterTitle;
    std::string clauseTitle;
    NormalizedBBox bbox;
    std::vector<NormalizedBBox> lineBBoxes;
    std::string beforeText;
    std::string fullText;
    std::string afterText;
    std::int64_t tokenCount = 1;

    TOCNode() = default;
    // `tokenCount` is kept at 1 or more.
    TOCNode(std::string nodeId, std::string docId, std::optional<std::string> parentId, std::string title,
            std::int64_t level, std::int64_t page, std::string tocPath, std::string chapterTitle,
            std::string clauseTitle, NormalizedBBox bbox, std::vector<NormalizedBBox> lineBBoxes,
            std::string beforeText, std::string fullText, std::string afterText, std::int64_t tokenCount);

    const std::string& id() const { return nodeId; }
    // Compares every field, not just the id: two nodes with the same id but different text are
    // unequal.
    bool operator==(const TOCNode&) const = default;
};

// Kept in the type's own namespace, where nlohmann's lookup by argument type finds both
// conversions.
void to_json(nlohmann::json& j, const TOCNode& node);
void from_json(const nlohmann::json& j, TOCNode& node);

} // namespace quillstone
