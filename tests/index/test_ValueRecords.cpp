/*
 * Pins the rules of the small value records: how constructors adjust their input, how derived
 * numbers are rounded and limited, and how records turn into JSON and back. Constructors raise
 * sizes and token counts to at least 1, while decoding keeps stored values as they are but rejects
 * missing fields and wrong kinds. Most tests work on local values. The language setting is shared
 * by the whole process, so the test that changes it puts Spanish back.
 */
#include "index/AppLanguage.h"
#include "index/CitationHit.h"
#include "platform/JsonFields.h"
#include "index/L10n.h"
#include "index/NormalizedBBox.h"
#include "index/OCRLineBox.h"
#include "index/TOCNode.h"
#include "index/ThermalProfile.h"
#include "index/VaultDocument.h"
#include "index/VaultMount.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <unordered_set>

using namespace quillstone;
using nlohmann::json;

namespace {

// Leaves open only the values that the tests vary. The fixed box has coordinates that need
// rounding, which the citation test relies on.
CitationHit hitWith(std::string fullText, std::string snippet, std::int64_t nodeTokens, std::int64_t documentTokens)
{
    return CitationHit("n1", "d1", "v1", "a.pdf", "/x/a.pdf", "EXP", "1 > 2", "Cap", "BADGE", "Title", 3, 9, "",
                       std::move(snippet), std::move(fullText), "", {}, NormalizedBBox(10.25, 0.05, 100, 12.349, 612, 792),
                       {}, "abc", false, true, "FTS5 TOC", nodeTokens, documentTokens, 1.5);
}

} // namespace

TEST(NormalizedBBox, InitialiserKeepsSizesAtLeastOneAndPositionAsGiven)
{
    // The zero width, the NaN height and the negative page width each become 1, while x stays at
    // -5. raw() skips this adjustment and so can state the expected result.
    const NormalizedBBox box(-5, 3, 0, std::numeric_limits<double>::quiet_NaN(), -1, 792);
    EXPECT_EQ(box, NormalizedBBox::raw(-5, 3, 1, 1, 1, 792));
    EXPECT_NE(NormalizedBBox(1, 2, 3, 4, 5, 6), NormalizedBBox(1, 2, 3, 4, 5, 7));
    // 0 and -0 are one value for equality and hashing.
    EXPECT_EQ(NormalizedBBox(0.0, 1, 2, 3, 4, 5), NormalizedBBox(-0.0, 1, 2, 3, 4, 5));
    // 0.0 and -0.0 compare equal but differ in their bits. A hash over the raw bits would put
    // equal keys in different buckets and the lookup would miss.
    std::unordered_set<NormalizedBBox> set{NormalizedBBox(0.0, 1, 2, 3, 4, 5)};
    EXPECT_EQ(set.count(NormalizedBBox(-0.0, 1, 2, 3, 4, 5)), 1u);
}

TEST(NormalizedBBox, PdfRectMapsTopLeftBoxIntoMediaBox)
{
    // The box counts y from the top, the PDF from the bottom. In the first case y is 792 - (100 +
    // 20) = 672. A half-size page scales by 0.5, giving 396 - 60 = 336, and the media box's origin
    // is added at the end: 20 + 672 = 692.
    const NormalizedBBox box(72, 100, 200, 20, 612, 792);
    struct Case {
        PdfRect media;
        PdfRect expected;
    } cases[] = {
        {{0, 0, 612, 792}, {72, 672, 200, 20}},
        {{0, 0, 306, 396}, {36, 336, 100, 10}},
        {{10, 20, 612, 792}, {82, 692, 200, 20}},
        {{10, 812, 612, -792}, {82, 692, 200, 20}}, // a media box given with negative height is standardised
    };
    for (const auto& c : cases) {
        const auto r = box.pdfRect(c.media);
        EXPECT_DOUBLE_EQ(r.x, c.expected.x);
        EXPECT_DOUBLE_EQ(r.y, c.expected.y);
        EXPECT_DOUBLE_EQ(r.width, c.expected.width);
        EXPECT_DOUBLE_EQ(r.height, c.expected.height);
    }
}

