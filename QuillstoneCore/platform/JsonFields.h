#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace quillstone {

// Reading a coded record failed: a required member is missing or a member has
// the wrong kind. No record is produced. A JSON library error too, so callers
// that decode with nlohmann's get<>() catch it with the library's own errors.
class JsonDecodingError : public nlohmann::json::exception {
public:
    explicit JsonDecodingError(const std::string& detail)
        : nlohmann::json::exception(kId, ("Decoding error: " + detail).c_str()) {}

private:
    static constexpr int kId = 599;
};

// Strict reads of the members of a JSON object, for records decoded from
// files, manifests and peers. nlohmann's own getters would turn a boolean into
// a number, which the coded forms must refuse. A missing member, a null or a
// value of another JSON type throws JsonDecodingError, so a record is decoded
// whole or not at all.
namespace JsonFields {

const nlohmann::json& member(const nlohmann::json& object, const char* key);

std::string text(const nlohmann::json& object, const char* key);

// Absent for a missing member or a null.
std::optional<std::string> optionalText(const nlohmann::json& object, const char* key);

// Any JSON number.
double number(const nlohmann::json& object, const char* key);

// A JSON number with a whole value within the 64-bit signed range ("41" or
// "41.0"); booleans, texts, fractions and larger values are refused.
std::int64_t integer(const nlohmann::json& object, const char* key);

// The same for a whole value from 0 to 2^64 - 1 (device and inode numbers).
std::uint64_t unsignedInteger(const nlohmann::json& object, const char* key);

bool flag(const nlohmann::json& object, const char* key);

const nlohmann::json& array(const nlohmann::json& object, const char* key);

} // namespace JsonFields
} // namespace quillstone
