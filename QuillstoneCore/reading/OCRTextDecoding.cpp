/*
 * Turns the recogniser's score matrix into text and decides which of its classes may take part.
 * legalTextClasses decodes each dictionary entry to code points and marks those made up wholly of
 * accepted characters; ctcGreedyDecode takes that mask, picks the best class per step and joins
 * the results. Both rely on one class order: blank at 0, dictionary entry i at i + 1, space after
 * the last entry.
 */
#include "reading/OCRTextDecoding.h"

#include "platform/UnicodeText.h"

#include <algorithm>
#include <optional>

namespace quillstone::OCRTextDecoding {

namespace {

// UTF-8 to code points; none for malformed text.
std::optional<std::u32string> codePoints(const std::string& s)
{
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        // Turns away an invalid lead byte, and a sequence cut off by the end of the string before
        // its missing bytes are read.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) return std::nullopt;
        // The mask keeps the lead byte's payload bits. For é, bytes C3 A9, C3 leaves 3, and 3
        // shifted by 6 with 0x29 added gives 0xE9.
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto n = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((n >> 6) != 2) return std::nullopt;
            c = (c << 6) | (n & 0x3F);
        }
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

} // namespace

bool isLegalTextCharacter(char32_t c)
{
    if (c >= 0x20 && c <= 0x7E) {
        // Backquote, caret, bar and tilde: hardly ever in legal prose, and
        // the recogniser's favourite stand-ins for l, I and stray marks.
        return c != U'`' && c != U'^' && c != U'|' && c != U'~';
    }
    if (c >= 0xC0 && c <= 0xFF) return c != 0xD7 && c != 0xF7; // Latin letters, not × and ÷
    switch (c) {
    case U'§': case U'º': case U'ª': case U'€': case U'°': case U'«': case U'»': case U'¡': case U'¿':
    case U'·': case U'©': case U'®': case U'\u2018': case U'\u2019': case U'\u201C': case U'\u201D':
    case U'\u2013': case U'\u2014': case U'\u2026': case U'\u2022':
        return true;
    default:
        return false;
    }
}

std::vector<std::uint8_t> legalTextClasses(const std::vector<std::string>& dictionary)
{
    std::vector<std::uint8_t> allowed(dictionary.size() + 2, 0);
    allowed.front() = 1; // blank
    allowed.back() = 1;  // space
    for (std::size_t i = 0; i < dictionary.size(); ++i) {
        const auto points = codePoints(dictionary[i]);
        // all_of is true for an empty range, so an empty entry has to be ruled out separately.
        allowed[i + 1] = points && !points->empty() &&
                         std::all_of(points->begin(), points->end(), isLegalTextCharacter) ? 1 : 0;
    }
    return allowed;
}

std::string ctcGreedyDecode(const float* scores, std::int64_t steps, std::int64_t classes,
                            const std::vector<std::string>& dictionary, const std::vector<std::uint8_t>* allowed)
{
    std::string text;
    if (scores == nullptr || steps < 1 || classes < 1) return text;
    const auto size = static_cast<std::int64_t>(dictionary.size());
    const auto allowedCount = allowed ? static_cast<std::int64_t>(allowed->size()) : classes;
    // A mask shorter than the class count limits the search instead of being read past its end;
    // rows still lie a full classes apart.
    const std::int64_t considered = std::min(classes, allowedCount);
    std::int64_t previous = -1;
    for (std::int64_t t = 0; t < steps; ++t) {
        const float* row = scores + t * classes;
        std::int64_t best = 0;
        for (std::int64_t c = 1; c < considered; ++c) {
            if (allowed && !(*allowed)[static_cast<std::size_t>(c)]) continue;
            // Strictly greater, so a tie goes to the lower class and the blank wins over its
            // equals.
            if (row[c] > row[best]) best = c;
        }
        if (best != 0 && best != previous) {
            if (best <= size) {
                text += dictionary[static_cast<std::size_t>(best - 1)];
            } else if (best == size + 1) {
                text += ' ';
            }
        }
        // Blanks are remembered too, which lets a letter double: the steps l, l, blank, l give
        // "ll", while l, l, l give "l".
        previous = best;
    }
    return UnicodeText::trim(text);
}

} // namespace quillstone::OCRTextDecoding
