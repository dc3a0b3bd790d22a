/*
 * Answers questions about UTF-8 text: white space, case, search folding, user-perceived
 * characters, and offsets in bytes or UTF-16 units. Work that needs ICU's algorithms goes through
 * toUnicode into a UTF-16 string, and fromUnicode brings resulting text back; the trimming and
 * offset helpers instead walk the bytes with forEachCodePoint. Search folds the text once into
 * units that remember their source code point, so a hit in the folded text can be reported in the
 * original's coordinates. No state is kept between calls, and where ICU reports a failure the
 * caller gets a plainer result instead of an error.
 */
#include "platform/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>

namespace quillstone::UnicodeText {

namespace {

// `text` without its non-spacing marks.
icu::UnicodeString withoutNonSpacingMarks(const icu::UnicodeString& text)
{
    // Only the category Mn goes; spacing and enclosing marks stay. A precomposed letter such as
    // U+00E9 is one letter here, so callers decompose first.
    icu::UnicodeString kept;
    for (std::int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
        i += U16_LENGTH(c);
    }
    return kept;
}

// An iterator over the grapheme clusters of `text`, or null when ICU cannot supply one; each
// caller has its own fallback. The iterator keeps a reference to `text`, so the string must
// outlive it and stay unchanged meanwhile.
std::unique_ptr<icu::BreakIterator> graphemeIterator(const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return nullptr;
    it->setText(text);
    return it;
}

} // namespace

bool isWhitespace(char32_t c)
{
    // ASCII answered here: this runs on every character of every page.
    if (c < 0x80)
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string trim(std::string_view text)
{
    // first == text.size() means no visible character yet, since a real start is always smaller.
    // For " ab " first becomes 1 and last 3, which gives substr(1, 2).
    std::size_t first = text.size();
    std::size_t last = 0;
    forEachCodePoint(text, [&](char32_t c, std::size_t start, std::size_t end) {
        if (!isWhitespace(c)) {
            if (first == text.size()) first = start;
            last = end;
        }
        return true;
    });
    if (first == text.size()) return {};
    return std::string(text.substr(first, last - first));
}

std::string collapseWhitespace(std::string_view text)
{
    std::string out;
    // The result is never longer than the input, as a run of at least one byte becomes one space.
    out.reserve(text.size());
    bool inRun = false;
    forEachCodePoint(text, [&](char32_t c, std::size_t start, std::size_t end) {
        if (isWhitespace(c)) {
            if (!inRun) out += ' ';
            inRun = true;
        } else {
            inRun = false;
            // The source bytes are copied rather than `c` encoded again, so ill-formed bytes pass
            // through unchanged.
            out.append(text.substr(start, end - start));
        }
        return true;
    });
    return out;
}

std::int64_t wordRunCount(std::string_view text)
{
    if (text.empty()) return 0;
    const icu::UnicodeString u = toUnicode(text);
    auto it = graphemeIterator(u);
    std::int64_t runs = 0;
    bool inWord = false;
    // A character is white space when its first code point is: a combining
    // mark after a space belongs to that space, not to a new word.
    for (std::int32_t start = 0; start < u.length();) {
        // Without an iterator each code point counts as a character, so a mark after a space then
        // starts a word.
        const std::int32_t end = it ? it->following(start) : u.moveIndex32(start, 1);
        if (isWhitespace(static_cast<char32_t>(u.char32At(start)))) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++runs;
        }
        // Stops when there is no further boundary, so the loop cannot stay in place.
        if (end == icu::BreakIterator::DONE || end <= start) break;
        start = end;
    }
    return runs;
}

std::string lowercased(std::string_view text)
{
    icu::UnicodeString u = toUnicode(text);
    // The root locale keeps the result independent of the machine's language: "I" becomes "i" even
    // under a Turkish locale.
    u.toLower(icu::Locale::getRoot());
    return fromUnicode(u);
}

std::string asciiLowercased(std::string_view text)
{
    std::string out(text);
    // Going byte by byte is sound in UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above and cannot be mistaken for A-Z.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string uppercased(std::string_view text)
{
    icu::UnicodeString u = toUnicode(text);
    // The length may change: U+00DF becomes "SS", so offsets into the input do not carry over.
    u.toUpper(icu::Locale::getRoot());
    return fromUnicode(u);
}

std::string foldedForSearch(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    // ICU calls do nothing once `status` holds a failure, so the one check below covers both
    // getters.
    const icu::Normalizer2* nfcNorm = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    // Decomposing first parts letters from their marks: U+00C9 becomes "E" and U+0301, the mark is
    // dropped, and case folding leaves "e".
    icu::UnicodeString decomposed = nfd->normalize(toUnicode(text), status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString stripped = withoutNonSpacingMarks(decomposed);
    stripped.foldCase();
    // Puts back together what NFD split without it being a mark, such as Hangul syllables.
    icu::UnicodeString composed = nfcNorm->normalize(stripped, status);
    if (U_FAILURE(status)) return fromUnicode(stripped);
    return fromUnicode(composed);
}

namespace {

// The search folding of one code point: NFD without non-spacing marks, case folded.
icu::UnicodeString foldCodePoint(UChar32 c, const icu::Normalizer2* nfd)
{
    // ASCII has no decomposition, so the normalizer is skipped; 32 is the distance from "A" to
    // "a".
    if (c < 0x80) return icu::UnicodeString(static_cast<UChar32>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString decomposed = nfd->normalize(icu::UnicodeString(c), status);
    // If decomposing fails, the code point is still case folded, but a precomposed letter keeps
    // its accent.
    if (U_FAILURE(status)) decomposed = icu::UnicodeString(c);
    icu::UnicodeString kept = withoutNonSpacingMarks(decomposed);
    kept.foldCase();
    return kept;
}

} // namespace

icu::UnicodeString foldedCodePoint(char32_t c)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || !nfd) {
        icu::UnicodeString kept(static_cast<UChar32>(c));
        kept.foldCase();
        return kept;
    }
    return foldCodePoint(static_cast<UChar32>(c), nfd);
}

namespace {

// Folded text with, for each of its units, the UTF-16 range of the source
// code point it came from.
struct FoldedText {
    // The three members run in parallel: unit k of `text` came from source units [sourceStart[k],
    // sourceEnd[k]). U+00DF at index 3 folds to "ss", and both units carry the range 3 to 4.
    icu::UnicodeString text;
    std::vector<std::int32_t> sourceStart;
    std::vector<std::int32_t> sourceEnd;
};

// Folds one code point at a time, because folding the whole string at once would lose track of
// where each unit came from. The result is not recomposed, so text and needle must both pass
// through here to be comparable.
FoldedText foldWithSources(const icu::UnicodeString& source, const icu::Normalizer2* nfd)
{
    FoldedText folded;
    for (std::int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        const std::int32_t next = i + U16_LENGTH(c);
        if (c < 0x80) { // plain ASCII folds to itself, lower-cased
            folded.text.append(static_cast<UChar>(c >= 'A' && c <= 'Z' ? c + 32 : c));
            folded.sourceStart.push_back(i);
            folded.sourceEnd.push_back(next);
            i = next;
            continue;
        }
        const icu::UnicodeString piece = foldCodePoint(c, nfd);
        // A lone mark folds to an empty piece and adds no unit, which leaves a gap in the source
        // ranges; appendOccurrences closes it after a hit.
        for (std::int32_t k = 0; k < piece.length(); ++k) {
            folded.text.append(piece.charAt(k));
            folded.sourceStart.push_back(i);
            folded.sourceEnd.push_back(next);
        }
        i = next;
    }
    return folded;
}

void appendOccurrences(const icu::UnicodeString& source, const FoldedText& hay, const FoldedText& pattern,
                       const icu::Normalizer2* nfd, std::vector<std::pair<std::int64_t, std::int64_t>>& found);

} // namespace

std::vector<std::pair<std::int64_t, std::int64_t>> foldedOccurrencesUtf16(std::string_view text,
                                                                          std::string_view needle)
{
    return foldedOccurrencesUtf16(text, std::vector<std::string>{std::string(needle)});
}

std::vector<std::pair<std::int64_t, std::int64_t>> foldedOccurrencesUtf16(std::string_view text,
                                                                          const std::vector<std::string>& needles)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> found;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    // Without the normalizer nothing can be compared, so the result is empty.
    if (U_FAILURE(status) || !nfd) return found;
    const icu::UnicodeString source = toUnicode(text);
    const FoldedText hay = foldWithSources(source, nfd);
    // The text's folding is shared by all needles; the hits are grouped by needle, not sorted by
    // location across them.
    for (const auto& needle : needles) appendOccurrences(source, hay, foldWithSources(toUnicode(needle), nfd), nfd, found);
    return found;
}

namespace {

void appendOccurrences(const icu::UnicodeString& source, const FoldedText& hay, const FoldedText& pattern,
                       const icu::Normalizer2* nfd, std::vector<std::pair<std::int64_t, std::int64_t>>& found)
{
    const std::int32_t n = pattern.text.length();
    // The steps below rely on n >= 1, for instance when reading the last matched unit at at + n -
    // 1.
    if (n == 0) return;
    // Neighbouring units with the same source start come from one code point, so a hit may begin
    // or end only where that value changes. This keeps "s" from matching half of U+00DF, and the
    // syllable U+AC00 from matching inside U+AC01, whose decomposition begins with the same two
    // letters.
    const auto startsCharacter = [&](std::int32_t k) {
        return k == 0 || hay.sourceStart[k] != hay.sourceStart[k - 1];
    };
    const auto endsCharacter = [&](std::int32_t k) { // k is one past the last unit
        return k == hay.text.length() || hay.sourceStart[k] != hay.sourceStart[k - 1];
    };
    std::int32_t from = 0;
    while (from + n <= hay.text.length()) {
        const std::int32_t at = hay.text.indexOf(pattern.text, from);
        if (at < 0) break;
        if (!startsCharacter(at) || !endsCharacter(at + n)) {
            // Moves on by one unit, not n, because a valid hit may overlap the rejected one. Text
            // "s" followed by U+00DF folds to "sss"; needle "ss" is rejected at 0, where it would
            // end inside U+00DF, and accepted at 1, giving (1, 1).
            from = at + 1;
            continue;
        }
        const std::int32_t location = hay.sourceStart[at];
        // For "cafe", U+0301, "s" and the needle "cafe", the last matched unit ends at 4; the loop
        // takes in the mark and stops at "s", giving (0, 5).
        std::int32_t end = hay.sourceEnd[at + n - 1];
        // Marks after the last letter fold away; they belong to the occurrence.
        while (end < source.length()) {
            const UChar32 c = source.char32At(end);
            if (!foldCodePoint(c, nfd).isEmpty()) break;
            end += U16_LENGTH(c);
        }
        found.emplace_back(location, end - location);
        // Hits of one needle do not overlap: "aa" is found once in "aaa".
        from = at + n;
    }
}

} // namespace

std::string nfc(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* norm = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString composed = norm->normalize(toUnicode(text), status);
    if (U_FAILURE(status)) return std::string(text);
    return fromUnicode(composed);
}

std::int64_t graphemeCount(std::string_view text)
{
    if (text.empty()) return 0;
    const icu::UnicodeString u = toUnicode(text);
    auto it = graphemeIterator(u);
    // Falls back to code points, which counts a letter and its combining mark as two.
    if (!it) return u.countChar32();
    std::int64_t count = 0;
    // The iterator starts at 0, so each boundary that next() returns closes one character: "e",
    // U+0301, "x" has boundaries 2 and 3, hence two.
    for (std::int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++count;
    return count;
}

std::string prefixGraphemes(std::string_view text, std::int64_t count)
{
    if (count <= 0 || text.empty()) return {};
    const icu::UnicodeString u = toUnicode(text);
    auto it = graphemeIterator(u);
    // Without boundaries the whole text is returned, so the limit is not applied.
    if (!it) return std::string(text);
    std::int32_t end = 0;
    for (std::int64_t taken = 0; taken < count; ++taken) {
        const std::int32_t p = it->next();
        if (p == icu::BreakIterator::DONE) break;
        // `end` keeps the last real boundary, so a text with fewer than `count` characters comes
        // back whole.
        end = p;
    }
    return fromUnicode(icu::UnicodeString(u, 0, end));
}

std::int64_t utf16Length(std::string_view text)
{
    std::int64_t units = 0;
    forEachCodePoint(text, [&](char32_t c, std::size_t, std::size_t) {
        // Code points above U+FFFF take a surrogate pair in UTF-16.
        units += c > 0xFFFF ? 2 : 1;
        return true;
    });
    return units;
}

std::size_t utf8OffsetForUtf16(std::string_view text, std::int64_t utf16Offset)
{
    if (utf16Offset <= 0) return 0;
    std::int64_t units = 0;
    // Stands when the walk ends before reaching the offset, which clamps it to the text's end.
    std::size_t result = text.size();
    forEachCodePoint(text, [&](char32_t c, std::size_t start, std::size_t end) {
        if (units >= utf16Offset) {
            result = start;
            return false;
        }
        units += c > 0xFFFF ? 2 : 1;
        // In "a", U+1F600, "b" offset 2 falls inside the pair: the units go from 1 to 3, and the
        // result is byte 5, just after the emoji.
        if (units >= utf16Offset) {
            result = end;
            return false;
        }
        return true;
    });
    return result;
}

std::int64_t utf16OffsetForUtf8(std::string_view text, std::size_t utf8Offset)
{
    std::int64_t units = 0;
    forEachCodePoint(text, [&](char32_t c, std::size_t start, std::size_t) {
        // A character that starts before the offset counts in full: in "a", U+1F600, "b" byte 3
        // lies inside the emoji and gives 3.
        if (start >= utf8Offset) return false;
        units += c > 0xFFFF ? 2 : 1;
        return true;
    });
    return units;
}

icu::UnicodeString toUnicode(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string fromUnicode(const icu::UnicodeString& text)
{
    // toUTF8String appends to its argument, so `out` has to start empty.
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace quillstone::UnicodeText
