/*
 * Reads a required key in two steps: at() throws when the key is missing, then a type test throws
 * before get() could convert a value of another JSON type. The readers share wrongType for that
 * second error.
 */
#include "sharing/JsonFields.h"

#include <cmath>

namespace quillstone::JsonFields {
namespace {

using json = nlohmann::json;

[[noreturn]] void wrongType(const char* key, const char* expected, const json& value)
{
    throw json::type_error::create(302, std::string("value of \"") + key + "\" must be " + expected +
                                            ", but is " + value.type_name(), nullptr);
}

} // namespace

std::string text(const json& object, const char* key)
{
    const json& value = object.at(key);
    if (!value.is_string()) wrongType(key, "a string", value);
    return value.get<std::string>();
}

std::int64_t integer(const json& object, const char* key)
{
    const json& value = object.at(key);
    // The library counts unsigned values as integers too, so they are left out here and
    // range-checked below before the cast.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(n);
        throw json::out_of_range::create(406, std::string("value of \"") + key + "\" is out of range", nullptr);
    }
    if (value.is_number_float()) {
        // 41.0 is accepted and 41.5 fails the trunc comparison. The bounds are tested before the
        // cast because converting an out-of-range double is undefined behaviour.
        const double d = value.get<double>();
        // 2^63 itself is not representable; -2^63 is.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
            return static_cast<std::int64_t>(d);
        }
        wrongType(key, "a whole number", value);
    }
    wrongType(key, "an integer", value);
}

double number(const json& object, const char* key)
{
    const json& value = object.at(key);
    if (!value.is_number()) wrongType(key, "a number", value);
    return value.get<double>();
}

} // namespace quillstone::JsonFields
