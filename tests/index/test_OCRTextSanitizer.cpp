#include "index/OCRTextSanitizer.h"

#include "platform/UnicodeText.h"

#include <gtest/gtest.h>
#include <unicode/regex.h>

#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>

using quillstone::OCRTextSanitizer::clean;

TEST(OCRTextSanitizer, CleanNormalisesExtractedText)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"a\r\nb", "a\nb"},
        {std::string("a\x01\x08\x0b\x0c\x1f", 6) + "b\tc\rd", "ab c\rd"},
        {"indemni-\n  zación", "indemnización"},
        {"ñan-  \n\tdú", "ñandú"},
        {"ABC-\nDEF", "ABC-\nDEF"},   // upper case: the hyphen stays
        {"12-\nabc", "12-\nabc"},     // digit before the hyphen
        {"abc-\nDef", "abc-\nDef"},   // upper case after the line break
        {"uno\n\n\n dos", "uno\n dos"},
        {"a \t  b\t\tc", "a b c"},
        {"  \n texto \n ", "texto"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clean(c.in), c.out) << c.in;
}

namespace {

// The clean-up written as the four regular expressions it implements, run
// by ICU: the hand-written passes must give the same text for any input.
std::string cleanByRegex(std::string_view text)
{
    const auto apply = [](const icu::UnicodeString& input, const char* pattern, const char* replacement) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parseError, status));
        std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
        icu::UnicodeString out = matcher->replaceAll(icu::UnicodeString::fromUTF8(replacement), status);
        EXPECT_TRUE(U_SUCCESS(status)) << pattern;
        return out;
    };
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) { // one pass: "\r\r\n" keeps its first CR
        if (text.compare(i, 2, "\r\n") == 0) {
            plain += '\n';
            ++i;
        } else {
            plain += text[i];
        }
    }
    icu::UnicodeString u = quillstone::UnicodeText::toUnicode(plain);
    u = apply(u, "[\\x{0000}-\\x{0008}\\x{000B}\\x{000C}\\x{000E}-\\x{001F}]", "");
    u = apply(u, "(\\p{Ll})-\\s*\\n\\s*(\\p{Ll})", "$1$2");
    u = apply(u, "\\n{2,}", "\n");
    u = apply(u, "[ \\t]+", " ");
    return quillstone::UnicodeText::trim(quillstone::UnicodeText::fromUnicode(u));
}

} // namespace

TEST(OCRTextSanitizer, CleanAgreesWithTheRegularExpressions)
{
    // Inputs where a hand-written scanner is easy to get wrong.
    const std::string tricky[] = {
        "a-\nb-\nc",                          // a match's second letter cannot start the next
        "a-\nb-\nc-\nd",
        "a--\nb",                             // two hyphens
        "a-\n\n\nb",                          // several line feeds inside the gap
        "a- \t\r \nb",                        // lone CR and tabs in the gap
        "a-\r\nb",                            // CRLF becomes LF first
        "a-\x0b\nb",                          // a control removed before joining
        "a-\n\x01b",
        "a- b",                               // no line feed: no join
        "a-\n",                               // nothing after the gap
        "-\nb",                               // nothing before the hyphen
        "é-\nñ",                              // two-byte letters
        "ß-\nσ",
        "\xf0\x9d\x90\x9a-\n\xf0\x9d\x90\x9b", // mathematical small a and b (outside the BMP)
        "x-\xc2\xa0\n\xe2\x80\x83y",          // no-break space and em space in the gap
        "x-\xe2\x80\xa8\ny",                  // line separator
        "x-\xc2\x85\ny",                      // next line (C1)
        "x-\xe2\x80\x8b\ny",                  // zero-width space is not white space
        "x-\n\xe3\x80\x80y",                  // ideographic space
        "Á-\nb",                              // upper case first
        "a-\nB",
        "a-\n1",
        "ǅ-\nb",                              // title case is not lower case
        "ª-\nb",                              // feminine ordinal: Lo, not Ll
        std::string("a\0b-\n\0c", 8),         // NUL removed, then joined
        "\xff\xfe a-\nb \xc3",                // ill-formed bytes
        "a-\n\xc3\x28",                       // ill-formed after the gap
        "\n\n\t \t\n \n\n",
        " \t\ta\t \tb\n\n\nc  ",
        "\r\r\n\n\r",
    };
    for (const std::string& input : tricky) {
        EXPECT_EQ(clean(input), cleanByRegex(input)) << testing::PrintToString(input);
    }

    // Random strings from the same pieces.
    const std::string pieces[] = {"a", "z", "é", "Ñ", "-", "\n", "\r", "\r\n", " ", "\t", "\x01", "\x0c",
                                  "\xc2\xa0", "\xe2\x80\xa8", "\xc2\x85", "1", "ß", "\xff", "X"};
    std::mt19937 random(20261218);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 24);
    for (int round = 0; round < 3000; ++round) {
        std::string input;
        for (int n = length(random); n > 0; --n) input += pieces[pick(random)];
        ASSERT_EQ(clean(input), cleanByRegex(input)) << testing::PrintToString(input);
    }
}
