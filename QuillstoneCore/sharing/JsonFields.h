#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace quillstone {

// Strict reads of required keys of a JSON object, for records decoded from
// files and manifests. A missing key, a null or a value of another JSON type
// throws the JSON library's own error, so a record is decoded whole or not
// at all.
namespace JsonFields {

std::string text(const nlohmann::json& object, const char* key);

// A JSON number with a whole value within the 64-bit range ("41" or "41.0");
// booleans, texts and fractions are refused.
std::int64_t integer(const nlohmann::json& object, const char* key);

// Any JSON number.
double number(const nlohmann::json& object, const char* key);

} // namespace JsonFields
} // namespace quillstone
