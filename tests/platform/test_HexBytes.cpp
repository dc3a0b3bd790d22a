#include "platform/HexBytes.h"

#include <gtest/gtest.h>

using namespace quillstone;
using Bytes = std::vector<std::uint8_t>;

TEST(HexBytes, DecodesOnlyEvenRunsOfDigits)
{
    struct Case {
        const char* text;
        std::optional<Bytes> bytes;
    } cases[] = {
        {"", Bytes{}},
        {"00", Bytes{0x00}},
        {"ff", Bytes{0xff}},
        {"FF", Bytes{0xff}},
        {"aB09", Bytes{0xab, 0x09}},
        {"0123456789abcdef", Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}},
        {"0", std::nullopt},         // odd count
        {"abc", std::nullopt},
        {"0g", std::nullopt},        // just past 'f'
        {"G0", std::nullopt},
        {"0/", std::nullopt},        // just before '0'
        {":0", std::nullopt},        // just past '9'
        {"@0", std::nullopt},        // just before 'A'
        {"`0", std::nullopt},        // just before 'a'
        {" 00", std::nullopt},       // no white space, anywhere
        {"00 ", std::nullopt},
        {"0x00", std::nullopt},      // no prefix
        {"\xc3\xa9\xc3\xa9", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HexBytes::decode(c.text), c.bytes);
    }
    // A NUL inside is a character like any other, not the end of the text.
    EXPECT_EQ(HexBytes::decode(std::string_view("00\0" "0", 4)), std::nullopt);
}

TEST(HexBytes, EncodesLowerCaseAndRoundTripsEveryByte)
{
    EXPECT_EQ(HexBytes::encode({}), "");
    EXPECT_EQ(HexBytes::encode({0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    const std::string text = HexBytes::encode(all);
    EXPECT_EQ(text.size(), 512u);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(HexBytes::decode(text), all);
    EXPECT_EQ(HexBytes::decode("DEADbeef"), HexBytes::decode("deadbeef"));
}
