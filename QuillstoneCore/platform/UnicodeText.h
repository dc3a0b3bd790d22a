#pragma once

#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillstone::UnicodeText {

// The one text module of the core, over ICU. Texts are UTF-8; ill-formed
// input is read as U+FFFD. Offsets named "utf16" count UTF-16 code units,
// "utf8" count bytes; a grapheme is a user-perceived character (extended
// grapheme cluster).

// Calls `visit(codePoint, startByte, endByte)` for each code point of a UTF-8
// text, ill-formed bytes as U+FFFD, until `visit` returns false.
template <typename Visit>
void forEachCodePoint(std::string_view text, Visit visit)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) c = 0xFFFD;
        if (!visit(static_cast<char32_t>(c), static_cast<std::size_t>(start), static_cast<std::size_t>(i))) return;
    }
}

// THE white-space definition: the Unicode White_Space property (spaces, tabs,
// line breaks, U+0085, U+00A0, U+2028 ...).
bool isWhitespace(char32_t c);
// `text` without white space at either end.
std::string trim(std::string_view text);
// Every run of white space replaced by one space " " (ends not trimmed).
std::string collapseWhitespace(std::string_view text);
// Number of maximal runs of user-perceived characters that are not white
// space; a character is white space when its first code point is.
std::int64_t wordRunCount(std::string_view text);
// Full Unicode lower-casing with the root locale.
std::string lowercased(std::string_view text);
// Only A-Z lower-cased, every other byte kept: for protocol words (header
// names, hosts, schemes, hex digests, file extensions) that must not
// follow Unicode case rules.
std::string asciiLowercased(std::string_view text);
// Full Unicode upper-casing with the root locale.
std::string uppercased(std::string_view text);
// Case and diacritic folding for search: NFD, non-spacing marks removed, case folded, NFC.
std::string foldedForSearch(std::string_view text);
// The folding of foldedForSearch for one code point, before composition:
// NFD without non-spacing marks, case folded (empty for a lone mark).
icu::UnicodeString foldedCodePoint(char32_t c);
// Every occurrence of `needle` in `text` under the folding of
// foldedForSearch (case and diacritics ignored), left to right, each search
// resuming after the previous occurrence, as (location, length) pairs in
// UTF-16 code units of `text`. An occurrence covers whole characters: the
// marks that follow its last letter are part of it. An empty needle (or one
// that folds to nothing) has no occurrences.
std::vector<std::pair<std::int64_t, std::int64_t>> foldedOccurrencesUtf16(std::string_view text,
                                                                          std::string_view needle);
// The same for several needles over one folding of `text`: the occurrences of
// the first needle, then those of the second, and so on.
std::vector<std::pair<std::int64_t, std::int64_t>> foldedOccurrencesUtf16(std::string_view text,
                                                                          const std::vector<std::string>& needles);
// Canonical composition (NFC).
std::string nfc(std::string_view text);
// Number of user-perceived characters.
std::int64_t graphemeCount(std::string_view text);
// The first `count` user-perceived characters (all of them when fewer; none when count <= 0).
std::string prefixGraphemes(std::string_view text, std::int64_t count);
// Length in UTF-16 code units.
std::int64_t utf16Length(std::string_view text);
// Byte offset in `text` of the given UTF-16 offset (clamped to the text; an
// offset inside a surrogate pair moves to the end of that character).
std::size_t utf8OffsetForUtf16(std::string_view text, std::int64_t utf16Offset);
// UTF-16 offset of the given byte offset (clamped; inside a character counts from its end).
std::int64_t utf16OffsetForUtf8(std::string_view text, std::size_t utf8Offset);
// UTF-8 to ICU's UTF-16 string and back.
icu::UnicodeString toUnicode(std::string_view text);
std::string fromUnicode(const icu::UnicodeString& text);

} // namespace quillstone::UnicodeText