TEST(NormalizedBBox, WireFormsRoundToOneDecimalHalvesAwayFromZero)
{
    const auto a = NormalizedBBox(10.25, 0.05, 100, 12.349, 612, 792).arrayRepresentation();
    // 10.25 is exact in binary, so it tells the rules apart: rounding halves to even would give
    // 10.2.
    EXPECT_EQ(a, (std::array<double, 4>{10.3, 0.1, 100.0, 12.3}));
    EXPECT_DOUBLE_EQ(NormalizedBBox(-0.25, 0, 1, 1, 1, 1).arrayRepresentation()[0], -0.3);
    EXPECT_EQ(NormalizedBBox(1, 2.26, 3, 4.04, 10, 10).formattedLabel(), "bbox [1.0, 2.3, 3.0, 4.0]");
}

TEST(CitationHit, InitialiserAndDerivedValues)
{
    // The snippet stands in for an empty full text. A single blank is not empty and is kept.
    EXPECT_EQ(hitWith("", "the snippet", 1, 1).fullText, "the snippet");
    EXPECT_EQ(hitWith(" ", "the snippet", 1, 1).fullText, " ");

    // The count is at least 1 even without words, so an empty clause still weighs something in the
    // savings below.
    EXPECT_EQ(hitWith("", "", 1, 1).clauseWordCount(), 1);
    EXPECT_EQ(hitWith("   ", "", 1, 1).clauseWordCount(), 1);
    EXPECT_EQ(hitWith("uno  dos\ntres", "", 1, 1).clauseWordCount(), 3);
    // A no-break space and the Unicode line separator part words just like ASCII blanks.
    EXPECT_EQ(hitWith("uno\u00A0dos\u2028tres\tcuatro", "", 1, 1).clauseWordCount(), 4);
    // A combining mark after a blank is part of that blank's character, not a word.
    EXPECT_EQ(hitWith("uno \u0301 dos \u0301", "", 1, 1).clauseWordCount(), 2);

    // The saving is 100 * (1 - node / document) with one decimal, so 1 of 3 gives 66.7. It is held
    // between 0 and 100: 2000 of 1000 gives 0, and -4 of 10 gives 100. A document count of zero or
    // less cannot be divided by and gives the fixed 99.8.
    struct Savings {
        std::int64_t node, document;
        double expected;
    } savings[] = {{50, 1000, 95.0}, {1, 3, 66.7}, {2000, 1000, 0.0}, {0, 10, 100.0}, {-4, 10, 100.0},
                   {7, 0, 99.8}, {7, -3, 99.8}};
    for (const auto& s : savings)
        EXPECT_DOUBLE_EQ(hitWith("x", "", s.node, s.document).tokenSavingsPercent(), s.expected)
            << s.node << " of " << s.document;

    std::string thirty;
    for (int i = 0; i < 30; ++i) thirty += "w ";
    std::string fourteen;
    for (int i = 0; i < 14; ++i) fourteen += "w ";
    std::string hundredFortyFive;
    for (int i = 0; i < 145; ++i) hundredFortyFive += "w ";
    // The result is a whole percentage held between 85 and 99: 30 words of 100 would save 70 but
    // give 85, and 30 of 10000 would save 99.7 but give 99. 145 of 1000 is 85.5 and rounds to 86.
    // In the last case the accent belongs to the blank before it, so 14 words count and give 86; a
    // fifteenth would give 85.
    struct Reading {
        std::string text;
        std::int64_t corpus;
        std::int64_t expected;
    } reading[] = {{thirty, 1000, 97}, {thirty, 100, 85}, {thirty, 10000, 99}, {hundredFortyFive, 1000, 86},
                   {thirty, 0, 85}, {"", 1000, 99}, {fourteen + "\u0301", 100, 86}};
    for (const auto& r : reading) EXPECT_EQ(hitWith(r.text, "", 1, 1).readingSavingsPercent(r.corpus), r.expected);
}

TEST(CitationHit, EffectiveLinesAndCitationObject)
{
    auto hit = hitWith("full", "snip", 1, 1);
    // With no line boxes the hit's own box serves as the single line, so a caller has something to
    // mark.
    ASSERT_EQ(hit.effectiveLineBBoxes().size(), 1u);
    EXPECT_EQ(hit.effectiveLineBBoxes()[0], hit.bbox);
    hit.lineBBoxes = {NormalizedBBox(1, 1, 1, 1, 1, 1), NormalizedBBox(2, 2, 2, 2, 2, 2)};
    EXPECT_EQ(hit.effectiveLineBBoxes(), hit.lineBBoxes);

    const json citation = hit.mcpJSONObject();
    // The exact size, together with the key list below, makes an additional field fail as well as
    // a missing one.
    EXPECT_EQ(citation.size(), 7u);
    for (const char* key : {"doc", "node_id", "toc_path", "page", "snippet", "bbox", "sha256"})
        EXPECT_TRUE(citation.contains(key)) << key;
    // Checked apart from the value, because nlohmann treats 3 and 3.0 as equal.
    EXPECT_TRUE(citation["page"].is_number_integer());
    EXPECT_EQ(citation["page"], 3);
    EXPECT_EQ(citation["bbox"], json::parse("[10.3, 0.1, 100.0, 12.3]"));
    EXPECT_EQ(citation["node_id"], "n1");
}

