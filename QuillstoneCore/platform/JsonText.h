#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace quillstone::JsonText {

// Deeper than any file or message this system reads needs. Parsing is
// iterative, but writing, copying and comparing a value recurse once per
// level, so text from outside nested deeper than this is refused before it
// is parsed.
inline constexpr int maxNesting = 64;

// True when arrays and objects in `text` open more than `limit` levels inside
// each other. Brackets inside strings do not count; the text need not be
// valid JSON.
bool nestsDeeperThan(std::string_view text, int limit = maxNesting);

// The exact JSON texts the system writes. Keys are sorted (nlohmann::json
// keeps objects in key order), every "/" is written as "\/", invalid UTF-8 in
// strings is repaired to U+FFFD, and a float with a whole value is written
// without a fraction ("40", not "40.0"), as the peers of the original format
// expect.

// One line, no spaces: MCP answers, tool-result texts, portal replies.
std::string compact(const nlohmann::json& value);

// Two-space indentation and " : " between key and value: the status output,
// the diagnostics file and the AI clients' configuration files.
std::string pretty(const nlohmann::json& value);

} // namespace quillstone::JsonText
