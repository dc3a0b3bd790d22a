/*
 * Checks that reading a whole number from a JSON object gives the exact value or throws
 * JsonDecodingError. One table drives both the signed and the unsigned reader over the same texts,
 * mostly around the ends of the 64-bit ranges.
 */
#include "platform/JsonFields.h"

#include <gtest/gtest.h>

#include <optional>

using namespace quillstone;
using nlohmann::json;

// Whole numbers read strictly: a Boolean, a text, a fraction or a value past
// the range is refused, never converted or wrapped.
TEST(JsonFields, WholeNumbersWithinTheirRange)
{
    // An empty optional means that this reader must throw. The two can differ: 9223372036854775808
    // is one past INT64_MAX but fits the unsigned range.
    struct Case {
        const char* text;
        std::optional<std::int64_t> signedValue;
        std::optional<std::uint64_t> unsignedValue;
    } cases[] = {
        {"41", 41, 41u},
        {"41.0", 41, 41u},
        {"0", 0, 0u},
        {"-1", -1, std::nullopt},
        {"-9223372036854775808", INT64_MIN, std::nullopt},
        {"9223372036854775807", INT64_MAX, 9223372036854775807u},
        {"9223372036854775808", std::nullopt, 9223372036854775808u},
        {"18446744073709551615", std::nullopt, UINT64_MAX},
        {"1e300", std::nullopt, std::nullopt},
        {"41.5", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt},
        {"\"41\"", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // The value is put in as text, so the parser picks its kind as it would for real input: 41
        // becomes an integer and 41.0 a floating-point number, yet both must read as 41.
        const json object = json::parse(std::string(R"({"n":)") + c.text + "}");
        SCOPED_TRACE(c.text);
        if (c.signedValue) {
            EXPECT_EQ(JsonFields::integer(object, "n"), *c.signedValue);
        } else {
            EXPECT_THROW(JsonFields::integer(object, "n"), JsonDecodingError);
        }
        if (c.unsignedValue) {
            EXPECT_EQ(JsonFields::unsignedInteger(object, "n"), *c.unsignedValue);
        } else {
            EXPECT_THROW(JsonFields::unsignedInteger(object, "n"), JsonDecodingError);
        }
    }
    // A missing key and a value that is not an object end in the same exception as a bad number.
    EXPECT_THROW(JsonFields::unsignedInteger(json::object(), "n"), JsonDecodingError);
    EXPECT_THROW(JsonFields::unsignedInteger(json::array(), "n"), JsonDecodingError);
}
