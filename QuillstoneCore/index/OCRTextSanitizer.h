#pragma once

#include <string>
#include <string_view>

namespace quillstone::OCRTextSanitizer {

// Normalises an extracted page text: CRLF to LF, control characters removed,
// words hyphenated across a line end joined, runs of line feeds and of
// spaces/tabs collapsed, white space trimmed at both ends.
std::string clean(std::string_view text);

} // namespace quillstone::OCRTextSanitizer
