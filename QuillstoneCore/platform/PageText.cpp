#include "platform/PageText.h"

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace quillstone {
namespace {

// Case- and diacritic-free form of one code point, appended to `out`.
void appendFolded(UChar32 c, std::u16string& out)
{
    if (c < 0x80) {
        char16_t u = static_cast<char16_t>(c);
        if (u >= 'A' && u <= 'Z')
            u = static_cast<char16_t>(u - 'A' + 'a');
        out.push_back(u);
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString s(c);
    if (U_SUCCESS(status)) {
        icu::UnicodeString d = nfd->normalize(s, status);
        if (U_SUCCESS(status))
            s = d;
    }
    icu::UnicodeString kept;
    for (int32_t i = 0; i < s.length();) {
        const UChar32 k = s.char32At(i);
        if (u_charType(k) != U_NON_SPACING_MARK)
            kept.append(k);
        i += U16_LENGTH(k);
    }
    kept.foldCase(U_FOLD_CASE_DEFAULT);
    out.append(reinterpret_cast<const char16_t*>(kept.getBuffer()), static_cast<std::size_t>(kept.length()));
}

// Case-free form of one code point (diacritics kept), appended to `out`.
void appendCaseFolded(UChar32 c, std::u16string& out)
{
    if (c < 0x80) {
        char16_t u = static_cast<char16_t>(c);
        if (u >= 'A' && u <= 'Z')
            u = static_cast<char16_t>(u - 'A' + 'a');
        out.push_back(u);
        return;
    }
    icu::UnicodeString s(c);
    s.foldCase(U_FOLD_CASE_DEFAULT);
    out.append(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<std::size_t>(s.length()));
}

// Words of a text, case folded, joined by single spaces.
std::u16string spacedText(std::string_view utf8)
{
    std::u16string out;
    bool pendingSpace = false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t n = static_cast<int32_t>(utf8.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(bytes, i, n, c);
        if (c < 0)
            c = 0xFFFD;
        if (u_isUWhiteSpace(c)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace)
            out.push_back(u' ');
        pendingSpace = false;
        appendCaseFolded(c, out);
    }
    return out;
}

std::u16string foldedText(std::string_view utf8)
{
    std::u16string out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t n = static_cast<int32_t>(utf8.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(bytes, i, n, c);
        appendFolded(c < 0 ? 0xFFFD : c, out);
    }
    return out;
}

} // namespace

PageText::PageText(std::string_view text, const std::vector<PdfRect>& charRects, const PageGeometry& geometry)
    : geometry_(geometry)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t n = static_cast<int32_t>(text.size());
    std::size_t charIndex = 0;
    int line = 0;
    for (int32_t i = 0; i < n; ++charIndex) {
        UChar32 c;
        U8_NEXT(bytes, i, n, c);
        if (c < 0)
            c = 0xFFFD;
        Unit unit;
        unit.line = line;
        if (charIndex < charRects.size()) {
            unit.rect = charRects[charIndex];
            unit.hasRect = true;
        }
        if (U_IS_BMP(c)) {
            text_.push_back(static_cast<char16_t>(c));
            units_.push_back(unit);
        } else {
            text_.push_back(U16_LEAD(c));
            text_.push_back(U16_TRAIL(c));
            units_.push_back(unit);
            units_.push_back(unit);
        }
        if (c == '\n')
            ++line;
    }
}

std::string PageText::utf8() const
{
    std::string out;
    icu::UnicodeString(false, text_.data(), static_cast<int32_t>(text_.size())).toUTF8String(out);
    return out;
}

std::optional<PdfRect> PageText::unitRect(std::size_t unit) const
{
    if (unit >= units_.size() || !units_[unit].hasRect)
        return std::nullopt;
    return units_[unit].rect;
}

std::vector<PageText::LineSelection> PageText::selectionsByLine(Range range) const
{
    std::vector<LineSelection> lines;
    if (range.location >= text_.size())
        return lines;
    const std::size_t end = std::min(text_.size(), range.location + range.length);
    std::size_t i = range.location;
    while (i < end) {
        const int line = units_[i].line;
        std::size_t j = i;
        std::optional<PdfRect> bounds;
        while (j < end && units_[j].line == line) {
            UChar32 c;
            std::size_t next = j;
            U16_NEXT(text_.data(), next, end, c);
            if (!u_isUWhiteSpace(c)) {
                for (std::size_t k = j; k < next; ++k) {
                    if (!units_[k].hasRect)
                        continue;
                    const PdfRect r = geometry_.displayToUser(units_[k].rect);
                    bounds = bounds ? bounds->united(r) : r;
                }
            }
            j = next;
        }
        LineSelection part;
        part.range = Range{i, j - i};
        icu::UnicodeString(false, text_.data() + i, static_cast<int32_t>(j - i)).toUTF8String(part.text);
        part.bounds = bounds;
        lines.push_back(std::move(part));
        i = j;
    }
    return lines;
}

void PageText::buildFolded() const
{
    if (folded_.built)
        return;
    for (std::size_t i = 0; i < text_.size();) {
        UChar32 c;
        std::size_t next = i;
        U16_NEXT(text_.data(), next, text_.size(), c);
        const std::size_t before = folded_.text.size();
        appendFolded(c, folded_.text);
        folded_.start.insert(folded_.start.end(), folded_.text.size() - before, i);
        folded_.end.insert(folded_.end.end(), folded_.text.size() - before, next);
        i = next;
    }
    folded_.built = true;
}

void PageText::buildSpaced() const
{
    if (spaced_.built)
        return;
    for (std::size_t i = 0; i < text_.size();) {
        UChar32 c;
        std::size_t next = i;
        U16_NEXT(text_.data(), next, text_.size(), c);
        if (u_isUWhiteSpace(c)) {
            // One space for the whole run.
            while (next < text_.size()) {
                std::size_t after = next;
                UChar32 d;
                U16_NEXT(text_.data(), after, text_.size(), d);
                if (!u_isUWhiteSpace(d))
                    break;
                next = after;
            }
            spaced_.text.push_back(u' ');
            spaced_.start.push_back(i);
            spaced_.end.push_back(next);
        } else {
            const std::size_t before = spaced_.text.size();
            appendCaseFolded(c, spaced_.text);
            spaced_.start.insert(spaced_.start.end(), spaced_.text.size() - before, i);
            spaced_.end.insert(spaced_.end.end(), spaced_.text.size() - before, next);
        }
        i = next;
    }
    spaced_.built = true;
}

std::optional<PageText::Range> PageText::find(const FoldedIndex& index, const std::u16string& wanted,
                                              std::size_t from) const
{
    if (wanted.empty() || from >= text_.size())
        return std::nullopt;
    // First folded unit that belongs to a character at or after `from`.
    const std::size_t start = static_cast<std::size_t>(
        std::lower_bound(index.start.begin(), index.start.end(), from) - index.start.begin());
    const std::size_t at = index.text.find(wanted, start);
    if (at == std::u16string::npos)
        return std::nullopt;
    const std::size_t first = index.start[at];
    const std::size_t last = index.end[at + wanted.size() - 1];
    return Range{first, last - first};
}

std::optional<PageText::Range> PageText::findFolded(std::string_view needle, std::size_t from) const
{
    buildFolded();
    return find(folded_, foldedText(needle), from);
}

std::optional<PageText::Range> PageText::findWords(std::string_view needle) const
{
    buildSpaced();
    return find(spaced_, spacedText(needle), 0);
}

} // namespace quillstone
