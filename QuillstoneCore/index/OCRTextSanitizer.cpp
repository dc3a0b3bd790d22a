#include "index/OCRTextSanitizer.h"

#include "platform/UnicodeText.h"

#include <unicode/regex.h>

#include <memory>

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

// One compiled pattern per rule, built once and cloned per call (a matcher
// is not shareable between threads, a pattern is).
class Rule {
public:
    Rule(const char* pattern, const char* replacement) : replacement_(icu::UnicodeString::fromUTF8(replacement))
    {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        pattern_.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parseError, status));
        if (U_FAILURE(status)) pattern_.reset();
    }

    icu::UnicodeString apply(const icu::UnicodeString& input) const
    {
        if (!pattern_) return input;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
        if (U_FAILURE(status) || !matcher) return input;
        icu::UnicodeString out = matcher->replaceAll(replacement_, status);
        return U_FAILURE(status) ? input : out;
    }

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
    icu::UnicodeString replacement_;
};

} // namespace

std::string clean(std::string_view text)
{
    static const Rule controls("[\\x{0000}-\\x{0008}\\x{000B}\\x{000C}\\x{000E}-\\x{001F}]", "");
    static const Rule hyphenation("(\\p{Ll})-\\s*\\n\\s*(\\p{Ll})", "$1$2");
    static const Rule lineFeeds("\\n{2,}", "\n"); // a replacement backslash would quote
    static const Rule blanks("[ \\t]+", " ");

    icu::UnicodeString u = UnicodeText::toUnicode(replaceAllPlain(std::string(text), "\r\n", "\n"));
    u = controls.apply(u);
    u = hyphenation.apply(u);
    u = lineFeeds.apply(u);
    u = blanks.apply(u);
    return UnicodeText::trim(UnicodeText::fromUnicode(u));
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
