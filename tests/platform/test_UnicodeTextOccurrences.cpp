#include "platform/UnicodeText.h"

#include <gtest/gtest.h>

using namespace quillstone;

TEST(UnicodeTextOccurrences, FoldedMatchesInUtf16UnitsOfTheOriginal)
{
    using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
    struct Case { std::string text; std::string needle; Ranges expected; };
    const Case cases[] = {
        {"CLÁUSULA cláusula clausula", "cláusula", {{0, 8}, {9, 8}, {18, 8}}},
        {"la cla\xCC\x81usula", "CLAUSULA", {{3, 9}}},           // decomposed accent inside
        {"renta\xCC\x81 fija", "renta", {{0, 6}}},                // trailing mark belongs to the match
        {"\xF0\x9F\x93\x9C renta", "RENTA", {{3, 5}}},            // two units before it
        {"Straße strasse", "STRASSE", {{0, 6}, {7, 7}}},
        {"ß", "s", {}},                                          // half a character is no match
        {"\xEF\xAC\x81n", "fin", {{0, 2}}},                      // the fi ligature folds to two letters
        {"aaaa", "aa", {{0, 2}, {2, 2}}},                        // each search resumes after the last
        {"", "x", {}},
        {"texto", "", {}},
        {"texto", "\xCC\x81", {}},                               // a needle that folds to nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnicodeText::foldedOccurrencesUtf16(c.text, c.needle), c.expected) << c.text << " / " << c.needle;
}
