/*
 * Converts between raw bytes and the portal's requests and replies, keeping no state between
 * calls. parseHTTPRequest cuts the buffer at the empty line, hands the target to readTarget, fills
 * the header map and then copies the body; announcedBodyLength works out the same body length from
 * the head alone. In the other direction jsonResponse serializes its object and lets
 * buildHTTPResponse frame it.
 */
#include "sharing/PortalHttpTransport.h"

#include "platform/JsonText.h"
#include "platform/UnicodeText.h"
#include "platform/Utf8.h"

#include <glib.h>

#include <charconv>
#include <memory>

namespace quillstone::PortalHttpTransport {
namespace {

std::string_view trimSpacesAndTabs(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string asciiUpper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Percent-decoding that refuses a broken escape, an escaped NUL or a result
// that is not UTF-8, as a URL parser would.
std::optional<std::string> percentDecoded(std::string_view text)
{
    // A default string_view has a null data(), for which GLib returns null, and an empty path
    // would then pass for a broken escape.
    if (text.empty()) return std::string();
    // The end pointer is passed because the view is not NUL-terminated. Only %XX escapes are
    // decoded, so "a+b" keeps its plus sign.
    std::unique_ptr<char, decltype(&g_free)> decoded(
        g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr), &g_free);
    if (!decoded) return std::nullopt;
    std::string out(decoded.get());
    if (!Utf8::isValid(out)) return std::nullopt;
    return out;
}

// Length of a leading URI scheme and its ":" ("http:"), or 0 without one.
std::size_t schemeLength(std::string_view target)
{
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (target.empty() || !isAlpha(target.front())) return 0;
    for (std::size_t i = 1; i < target.size(); ++i) {
        const char c = target[i];
        if (c == ':') return i + 1;
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

// The path and query of a request target read as a URL reference: a scheme
// and an authority ("//host:port"), when present, are skipped.
bool readTarget(std::string_view target, HTTPRequest& request)
{
    // The fragment goes first, so that a question mark behind the "#" does not start a query.
    if (const auto hash = target.find('#'); hash != std::string_view::npos) target = target.substr(0, hash);
    target.remove_prefix(schemeLength(target));
    if (target.rfind("//", 0) == 0) {
        // The search starts behind the two slashes. "//host:80/a?q=1" becomes "/a?q=1", and
        // "//host" leaves an empty path.
        const auto pathStart = target.find_first_of("/?", 2);
        target = pathStart == std::string_view::npos ? std::string_view{} : target.substr(pathStart);
    }
    std::string_view rawPath = target;
    std::string_view rawQuery;
    bool hasQuery = false;
    // The target is split before it is decoded, so an escaped "%3F" stays part of the path, just
    // as "%26" and "%3D" stay inside a query item.
    if (const auto question = target.find('?'); question != std::string_view::npos) {
        rawPath = target.substr(0, question);
        rawQuery = target.substr(question + 1);
        hasQuery = true;
    }
    auto path = percentDecoded(rawPath);
    if (!path) return false;
    std::map<std::string, std::string> items;
    if (hasQuery) {
        std::size_t start = 0;
        // With <= the last item is read even at the very end; start then becomes size + 1 and the
        // loop stops. "a=1&&b" gives a = "1" and b = "", the empty item between being skipped.
        while (start <= rawQuery.size()) {
            auto end = rawQuery.find('&', start);
            if (end == std::string_view::npos) end = rawQuery.size();
            const std::string_view item = rawQuery.substr(start, end - start);
            if (!item.empty()) {
                const auto equals = item.find('=');
                auto name = percentDecoded(item.substr(0, equals));
                auto value = equals == std::string_view::npos ? std::optional<std::string>(std::string())
                                                              : percentDecoded(item.substr(equals + 1));
                if (!name || !value) return false;
                // A repeated name keeps its last value.
                items[*name] = *value;
            }
            start = end + 1;
        }
    }
    // The request is written only once everything has decoded, so a refused target leaves it
    // untouched.
    request.path = std::move(*path);
    request.queryItems = std::move(items);
    return true;
}

// Swift-style Int("..."): optional sign, decimal digits only, no overflow.
std::optional<long long> decimalInteger(std::string_view text)
{
    // from_chars accepts a minus sign but not a plus, so one leading plus is taken off here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    long long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // from_chars stops at the first non-digit without an error, so the end pointer must be checked
    // too: "12a" reads as 12 and is then refused.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// The characters are dropped, not replaced: "a\r\nb" becomes "ab".
std::string headerSafe(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n' && c != '\0') out += c;
    return out;
}

} // namespace

std::optional<HTTPRequest> parseHTTPRequest(std::string_view buffer)
{
    const auto headEnd = buffer.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) return std::nullopt;
    const std::string_view head = buffer.substr(0, headEnd);
    // Only the head must be UTF-8; the body may hold any bytes.
    if (!Utf8::isValid(head)) return std::nullopt;

    std::vector<std::string_view> lines;
    // At least one line is stored even for an empty head, so lines.front() below is valid.
    for (std::size_t start = 0;;) {
        const auto end = head.find("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(head.substr(start));
            break;
        }
        lines.push_back(head.substr(start, end - start));
        start = end + 2;
    }

    std::vector<std::string_view> words;
    {
        const std::string_view first = lines.front();
        std::size_t i = 0;
        // Runs of spaces count as one separator. The first word is the method and the second the
        // target; a third, the protocol version, is not looked at.
        while (i < first.size()) {
            while (i < first.size() && first[i] == ' ') ++i;
            const auto start = i;
            while (i < first.size() && first[i] != ' ') ++i;
            if (i > start) words.push_back(first.substr(start, i - start));
        }
    }
    if (words.size() < 2) return std::nullopt;

    HTTPRequest request;
    request.method = asciiUpper(words[0]);
    // A target that cannot be decoded does not fail the request: it is treated as "/" without
    // query items, and the headers and body are still read.
    if (!readTarget(words[1], request)) {
        request.path.assign(1, '/'); // (assigning the literal trips a GCC 12 -Wrestrict false alarm)
        request.queryItems.clear();
    }
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const auto colon = lines[n].find(':');
        if (colon == std::string_view::npos) continue;
        // Names are stored in lower case, so lookups must use lower case as well; a repeated
        // header keeps its last value.
        request.headers[UnicodeText::asciiLowercased(trimSpacesAndTabs(lines[n].substr(0, colon)))] =
            std::string(trimSpacesAndTabs(lines[n].substr(colon + 1)));
    }

    long long bodyLength = 0;
    if (const auto it = request.headers.find("content-length"); it != request.headers.end())
        bodyLength = decimalInteger(it->second).value_or(0);
    const std::size_t bodyStart = headEnd + 4;
    const std::size_t available = buffer.size() - bodyStart;
    if (bodyLength > 0) {
        // Nothing is returned while bytes are still to come, so the caller can try again with a
        // longer buffer. Bytes beyond the announced length are left out of the body. The cast is
        // sound because bodyLength is positive here.
        if (static_cast<unsigned long long>(bodyLength) > available) return std::nullopt;
        const auto body = buffer.substr(bodyStart, static_cast<std::size_t>(bodyLength));
        request.body.assign(body.begin(), body.end());
    }
    return request;
}

std::size_t announcedBodyLength(std::string_view head)
{
    std::size_t length = 0;
    // Starting at the first CR LF skips the request line, which may contain a colon of its own.
    for (std::size_t start = head.find("\r\n"); start != std::string_view::npos;) {
        start += 2;
        const auto end = head.find("\r\n", start);
        const std::string_view line = head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Moved on before the continue below, so that a skipped line still advances the loop; npos
        // after the last line ends it.
        start = end;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || UnicodeText::asciiLowercased(trimSpacesAndTabs(line.substr(0, colon))) != "content-length")
            continue;
        // The last one wins, as in parseHTTPRequest's header map.
        const long long value = decimalInteger(trimSpacesAndTabs(line.substr(colon + 1))).value_or(0);
        length = value > 0 ? static_cast<std::size_t>(value) : 0;
    }
    return length;
}

std::vector<std::uint8_t> buildHTTPResponse(int status, std::string_view reason, std::string_view contentType,
                                            const std::map<std::string, std::string>& headers,
                                            const std::vector<std::uint8_t>& body)
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + headerSafe(reason) + "\r\n";
    head += "Content-Type: " + headerSafe(contentType) + "\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += "X-Content-Type-Options: nosniff\r\n";
    head += "X-Frame-Options: DENY\r\n";
    head += "Cache-Control: no-store\r\n";
    head += "Connection: close\r\n";
    // Extra headers are appended, not merged: a name equal to one of the fixed ones above would be
    // sent twice.
    for (const auto& [name, value] : headers) head += headerSafe(name) + ": " + headerSafe(value) + "\r\n";
    head += "\r\n";
    std::vector<std::uint8_t> out(head.begin(), head.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<std::uint8_t> jsonResponse(int status, const nlohmann::json& object,
                                       const std::map<std::string, std::string>& headers)
{
    std::string text;
    // A value that cannot be serialized still gets a well-formed reply with the caller's status.
    try {
        text = JsonText::compact(object);
    } catch (...) {
        text = "{}";
    }
    return buildHTTPResponse(status, reasonPhrase(status), "application/json; charset=utf-8", headers,
                             std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 429: return "Too Many Requests";
    default: return "Error";
    }
}

} // namespace quillstone::PortalHttpTransport
