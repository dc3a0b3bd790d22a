#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

namespace quillstone {

// One occurrence of a query word in a hit's snippet, in UTF-16 code units.
struct TextHighlightRange {
    std::int64_t location = 0;
    std::int64_t length = 0;

    bool operator==(const TextHighlightRange&) const = default;
};

void to_json(nlohmann::json& j, const TextHighlightRange& range);
void from_json(const nlohmann::json& j, TextHighlightRange& range);

} // namespace quillstone
