#include "index/SearchQuery.h"

#include "platform/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace quillstone::SearchQuery {
namespace {

bool isTokenCharacter(UChar32 c)
{
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isOperatorWord(const std::string& token)
{
    return token == "AND" || token == "OR" || token == "NOT";
}

// AND, OR or NOT typed in capitals between two words is an operator; at the
// start or the end of the query, or next to another of them, it is a word.
bool isOperatorAt(const std::vector<std::string>& tokens, std::size_t i)
{
    return i > 0 && i + 1 < tokens.size() && isOperatorWord(tokens[i]) && !isOperatorWord(tokens[i - 1]) &&
           !isOperatorWord(tokens[i + 1]);
}

} // namespace

// The query's words without its operators: what a hit highlights.
std::vector<std::string> searchedWords(const std::vector<std::string>& tokens)
{
    std::vector<std::string> words;
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (!isOperatorAt(tokens, i)) words.push_back(tokens[i]);
    return words;
}

// Each word quoted, as a prefix (a short finished word as itself): the
// tokens hold only letters, marks and digits, and a quoted token is never
// read as an operator or a column filter. Between words, AND is the implicit
// conjunction and OR and NOT are FTS5's own; an operator always stands
// between two quoted words, so the expression is always well formed.
std::string matchExpression(const std::vector<std::string>& tokens, bool lastWordFinished)
{
    std::string expression;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const bool op = isOperatorAt(tokens, i);
        if (op && tokens[i] == "AND") continue; // two words side by side already are a conjunction
        if (!expression.empty()) expression += ' ';
        if (op) {
            expression += tokens[i];
            continue;
        }
        const bool finished = i + 1 < tokens.size() || lastWordFinished;
        expression += '"';
        expression += tokens[i];
        expression += '"';
        if (!finished || UnicodeText::graphemeCount(tokens[i]) > 2) expression += '*';
    }
    return expression;
}

bool lastWordFinished(const std::string& query)
{
    const icu::UnicodeString text = UnicodeText::toUnicode(query);
    if (text.isEmpty()) return false;
    return !isTokenCharacter(text.char32At(text.moveIndex32(text.length(), -1)));
}

std::vector<std::string> queryTokens(const std::string& query)
{
    std::vector<std::string> tokens;
    const icu::UnicodeString text = UnicodeText::toUnicode(query);
    icu::UnicodeString piece;
    const auto flush = [&] {
        if (piece.isEmpty()) return;
        std::string token = UnicodeText::trim(UnicodeText::fromUnicode(piece));
        if (UnicodeText::graphemeCount(token) >= 2) tokens.push_back(std::move(token));
        piece.remove();
    };
    for (std::int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        if (isTokenCharacter(c)) piece.append(c);
        else flush();
    }
    flush();
    return tokens;
}

} // namespace quillstone::SearchQuery
