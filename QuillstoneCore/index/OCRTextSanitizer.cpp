#include "index/OCRTextSanitizer.h"

#include "platform/UnicodeText.h"
#include "platform/Utf8.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace quillstone::OCRTextSanitizer {

namespace {

std::string replaceAllPlain(std::string text, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out.append(to);
    }
    out.append(text, pos, std::string::npos);
    return out;
}

// The next code point of valid UTF-8 at `i`, which moves past it.
UChar32 nextCodePoint(std::string_view text, std::size_t& i)
{
    UChar32 c = 0;
    std::int32_t at = static_cast<std::int32_t>(i);
    U8_NEXT(text.data(), at, static_cast<std::int32_t>(text.size()), c);
    i = static_cast<std::size_t>(at);
    return c;
}

bool isLowercaseLetter(UChar32 c) { return u_charType(c) == U_LOWERCASE_LETTER; }

// Tab, LF and CR stay; every other C0 control goes.
std::string withoutControls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') continue;
        out.push_back(ch);
    }
    return out;
}

// A lower-case letter, '-', a white-space run holding at least one LF and
// a lower-case letter become the two letters. Matches never overlap: the
// second letter of one cannot start the next.
std::string withHyphenationJoined(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t afterFirst = i;
        const UChar32 first = nextCodePoint(text, afterFirst);
        if (isLowercaseLetter(first) && afterFirst < text.size() && text[afterFirst] == '-') {
            std::size_t k = afterFirst + 1;
            bool lineFeed = false;
            while (k < text.size()) {
                std::size_t next = k;
                const UChar32 c = nextCodePoint(text, next);
                if (!u_isUWhiteSpace(c)) break;
                lineFeed = lineFeed || c == '\n';
                k = next;
            }
            std::size_t afterSecond = k;
            if (lineFeed && k < text.size() && isLowercaseLetter(nextCodePoint(text, afterSecond))) {
                out.append(text.substr(i, afterFirst - i));
                out.append(text.substr(k, afterSecond - k));
                i = afterSecond;
                continue;
            }
        }
        out.append(text.substr(i, afterFirst - i));
        i = afterFirst;
    }
    return out;
}

// Runs of LF become one LF, runs of spaces and tabs one space.
std::string withRunsCollapsed(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    char previous = 0;
    for (const char ch : text) {
        const bool blank = ch == ' ' || ch == '\t';
        if (ch == '\n' && previous == '\n') continue;
        if (blank && (previous == ' ' || previous == '\t')) {
            previous = ch;
            continue;
        }
        out.push_back(blank ? ' ' : ch);
        previous = ch;
    }
    return out;
}

} // namespace

std::string clean(std::string_view text)
{
    std::string plain = replaceAllPlain(std::string(text), "\r\n", "\n");
    // Ill-formed bytes become U+FFFD first, as the rest works on code points.
    if (!Utf8::isValid(plain)) plain = Utf8::repaired(plain);
    plain = withoutControls(plain);
    plain = withHyphenationJoined(plain);
    return UnicodeText::trim(withRunsCollapsed(plain));
}

std::string stripRawSnippetMarkers(std::string_view text)
{
    std::string out(text);
    out = replaceAllPlain(std::move(out), "\x01", "");
    out = replaceAllPlain(std::move(out), "\x02", "");
    out = replaceAllPlain(std::move(out), "[[", "");
    out = replaceAllPlain(std::move(out), "]]", "");
    return UnicodeText::trim(UnicodeText::collapseWhitespace(out));
}

} // namespace quillstone::OCRTextSanitizer
