#include "index/OCRTextSanitizer.h"

#include "platform/UnicodeText.h"

#include <unicode/regex.h>

#include <memory>

namespace quillstone::OCRTextSanitizer {
namespace {

icu::UnicodeString replaceAll(const icu::UnicodeString& input, const char16_t* pattern, const char16_t* replacement)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(icu::UnicodeString(pattern), input, 0, status);
    if (U_FAILURE(status))
        return input;
    icu::UnicodeString out = matcher.replaceAll(icu::UnicodeString(replacement), status);
    return U_FAILURE(status) ? input : out;
}

} // namespace

std::string clean(std::string_view text)
{
    icu::UnicodeString s = UnicodeText::toUnicode(text);
    s.findAndReplace(icu::UnicodeString(u"\r\n"), icu::UnicodeString(u"\n"));
    s = replaceAll(s, u"[\\u0000-\\u0008\\u000B\\u000C\\u000E-\\u001F]", u"");
    s = replaceAll(s, u"(\\p{Ll})-\\s*\\n\\s*(\\p{Ll})", u"$1$2");
    s = replaceAll(s, u"\\n{2,}", u"\n");
    s = replaceAll(s, u"[ \\t]+", u" ");
    return UnicodeText::trim(UnicodeText::fromUnicode(s));
}

} // namespace quillstone::OCRTextSanitizer