TEST(OCRLineBox, DerivedSizesAndCentre)
{
    // The width comes out as 0 and the height as -1, and both are raised to 1. The centre is (20 +
    // 19) / 2 = 19 in whole numbers.
    const OCRLineBox flat{10, 20, 10, 19, ""};
    EXPECT_EQ(flat.width(), 1);
    EXPECT_EQ(flat.height(), 1);
    EXPECT_EQ(flat.centerY(), 19);
    // -3 / 2 is cut towards zero and gives -1, not -2.
    EXPECT_EQ((OCRLineBox{0, -3, 5, 0, ""}.centerY()), -1);
}

TEST(Enumerations, RawValuesMatchExactly)
{
    EXPECT_EQ(ThermalProfiles::fromRawValue("air"), ThermalProfile::coldAir);
    EXPECT_EQ(ThermalProfiles::fromRawValue("m4"), ThermalProfile::turboM4);
    // Matching is exact: other case, an empty string or a trailing blank finds no profile.
    for (const char* bad : {"AIR", "M4", "", "air "}) EXPECT_FALSE(ThermalProfiles::fromRawValue(bad)) << bad;
    EXPECT_EQ(ThermalProfiles::intraOpThreads(ThermalProfile::coldAir), 1);
    EXPECT_EQ(ThermalProfiles::intraOpThreads(ThermalProfile::turboM4), 2);
    EXPECT_EQ(ThermalProfiles::interBatchPauseNanoseconds(ThermalProfile::coldAir), 8'000'000u);
    EXPECT_EQ(ThermalProfiles::interBatchPauseNanoseconds(ThermalProfile::turboM4), 0u);
    EXPECT_EQ(json(ThermalProfile::turboM4), "m4");
    EXPECT_EQ(json("air").get<ThermalProfile>(), ThermalProfile::coldAir);

    EXPECT_EQ(AppLanguages::fromRawValue("es"), AppLanguage::spanish);
    EXPECT_EQ(AppLanguages::fromRawValue("en"), AppLanguage::english);
    for (const char* bad : {"ES", "EN", "", "fr"}) EXPECT_FALSE(AppLanguages::fromRawValue(bad)) << bad;
    EXPECT_EQ(AppLanguages::allCases[0], AppLanguage::spanish);
    EXPECT_EQ(AppLanguages::displayName(AppLanguage::spanish), "Español");
}

TEST(L10n, PicksTheActiveLanguageAndStartsInSpanish)
{
    // Needs the process to be still in Spanish, so a test that switches the language must switch
    // it back.
    EXPECT_FALSE(L10n::isEnglish());
    EXPECT_EQ(L10n::s("Hola", "Hello"), "Hola");
    L10n::setActiveLanguage(AppLanguage::english);
    EXPECT_EQ(L10n::s("Hola", "Hello"), "Hello");
    L10n::setActiveLanguage(AppLanguage::spanish);
    EXPECT_EQ(L10n::s("Hola", "Hello"), "Hola");

    std::atomic<bool> bad{false};
    std::vector<std::thread> threads;
    // Threads 1 and 3 keep switching the language while all four read it. A reader may see either
    // language, but no other value.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &bad] {
            for (int i = 0; i < 2000; ++i) {
                if (t % 2) L10n::setActiveLanguage(i % 2 ? AppLanguage::english : AppLanguage::spanish);
                const auto l = L10n::activeLanguage();
                if (l != AppLanguage::english && l != AppLanguage::spanish) bad = true;
            }
        });
    // The threads hold a reference to bad, so they must end before it is checked and goes out of
    // scope.
    for (auto& th : threads) th.join();
    EXPECT_FALSE(bad);
    // Which language the last writer left depends on timing, so it is set explicitly.
    L10n::setActiveLanguage(AppLanguage::spanish);
}

