#pragma once

#include <string>
#include <vector>

// What a typed query means to the full-text table: its words, and the
// FTS5 MATCH expression built from them.
namespace quillstone::SearchQuery {

// Runs of letters, marks and digits, two graphemes or longer.
std::vector<std::string> queryTokens(const std::string& query);
// The FTS5 MATCH expression of the query's tokens (bound as a parameter).
// Each word matches as the start of an indexed word, except a word of one
// or two graphemes that is followed by another word, or by anything at all
// when `lastWordFinished`: such a word ("de", "la", "el") is typed whole,
// and as a prefix it would stand for thousands of indexed words.
std::string matchExpression(const std::vector<std::string>& tokens, bool lastWordFinished = false);
// Whether the query ends after its last word (a space or a sign follows it):
// the word is no longer being typed.
bool lastWordFinished(const std::string& query);
// The query's words without its operators: what a hit highlights.
std::vector<std::string> searchedWords(const std::vector<std::string>& tokens);

} // namespace quillstone::SearchQuery
