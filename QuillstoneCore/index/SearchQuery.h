#pragma once

#include <string>
#include <vector>

// What a typed query means to the full-text table: its words, and the
// FTS5 MATCH expression built from them.
namespace quillstone::SearchQuery {

// Runs of letters, marks and digits, two graphemes or longer.
std::vector<std::string> queryTokens(const std::string& query);
// The FTS5 MATCH expression of the query's tokens (bound as a parameter).
std::string matchExpression(const std::vector<std::string>& tokens);
// The query's words without its operators: what a hit highlights.
std::vector<std::string> searchedWords(const std::vector<std::string>& tokens);

} // namespace quillstone::SearchQuery
