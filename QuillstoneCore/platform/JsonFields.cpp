/*
 * Reads typed members out of a JSON object and throws JsonDecodingError on the first mismatch. The
 * required readers go through member(), which checks the object and the key, and then test the
 * stored kind before converting. optionalText does its own lookup, because there a missing key is
 * an answer and not an error.
 */
#include "platform/JsonFields.h"

#include <cmath>

namespace quillstone::JsonFields {
namespace {

using json = nlohmann::json;

// Does not return, which lets integer() and unsignedInteger() end with a call to it and no return
// value.
[[noreturn]] void wrongKind(const char* key, const char* expected)
{
    throw JsonDecodingError(std::string("\"") + key + "\" is not " + expected);
}

void requireObject(const json& object)
{
    if (!object.is_object()) throw JsonDecodingError("expected an object");
}

} // namespace

// The reference points into `object`, so it is valid only while that object lives and is not
// changed. A null member is returned like any other; the kind test of the caller refuses it.
const json& member(const json& object, const char* key)
{
    requireObject(object);
    auto it = object.find(key);
    if (it == object.end()) throw JsonDecodingError(std::string("missing member \"") + key + "\"");
    return *it;
}

std::string text(const json& object, const char* key)
{
    const json& value = member(object, key);
    if (!value.is_string()) wrongKind(key, "a string");
    return value.get<std::string>();
}

std::optional<std::string> optionalText(const json& object, const char* key)
{
    requireObject(object);
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) wrongKind(key, "a string");
    return it->get<std::string>();
}

double number(const json& object, const char* key)
{
    const json& value = member(object, key);
    if (!value.is_number()) wrongKind(key, "a number");
    return value.get<double>();
}

std::int64_t integer(const json& object, const char* key)
{
    const json& value = member(object, key);
    // An integer past the 64-bit signed range is refused, not wrapped.
    if (value.is_number_unsigned()) {
        // The unsigned test has to come first, because is_number_integer() is true for unsigned
        // values too and the signed read below would wrap a value such as 2^63.
        const auto n = value.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(n);
        throw JsonDecodingError(std::string("\"") + key + "\" is out of range");
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 itself is not representable; -2^63 is.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
            return static_cast<std::int64_t>(d);
        }
    }
    wrongKind(key, "an integer");
}

std::uint64_t unsignedInteger(const json& object, const char* key)
{
    const json& value = member(object, key);
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // The parser stores integers from 0 up as unsigned, so a signed one from parsed text is
    // negative here.
    if (value.is_number_integer()) throw JsonDecodingError(std::string("\"") + key + "\" is out of range");
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The upper bound is 2^64, the first value the cast could not hold.
        if (std::isfinite(d) && d == std::trunc(d) && d >= 0 && d < 18446744073709551616.0)
            return static_cast<std::uint64_t>(d);
    }
    wrongKind(key, "a whole number from 0");
}

bool flag(const json& object, const char* key)
{
    const json& value = member(object, key);
    if (!value.is_boolean()) wrongKind(key, "a boolean");
    return value.get<bool>();
}

const json& array(const json& object, const char* key)
{
    const json& value = member(object, key);
    if (!value.is_array()) wrongKind(key, "an array");
    return value;
}

} // namespace quillstone::JsonFields
