/*
 * Writes JSON values as text in one fixed form and measures how deeply a raw text nests. compact()
 * and pretty() differ only in the indent they pass to write(), which walks the value recursively
 * and appends to a single string. Strings, keys and numbers have writers of their own, since their
 * form departs from the library's dump(). Because of that recursion, nestsDeeperThan() is meant to
 * run on outside text before it is parsed.
 */
#include "platform/JsonText.h"

#include <charconv>
#include <cmath>

namespace quillstone::JsonText {
namespace {

void writeString(std::string& out, const std::string& text)
{
    // The library does the quoting, escaping and UTF-8 repair, and leaves other non-ASCII
    // characters as they are. It writes "/" plain, so each one found afterwards can be given its
    // backslash: "a/b" becomes "a\/b".
    const std::string quoted = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    for (char c : quoted) {
        if (c == '/') out += "\\/";
        else out += c;
    }
}

void writeNumber(std::string& out, const nlohmann::json& value)
{
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d)) { out += "null"; return; }
        // Below 1e15 a whole double is exact and fits a long long, so 40.0 is written "40" and
        // -0.0 "0". Larger values and fractions such as 2.5 take the library's form.
        if (d == std::floor(d) && std::fabs(d) < 1e15) {
            char buffer[32];
            auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(d));
            out.append(buffer, result.ptr);
            return;
        }
    }
    out += value.dump();
}

void write(std::string& out, const nlohmann::json& value, int indent, int depth)
{
    const bool pretty = indent > 0;
    // Starts a line at the given level, or does nothing in compact form. At indent 2, level 3
    // gives six spaces.
    auto newline = [&](int level) {
        if (!pretty) return;
        out += '\n';
        out.append(static_cast<std::size_t>(level * indent), ' ');
    };
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) out += ',';
            first = false;
            newline(depth + 1);
            writeString(out, it.key());
            out += pretty ? " : " : ":";
            write(out, it.value(), indent, depth + 1);
        }
        // An empty object stays "{}" on one line, as no member has started a new one.
        if (!value.empty()) newline(depth);
        out += '}';
        break;
    }
    case nlohmann::json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            newline(depth + 1);
            write(out, element, indent, depth + 1);
        }
        if (!value.empty()) newline(depth);
        out += ']';
        break;
    }
    case nlohmann::json::value_t::string:
        writeString(out, value.get_ref<const std::string&>());
        break;
    case nlohmann::json::value_t::number_float:
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        writeNumber(out, value);
        break;
    // The library would write "<discarded>" here, which is not JSON.
    case nlohmann::json::value_t::discarded:
        out += "null";
        break;
    default:
        out += value.dump();
        break;
    }
}

} // namespace

bool nestsDeeperThan(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and a bracket behind it stays uncounted.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            // Stops at the first bracket past the limit: with limit 2, "[[[" is answered at the
            // third. Stray closing brackets never take the depth below 0, so they cannot make up
            // for later opening ones.
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) --depth;
    }
    return false;
}

std::string compact(const nlohmann::json& value)
{
    std::string out;
    write(out, value, 0, 0);
    return out;
}

std::string pretty(const nlohmann::json& value)
{
    std::string out;
    write(out, value, 2, 0);
    return out;
}

} // namespace quillstone::JsonText
