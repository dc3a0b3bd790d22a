#pragma once

#include <string>
#include <string_view>

namespace quillstone::Utf8 {

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values
// above U+10FFFF).
bool isValid(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD (one per maximal
// ill-formed subpart, as ICU and the Unicode standard recommend).
std::string repaired(std::string_view text);

} // namespace quillstone::Utf8
