/*
 * Checks turning a citation event, made of a document name, a page and an optional box, into JSON
 * text and back. Both directions report failure through an empty optional. Expected JSON is
 * compared after parsing, so key order does not matter.
 */
#include "sharing/MCPOpenCitationEvent.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quillstone;

TEST(MCPOpenCitationEvent, EncodesBoxOnlyWhenPresent)
{
    const MCPOpenCitationEvent withBox {"Contrato/2026.pdf", 3, std::vector<double> {10.5, 20, 100.25, 12}};
    const auto text = withBox.encoded();
    ASSERT_TRUE(text);
    EXPECT_EQ(nlohmann::json::parse(*text),
              nlohmann::json::parse(R"({"bbox":[10.5,20,100.25,12],"doc":"Contrato/2026.pdf","page":3})"));
    // The parsed comparison ignores whitespace, so the one-line form needs its own check.
    EXPECT_EQ(text->find('\n'), std::string::npos);

    const MCPOpenCitationEvent without {"a.pdf", 1, std::nullopt};
    EXPECT_EQ(nlohmann::json::parse(*without.encoded()), nlohmann::json::parse(R"({"doc":"a.pdf","page":1})"));
}

TEST(MCPOpenCitationEvent, BoxThatJsonCannotHoldIsNotEncoded)
{
    // JSON has no NaN, and a single one must reject the whole event instead of being written as
    // null.
    const MCPOpenCitationEvent event {"a.pdf", 1, std::vector<double> {1, NAN, 3, 4}};
    EXPECT_FALSE(event.encoded().has_value());
}

TEST(MCPOpenCitationEvent, DecodingRoundTripsAndRejectsWrongTypes)
{
    const MCPOpenCitationEvent event {"doc_ab12_Contrato.pdf", 7, std::vector<double> {1.5, 2, 3, 4}};
    EXPECT_EQ(MCPOpenCitationEvent::decode(*event.encoded()), event);

    struct Case { const char* text; std::optional<MCPOpenCitationEvent> expected; };
    // A null box equals a missing one, unknown members are ignored, and a box of two numbers
    // passes, so its length is not checked. Page 2.0 is accepted as 2 because it is whole, while
    // 2.5 is not; the largest unsigned 64-bit value is rejected, not wrapped. The \xff byte makes
    // the last text invalid UTF-8.
    const Case cases[] = {
        {R"({"doc":"a.pdf","page":2})", MCPOpenCitationEvent {"a.pdf", 2, std::nullopt}},
        {R"({"doc":"a.pdf","page":2,"bbox":null,"extra":{"x":1}})", MCPOpenCitationEvent {"a.pdf", 2, std::nullopt}},
        {R"({"doc":"a.pdf","page":2,"bbox":[1,2]})", MCPOpenCitationEvent {"a.pdf", 2, std::vector<double> {1, 2}}},
        {R"({"doc":"a.pdf","page":2.0})", MCPOpenCitationEvent {"a.pdf", 2, std::nullopt}},
        {R"({"doc":"a.pdf","page":"2"})", std::nullopt},
        {R"({"doc":"a.pdf","page":2.5})", std::nullopt},
        {R"({"doc":"a.pdf","page":18446744073709551615})", std::nullopt},
        {R"({"doc":5,"page":2})", std::nullopt},
        {R"({"page":2})", std::nullopt},
        {R"({"doc":"a.pdf"})", std::nullopt},
        {R"({"doc":"a.pdf","page":2,"bbox":"1,2,3,4"})", std::nullopt},
        {R"({"doc":"a.pdf","page":2,"bbox":[1,"2",3,4]})", std::nullopt},
        {R"(["a.pdf",2])", std::nullopt},
        {"not json", std::nullopt},
        {"{\"doc\":\"a\xff.pdf\",\"page\":2}", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MCPOpenCitationEvent::decode(c.text), c.expected) << c.text;
}
