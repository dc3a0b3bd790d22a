#include "index/SearchSnippet.h"

#include "index/OCRTextSanitizer.h"
#include "platform/UnicodeText.h"

#include <unicode/regex.h>
#include <unicode/utf16.h>

#include <memory>

namespace quillstone::SearchSnippet {
namespace {

// Start and end markers that FTS5 places around each matched token.
constexpr UChar32 markOpen = 0x0001;
constexpr UChar32 markClose = 0x0002;

const icu::RegexPattern* badgePattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(
                "(CL\xC3\x81USULA|CLAUSULA|NUMERAL|ART\xC3\x8D" "CULO|ARTICULO|CLAUSE|SECTION)\\s+([0-9]+(?:\\.[0-9]+)?)"),
            0, status));
        return U_SUCCESS(status) ? std::move(compiled) : nullptr;
    }();
    return pattern.get();
}

// The clean-up of OCRTextSanitizer::stripRawSnippetMarkers (U+0001, U+0002,
// "[[" and "]]" removed, white-space runs as one space, ends trimmed), done
// unit by unit so that highlight ranges can follow the text.
struct CleanedText {
    icu::UnicodeString text;
    std::vector<std::int32_t> removedBefore; // removed units before each input offset (size = input length + 1)
};

CleanedText cleanWithOffsets(const icu::UnicodeString& input)
{
    struct Unit {
        char16_t c;
        std::int32_t source;
    };
    std::vector<Unit> units;
    units.reserve(static_cast<std::size_t>(input.length()));
    for (std::int32_t i = 0; i < input.length(); ++i) {
        const char16_t c = input.charAt(i);
        if (c != markOpen && c != markClose) units.push_back({c, i});
    }
    const auto removePair = [&units](char16_t c) {
        std::vector<Unit> kept;
        kept.reserve(units.size());
        for (std::size_t i = 0; i < units.size(); ++i) {
            if (i + 1 < units.size() && units[i].c == c && units[i + 1].c == c) {
                ++i;
                continue;
            }
            kept.push_back(units[i]);
        }
        units.swap(kept);
    };
    removePair(u'[');
    removePair(u']');

    // White space is never outside the BMP, so unit-wise tests suffice.
    std::vector<Unit> collapsed;
    collapsed.reserve(units.size());
    bool inRun = false;
    for (const Unit& u : units) {
        if (UnicodeText::isWhitespace(u.c)) {
            if (!inRun) collapsed.push_back({u' ', u.source});
            inRun = true;
        } else {
            collapsed.push_back(u);
            inRun = false;
        }
    }
    std::size_t first = 0;
    std::size_t last = collapsed.size();
    while (first < last && collapsed[first].c == u' ') ++first;
    while (last > first && collapsed[last - 1].c == u' ') --last;

    CleanedText cleaned;
    std::vector<bool> kept(static_cast<std::size_t>(input.length()), false);
    for (std::size_t i = first; i < last; ++i) {
        cleaned.text.append(static_cast<UChar>(collapsed[i].c));
        kept[static_cast<std::size_t>(collapsed[i].source)] = true;
    }
    cleaned.removedBefore.assign(kept.size() + 1, 0);
    for (std::size_t i = 0; i < kept.size(); ++i)
        cleaned.removedBefore[i + 1] = cleaned.removedBefore[i] + (kept[i] ? 0 : 1);
    return cleaned;
}

} // namespace

std::string clauseBadge(const std::string& clauseTitle, std::int64_t page)
{
    if (const icu::RegexPattern* pattern = badgePattern()) {
        const icu::UnicodeString upper = UnicodeText::toUnicode(UnicodeText::uppercased(clauseTitle));
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(upper, status));
        if (U_SUCCESS(status) && matcher && matcher->find(status) && U_SUCCESS(status)) {
            const icu::UnicodeString badge = matcher->group(status);
            if (U_SUCCESS(status)) return UnicodeText::fromUnicode(badge);
        }
    }
    return "NODO \xC2\xB7 P\xC3\x81G. " + std::to_string(page);
}

std::pair<std::string, std::vector<TextHighlightRange>> buildSnippet(
    const std::string& raw, const std::string& fallback, const std::string& clauseTitle,
    const std::vector<std::string>& tokens)
{
    const icu::UnicodeString work = UnicodeText::toUnicode(raw.empty() ? fallback : raw);

    // Markers become ranges over the text without them.
    icu::UnicodeString marked;
    std::vector<std::pair<std::int32_t, std::int32_t>> spans; // [start, end) in `marked`
    std::int32_t open = -1; // start of the open range, -1 when none is open
    for (std::int32_t i = 0; i < work.length();) {
        const UChar32 c = work.char32At(i);
        i += U16_LENGTH(c);
        if (c == markOpen) {
            open = marked.length();
        } else if (c == markClose) {
            if (open >= 0) {
                if (marked.length() > open) spans.emplace_back(open, marked.length());
                open = -1;
            }
        } else {
            marked.append(c);
        }
    }

    std::string snippet = OCRTextSanitizer::stripRawSnippetMarkers(UnicodeText::fromUnicode(marked));
    const CleanedText cleaned = cleanWithOffsets(marked);
    std::vector<TextHighlightRange> ranges;
    // The offsets describe the shown text only when both clean-ups agree;
    // otherwise the words are looked up again below.
    if (UnicodeText::fromUnicode(cleaned.text) == snippet) {
        for (const auto& [from, to] : spans) {
            const std::int32_t start = from - cleaned.removedBefore[static_cast<std::size_t>(from)];
            const std::int32_t end = to - cleaned.removedBefore[static_cast<std::size_t>(to)];
            if (end > start) ranges.push_back(TextHighlightRange{start, end - start});
        }
    }

    // A snippet that opens with the clause title shows what follows it. A
    // blank title is a prefix of every text: the ranges are then found again.
    const std::string title = UnicodeText::trim(clauseTitle);
    if (!clauseTitle.empty()) {
        const std::int64_t titleLength = UnicodeText::graphemeCount(title);
        const std::string head = UnicodeText::prefixGraphemes(snippet, titleLength);
        if (UnicodeText::graphemeCount(head) == titleLength && UnicodeText::nfc(head) == UnicodeText::nfc(title)) {
            std::string rest = UnicodeText::trim(std::string_view(snippet).substr(head.size()));
            if (!rest.empty()) {
                snippet = std::move(rest);
                ranges.clear();
            }
        }
    }

    if (ranges.empty() && !tokens.empty()) {
        for (const auto& [location, length] : UnicodeText::foldedOccurrencesUtf16(snippet, tokens))
            ranges.push_back(TextHighlightRange{location, length});
    }
    return {std::move(snippet), std::move(ranges)};
}

} // namespace quillstone::SearchSnippet
