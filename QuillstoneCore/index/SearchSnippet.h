#pragma once

#include "index/TextHighlightRange.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The shown parts of a hit: its badge, and its snippet with the ranges of
// the matched words.
namespace quillstone::SearchSnippet {

// The numbered keyword of the upper-cased clause title ("CLÁUSULA 4.2"),
// else "NODO · PÁG. " and the page.
std::string clauseBadge(const std::string& clauseTitle, std::int64_t page);
// The snippet FTS5 marked (or `fallback` when it is empty), cleaned, without
// a leading clause title, with the ranges of the matched words.
std::pair<std::string, std::vector<TextHighlightRange>> buildSnippet(const std::string& raw,
                                                                     const std::string& fallback,
                                                                     const std::string& clauseTitle,
                                                                     const std::vector<std::string>& tokens);

} // namespace quillstone::SearchSnippet
