#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillstone {

// Reading a coded record failed: a required member is missing or a member has
// the wrong kind. No record is produced.
class JsonDecodingError : public std::runtime_error {
public:
    explicit JsonDecodingError(const std::string& detail)
        : std::runtime_error("Decoding error: " + detail) {}
};

// Strict member readers shared by the coded records: nlohmann's own getters
// would turn a boolean into a number, which the coded form must refuse.
namespace RecordFields {

inline const nlohmann::json& member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object()) throw JsonDecodingError("expected an object");
    auto it = object.find(key);
    if (it == object.end()) throw JsonDecodingError(std::string("missing member \"") + key + "\"");
    return *it;
}

inline std::string text(const nlohmann::json& object, const char* key)
{
    const auto& value = member(object, key);
    if (!value.is_string()) throw JsonDecodingError(std::string("\"") + key + "\" is not a string");
    return value.get<std::string>();
}

inline std::optional<std::string> optionalText(const nlohmann::json& object, const char* key)
{
    if (!object.is_object()) throw JsonDecodingError("expected an object");
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw JsonDecodingError(std::string("\"") + key + "\" is not a string");
    return it->get<std::string>();
}

inline double number(const nlohmann::json& object, const char* key)
{
    const auto& value = member(object, key);
    if (!value.is_number()) throw JsonDecodingError(std::string("\"") + key + "\" is not a number");
    return value.get<double>();
}

inline std::int64_t integer(const nlohmann::json& object, const char* key)
{
    const auto& value = member(object, key);
    // An integer past the 64-bit signed range is refused, not wrapped.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        throw JsonDecodingError(std::string("\"") + key + "\" is out of range");
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18)
            return static_cast<std::int64_t>(d);
    }
    throw JsonDecodingError(std::string("\"") + key + "\" is not an integer");
}

inline bool flag(const nlohmann::json& object, const char* key)
{
    const auto& value = member(object, key);
    if (!value.is_boolean()) throw JsonDecodingError(std::string("\"") + key + "\" is not a boolean");
    return value.get<bool>();
}

inline const nlohmann::json& array(const nlohmann::json& object, const char* key)
{
    const auto& value = member(object, key);
    if (!value.is_array()) throw JsonDecodingError(std::string("\"") + key + "\" is not an array");
    return value;
}

} // namespace RecordFields
} // namespace quillstone
