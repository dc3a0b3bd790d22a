/*
 * Checks the exact text that JSON values are written as, a scan that limits bracket nesting, and
 * the repair of ill-formed UTF-8. The expected strings are compared byte for byte, so a change in
 * key order, spacing or number format fails here. The nesting check works on raw text and needs no
 * parsed value.
 */
#include "platform/JsonText.h"
#include "platform/Utf8.h"

#include <gtest/gtest.h>

using namespace quillstone;

TEST(JsonText, CompactSortsKeysEscapesSolidusAndKeepsWholeFloatsShort)
{
    // The keys are given out of order on purpose. A list of pairs that start with a string becomes
    // an object, the list of numbers an array.
    nlohmann::json value = {{"zeta", 1}, {"alpha", "a/b"}, {"bbox", {12.5, 40.0, -3.0}}, {"flag", true}};
    EXPECT_EQ(JsonText::compact(value), R"({"alpha":"a\/b","bbox":[12.5,40,-3],"flag":true,"zeta":1})");
}

TEST(JsonText, PrettyUsesTwoSpacesAndSpacedColon)
{
    nlohmann::json value = {{"b", nlohmann::json::array({1, 2})}, {"a", nlohmann::json::object()}};
    EXPECT_EQ(JsonText::pretty(value), "{\n  \"a\" : {},\n  \"b\" : [\n    1,\n    2\n  ]\n}");
}

TEST(JsonText, InvalidUtf8InStringsIsRepairedNotFatal)
{
    // The bytes FF and FE occur nowhere in UTF-8, and the JSON library's default is to throw on
    // such a string when writing it.
    nlohmann::json value = {{"t", std::string("ok\xff\xfe")}};
    const std::string text = JsonText::compact(value);
    EXPECT_TRUE(Utf8::isValid(text));
    // These three bytes are U+FFFD, the replacement character.
    EXPECT_NE(text.find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(JsonText, NestingDepthCountsOnlyBracketsOutsideStrings)
{
    // The limit is the deepest level still allowed: three open brackets pass at 3, a fourth does
    // not.
    struct Case { std::string text; int limit; bool tooDeep; };
    const Case cases[] = {
        {"[[[1]]]", 3, false},
        {"[[[[1]]]]", 3, true},
        {R"({"a":{"b":[{}]}})", 4, false},
        {R"({"a":{"b":[{}]}})", 3, true},
        {R"(["[[[[[[", "{{{{{{"])", 1, false},           // brackets inside strings
        {R"([""[[[[", "\", [[1]]])", 2, true},       // escaped quote, then a real nesting
        {"[][][][][][]", 1, false},                       // siblings, not nesting
        {"]]]]]][[[", 2, true},                           // stray closers give no credit
        {"[[[ broken", 2, true},                          // need not be valid JSON
        {"", 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonText::nestsDeeperThan(c.text, c.limit), c.tooDeep) << c.text;

    // The default bound sits well above what real files and requests use.
    EXPECT_FALSE(JsonText::nestsDeeperThan(std::string(JsonText::maxNesting, '[') + std::string(JsonText::maxNesting, ']')));
    // With no limit given the default applies, and 50000 levels must exceed it.
    EXPECT_TRUE(JsonText::nestsDeeperThan(std::string(50000, '[') + std::string(50000, ']')));
}

TEST(Utf8, RepairReplacesEachIllFormedSubpart)
{
    struct Case { std::string input; std::string expected; bool valid; };
    // Bytes that begin a possible character are replaced together: E2 82 lacks its third byte and
    // gives one mark. Bytes that cannot begin or continue one are replaced singly, so C0 AF gives
    // two and the surrogate ED A0 80 three.
    const Case cases[] = {
        {"plain", "plain", true},
        {"Cl\xC3\xA1usula", "Cl\xC3\xA1usula", true},
        {"a\xC3", "a\xEF\xBF\xBD", false},                 // truncated
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},   // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false}, // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
        {"\xE2\x82x", "\xEF\xBF\xBDx", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8::isValid(c.input), c.valid) << c.input;
        EXPECT_EQ(Utf8::repaired(c.input), c.expected) << c.input;
    }
}