TEST(CodedForms, RoundTripWithFieldNamesAndNoInitialiserRules)
{
    TOCNode node("n1", "d1", std::nullopt, "T", 2, 4, "A > B", "A", "B", NormalizedBBox(1, 2, 3, 4, 612, 792),
                 {NormalizedBBox(1, 2, 3, 4, 612, 792)}, "before", "full", "after", 0);
    // The constructor was given 0 tokens and raised it to 1.
    EXPECT_EQ(node.tokenCount, 1);
    json j = node;
    // An empty optional is left out of the object instead of being written as null.
    EXPECT_FALSE(j.contains("parentId"));
    EXPECT_EQ(j["lineBBoxes"][0]["pageWidth"], 612.0);
    EXPECT_EQ(j.get<TOCNode>(), node);
    // Zeros that the constructors would raise to 1 must survive decoding, so decoding may not go
    // through those rules.
    j["tokenCount"] = 0;
    j["bbox"]["width"] = 0;
    const auto decoded = j.get<TOCNode>();
    EXPECT_EQ(decoded.tokenCount, 0);
    EXPECT_EQ(decoded.bbox.width, 0);

    VaultDocument doc("d", "v", "f.pdf", "/f.pdf", "abc", 3, false, true, "FTS5 TOC", "EXP", -5);
    // The estimate of -5 passed in is raised to 1, yet the 0 put into the JSON below is kept.
    EXPECT_EQ(doc.totalTokensEst, 1);
    json dj = doc;
    dj["totalTokensEst"] = 0;
    EXPECT_EQ(dj.get<VaultDocument>().totalTokensEst, 0);

    // The date carries a quarter second, so the comparison after the round trip fails if the
    // fraction is lost.
    VaultMount mount{"v1", "Name", "/root", std::nullopt, 2, 3, "FTS5 TOC", true,
                     dateFromSecondsSince1970(1'700'000'000.25)};
    json mj = mount;
    EXPECT_FALSE(mj.contains("bookmarkBase64"));
    EXPECT_EQ(mj.get<VaultMount>(), mount);
    // An explicit null reads the same as a missing bookmark.
    mj["bookmarkBase64"] = nullptr;
    EXPECT_FALSE(mj.get<VaultMount>().bookmarkBase64);

    auto hit = hitWith("full", "snip", 3, 9);
    hit.highlightRanges = {{1, 2}, {5, 3}};
    EXPECT_EQ(json(hit).get<CitationHit>(), hit);
}

TEST(CodedForms, MissingOrWrongKindFailsToDecode)
{
    VaultMount mount{"v1", "Name", "/root", std::string("Ym9vaw=="), 2, 3, "FTS5 TOC", true, {}};
    const json good = mount;
    // Each case spoils one thing in a copy of a valid object, so a failure points to a single
    // rule. The largest unsigned 64-bit number does not fit a signed count and must be refused
    // rather than wrap to -1.
    struct Case {
        const char* what;
        json value;
    } cases[] = {
        {"no id", [&] { json j = good; j.erase("id"); return j; }()},
        {"flag as number", [&] { json j = good; j["isReachable"] = 1; return j; }()},
        {"count as text", [&] { json j = good; j["documentCount"] = "2"; return j; }()},
        {"count as boolean", [&] { json j = good; j["pageCount"] = true; return j; }()},
        {"bookmark as number", [&] { json j = good; j["bookmarkBase64"] = 5; return j; }()},
        {"count beyond 64 bits", [&] { json j = good; j["documentCount"] = 18446744073709551615u; return j; }()},
        {"not an object", json::array()},
    };
    // The records' own error type is required; an exception of nlohmann's own kind getting through
    // would fail the test.
    for (const auto& c : cases) EXPECT_THROW(c.value.get<VaultMount>(), JsonDecodingError) << c.what;

    // The first box lacks pageHeight and the second has x as text; neither is filled in or
    // converted.
    EXPECT_THROW(json::parse(R"({"x":1,"y":2,"width":3,"height":4,"pageWidth":5})").get<NormalizedBBox>(),
                 JsonDecodingError);
    EXPECT_THROW(json::parse(R"({"x":"1","y":2,"width":3,"height":4,"pageWidth":5,"pageHeight":6})")
                     .get<NormalizedBBox>(),
                 JsonDecodingError);
}
