/*
 * Splits an absolute URL into its parts and refuses it as soon as one part holds a character its
 * place does not allow. parse() takes the scheme from the front, then cuts the fragment and the
 * query off the end, passes the authority to parseAuthority and keeps what is left as the path.
 * Each part is checked by consistsOf or a narrower character test before the URL is returned.
 * Nothing is decoded or changed in case, so callers get the text as written.
 */
#include "sharing/ParsedURL.h"

namespace quillstone {
namespace {

// ASCII ranges on purpose of the grammar: the result does not depend on the locale, and bytes of
// non-ASCII characters match none of these tests.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// Every character is unreserved, a sub-delimiter, one of `extra`, or part of
// a well-formed percent escape.
bool consistsOf(std::string_view text, std::string_view extra)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both hex digits must still be inside the text: "%4" fails here, "%41" passes.
            if (i + 2 >= text.size()) return false;
            if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
            continue;
        }
        if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) return false;
    }
    return true;
}

// Fills user info, host and port. On false `url` may be partly filled, so the caller must discard
// it.
bool parseAuthority(std::string_view authority, ParsedURL& url)
{
    const std::size_t at = authority.find('@');
    if (at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        if (!consistsOf(userInfo, ":")) return false; // also refuses a second "@"
        url.userInfo = std::string(userInfo);
        authority.remove_prefix(at + 1);
    }
    std::string_view host;
    std::string_view rest;
    // An address in brackets contains colons itself, so the port is looked for only after "]".
    // "[::1]:3080" gives host "[::1]", brackets included, and port "3080".
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view literal = authority.substr(1, close - 1);
        if (literal.empty()) return false;
        for (char c : literal) {
            if (!isHex(c) && c != ':' && c != '.') return false;
        }
        host = authority.substr(0, close + 1);
        rest = authority.substr(close + 1);
    } else {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
        // With no extra characters "@" is refused, so "a@b@c" fails here with "b@c" as its host.
        if (!consistsOf(host, "")) return false;
    }
    if (!rest.empty()) {
        // After "]" only a port may follow; "[::1]x" is refused.
        if (rest.front() != ':') return false;
        rest.remove_prefix(1);
        for (char c : rest) {
            if (!isDigit(c)) return false;
        }
        // "host:" gives a port that is present but empty. The number's range is not checked, so a
        // caller that converts it must do so.
        url.port = std::string(rest);
    }
    url.host = std::string(host);
    return true;
}

} // namespace

std::optional<ParsedURL> ParsedURL::parse(std::string_view text)
{
    ParsedURL url;
    const std::size_t colon = text.find(':');
    // Finding the colon first also ensures that front() is not called on an empty text.
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text.front())) return std::nullopt;
    for (char c : text.substr(0, colon)) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    url.scheme = std::string(text.substr(0, colon));
    text.remove_prefix(colon + 1);

    const std::size_t hash = text.find('#');
    if (hash != std::string_view::npos) {
        const std::string_view fragment = text.substr(hash + 1);
        if (!consistsOf(fragment, ":@/?")) return std::nullopt;
        url.fragment = std::string(fragment);
        text = text.substr(0, hash);
    }
    const std::size_t question = text.find('?');
    if (question != std::string_view::npos) {
        const std::string_view query = text.substr(question + 1);
        if (!consistsOf(query, ":@/?")) return std::nullopt;
        url.query = std::string(query);
        text = text.substr(0, question);
    }
    if (text.substr(0, 2) == "//") {
        text.remove_prefix(2);
        // The fragment and query are already gone, so the first slash, or the end of the text,
        // closes the authority.
        const std::size_t slash = text.find('/');
        if (!parseAuthority(text.substr(0, slash), url)) return std::nullopt;
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
    if (!consistsOf(text, ":@/")) return std::nullopt;
    url.path = std::string(text);
    return url;
}

} // namespace quillstone
