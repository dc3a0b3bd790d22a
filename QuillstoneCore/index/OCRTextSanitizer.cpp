#include "index/OCRTextSanitizer.h"

#include "platform/UnicodeText.h"

#include <unicode/regex.h>

#include <memory>

namespace quillstone::OCRTextSanitizer {
namespace {

// Patterns are compiled once per process; a compiled pattern may serve
// several threads, each with its own matcher.
const icu::RegexPattern* compiled(const char16_t* pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexPattern* p = icu::RegexPattern::compile(icu::UnicodeString(pattern), 0, status);
    if (U_FAILURE(status)) {
        delete p;
        return nullptr;
    }
    return p;
}

icu::UnicodeString replaceAll(const icu::UnicodeString& input, const icu::RegexPattern* pattern,
                              const char16_t* replacement)
{
    if (!pattern)
        return input;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status))
        return input;
    icu::UnicodeString out = matcher->replaceAll(icu::UnicodeString(replacement), status);
    return U_FAILURE(status) ? input : out;
}

} // namespace

std::string clean(std::string_view text)
{
    static const icu::RegexPattern* const controls = compiled(u"[\\u0000-\\u0008\\u000B\\u000C\\u000E-\\u001F]");
    static const icu::RegexPattern* const hyphenated = compiled(u"(\\p{Ll})-\\s*\\n\\s*(\\p{Ll})");
    static const icu::RegexPattern* const lineFeeds = compiled(u"\\n{2,}");
    static const icu::RegexPattern* const blanks = compiled(u"[ \\t]+");

    icu::UnicodeString s = UnicodeText::toUnicode(text);
    s.findAndReplace(icu::UnicodeString(u"\r\n"), icu::UnicodeString(u"\n"));
    s = replaceAll(s, controls, u"");
    s = replaceAll(s, hyphenated, u"$1$2");
    s = replaceAll(s, lineFeeds, u"\n");
    s = replaceAll(s, blanks, u" ");
    return UnicodeText::trim(UnicodeText::fromUnicode(s));
}

} // namespace quillstone::OCRTextSanitizer
