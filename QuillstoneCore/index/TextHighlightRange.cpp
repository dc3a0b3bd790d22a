/*
 * Converts a highlight range to and from a JSON object, under two key names that both directions
 * must spell alike.
 */
#include "index/TextHighlightRange.h"

#include "platform/JsonFields.h"

namespace quillstone {

void to_json(nlohmann::json& j, const TextHighlightRange& range)
{
    j = nlohmann::json{{"location", range.location}, {"length", range.length}};
}

void from_json(const nlohmann::json& j, TextHighlightRange& range)
{
    range.location = JsonFields::integer(j, "location");
    range.length = JsonFields::integer(j, "length");
}

} // namespace quillstone
