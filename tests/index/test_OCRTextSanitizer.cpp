#include "index/OCRTextSanitizer.h"

#include <gtest/gtest.h>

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
