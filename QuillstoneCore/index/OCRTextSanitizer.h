#pragma once

#include <string>
#include <string_view>

namespace quillstone::OCRTextSanitizer {

// Normalises extracted page text: CRLF to LF, control characters other than
// tab, LF and CR removed, lower-case words hyphenated across a line end
// joined, runs of LF and of spaces/tabs collapsed, white space trimmed.
std::string clean(std::string_view text);

// Removes the snippet markers U+0001, U+0002, "[[" and "]]", collapses every
// white-space run to one space and trims.
std::string stripRawSnippetMarkers(std::string_view text);

} // namespace quillstone::OCRTextSanitizer
