#include "platform/UnicodeText.h"

#include <gtest/gtest.h>

using namespace quillstone;

TEST(UnicodeText, WhiteSpaceTrimAndCollapse)
{
    EXPECT_TRUE(UnicodeText::isWhitespace(U'\u00A0'));
    EXPECT_TRUE(UnicodeText::isWhitespace(U'\u2028'));
    EXPECT_TRUE(UnicodeText::isWhitespace(U'\n'));
    EXPECT_FALSE(UnicodeText::isWhitespace(U'a'));
    EXPECT_FALSE(UnicodeText::isWhitespace(U'\u200B')); // zero-width space is not white space

    EXPECT_EQ(UnicodeText::trim(" \t\n\u00A0 hola  mundo \r\n"), "hola  mundo");
    EXPECT_EQ(UnicodeText::trim(" \n "), "");
    EXPECT_EQ(UnicodeText::collapseWhitespace("a \t\n b\u3000\u3000c "), "a b c ");
    EXPECT_EQ(UnicodeText::wordRunCount("  uno  dos\ntres "), 3);
    EXPECT_EQ(UnicodeText::wordRunCount(""), 0);
    EXPECT_EQ(UnicodeText::wordRunCount("a \u0301 b\r\nc\u0301"), 3); // marks go with the character before them
}

TEST(UnicodeText, CaseFoldingAndNormalisation)
{
    EXPECT_EQ(UnicodeText::lowercased("ÁRBOL İ"), "árbol i̇");
    EXPECT_EQ(UnicodeText::uppercased("cláusula straße"), "CLÁUSULA STRASSE");
    // Protocol words: only A-Z move, so "İ" and "Á" stay as they are.
    EXPECT_EQ(UnicodeText::asciiLowercased("Content-Length: ÁRBOL.PDF İ"), "content-length: Árbol.pdf İ");
    EXPECT_EQ(UnicodeText::foldedForSearch("Cláusula ÑANDÚ"), "clausula nandu");
    EXPECT_EQ(UnicodeText::foldedForSearch("Cla\u0301usula"), "clausula");
    EXPECT_EQ(UnicodeText::nfc("Cla\u0301usula"), "Cl\u00E1usula");
}

TEST(UnicodeText, GraphemesAndOffsets)
{
    const std::string text = "e\u0301😀a"; // é as two scalars, an astral emoji, a
    EXPECT_EQ(UnicodeText::graphemeCount(text), 3);
    EXPECT_EQ(UnicodeText::graphemeCount(""), 0);
    EXPECT_EQ(UnicodeText::prefixGraphemes(text, 1), "e\u0301");
    EXPECT_EQ(UnicodeText::prefixGraphemes(text, 0), "");
    EXPECT_EQ(UnicodeText::prefixGraphemes(text, 10), text);
    EXPECT_EQ(UnicodeText::utf16Length(text), 5);

    // e(1 byte,1 unit) U+0301(2,1) emoji(4,2) a(1,1)
    struct Case {
        std::int64_t utf16;
        std::size_t utf8;
    } cases[] = {{0, 0}, {1, 1}, {2, 3}, {4, 7}, {5, 8}, {99, 8}};
    for (const auto& c : cases) {
        EXPECT_EQ(UnicodeText::utf8OffsetForUtf16(text, c.utf16), c.utf8) << c.utf16;
        if (c.utf16 <= 5) {
            EXPECT_EQ(UnicodeText::utf16OffsetForUtf8(text, c.utf8), c.utf16) << c.utf8;
        }
    }
    EXPECT_EQ(UnicodeText::utf8OffsetForUtf16(text, 3), 7u); // inside the surrogate pair: end of the emoji
    EXPECT_EQ(UnicodeText::fromUnicode(UnicodeText::toUnicode(text)), text);
    EXPECT_EQ(UnicodeText::utf16Length("a\xFF" "b"), 3); // ill-formed byte reads as one U+FFFD
}
