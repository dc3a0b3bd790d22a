/*
 * Translates between SQLite statements and the index's own types: parameter lists are bound going
 * in, and result rows become strings and clause nodes coming out. Line boxes travel as JSON text
 * in a single column, written by the encoder and turned back into boxes by the decoder when a node
 * row is read. Nothing here keeps state, steps a statement or takes a lock, so the caller must
 * have the statement on a row before reading columns.
 */
#include "index/IndexRows.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <cmath>

namespace quillstone::IndexRows {
namespace {

// NaN needs its own test because every ordered comparison with it is false. A NULL column reads as
// 0.0 and so becomes 1.0.
double atLeastOne(double value) { return (std::isnan(value) || value < 1.0) ? 1.0 : value; }

} // namespace

int bindAll(sqlite3_stmt* statement, const std::vector<SQLBinding>& bindings)
{
    int index = 1;
    for (const auto& binding : bindings) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the bindings need not outlive this call.
        // A value that is neither text, integer nor real is bound as NULL.
        int rc = SQLITE_OK;
        if (const auto* text = std::get_if<std::string>(&binding.value))
            rc = sqlite3_bind_text(statement, index, text->c_str(), -1, SQLITE_TRANSIENT);
        else if (const auto* integer = std::get_if<std::int64_t>(&binding.value))
            rc = sqlite3_bind_int64(statement, index, *integer);
        else if (const auto* real = std::get_if<double>(&binding.value))
            rc = sqlite3_bind_double(statement, index, *real);
        else
            rc = sqlite3_bind_null(statement, index);
        // One binding more than the statement has parameters stops here with SQLITE_RANGE; the
        // earlier ones stay bound.
        if (rc != SQLITE_OK) return rc;
        ++index;
    }
    return SQLITE_OK;
}

std::string columnText(sqlite3_stmt* statement, int column)
{
    // Fetch the text before its byte count: this call may convert the value to UTF-8, and the
    // count must describe the converted form.
    const auto* text = sqlite3_column_text(statement, column);
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

TOCNode readTOCNodeRow(sqlite3_stmt* s)
{
    // Columns are read by position, so a change to the node query's select list must be matched
    // here.
    TOCNode node;
    node.nodeId = columnText(s, 0);
    node.docId = columnText(s, 1);
    // Keeps a node without a parent distinct from one whose parent id is an empty string.
    if (sqlite3_column_type(s, 2) != SQLITE_NULL) node.parentId = columnText(s, 2);
    node.title = columnText(s, 3);
    node.level = sqlite3_column_int(s, 4);
    node.page = sqlite3_column_int(s, 5);
    node.tocPath = columnText(s, 6);
    node.chapterTitle = columnText(s, 7);
    node.clauseTitle = columnText(s, 8);
    // x and y stay as stored; only box and page sizes are raised to at least 1.
    node.bbox = NormalizedBBox::raw(sqlite3_column_double(s, 9), sqlite3_column_double(s, 10),
                                    atLeastOne(sqlite3_column_double(s, 11)), atLeastOne(sqlite3_column_double(s, 12)),
                                    atLeastOne(sqlite3_column_double(s, 13)), atLeastOne(sqlite3_column_double(s, 14)));
    node.beforeText = columnText(s, 15);
    node.fullText = columnText(s, 16);
    node.afterText = columnText(s, 17);
    node.tokenCount = std::max<std::int64_t>(sqlite3_column_int64(s, 18), 1);
    node.lineBBoxes = decodeLineBBoxes(columnText(s, 19));
    return node;
}

std::string encodeLineBBoxes(const std::vector<NormalizedBBox>& boxes)
{
    if (boxes.empty()) return "[]";
    for (const auto& b : boxes)
        for (double v : {b.x, b.y, b.width, b.height, b.pageWidth, b.pageHeight})
            if (!std::isfinite(v)) return "[]"; // JSON has no form for these
    // Written directly rather than through a JSON tree: every clause of every
    // page passes here while a folder is indexed. The same text the tree
    // would give: keys in sorted order, each number in its shortest exact
    // form, whole numbers with ".0".
    std::string out;
    out.reserve(boxes.size() * 120);
    const auto number = [&out](const char* key, double value) {
        out += key;
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        const std::string_view digits(buffer, static_cast<std::size_t>(result.ptr - buffer));
        out += digits;
        // 612 is printed as "612" and becomes "612.0", while "0.5" and "1e+20" stay as they are.
        if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
    };
    out += '[';
    for (const auto& b : boxes) {
        // Only the opening bracket is present before the first box, so the comma starts with the
        // second.
        if (out.size() > 1) out += ',';
        number("{\"height\":", b.height);
        number(",\"pageHeight\":", b.pageHeight);
        number(",\"pageWidth\":", b.pageWidth);
        number(",\"width\":", b.width);
        number(",\"x\":", b.x);
        number(",\"y\":", b.y);
        out += '}';
    }
    out += ']';
    return out;
}

std::vector<NormalizedBBox> decodeLineBBoxes(const std::string& text)
{
    if (text.empty() || text == "[]") return {};
    // With exceptions off, malformed text yields a discarded value, which fails the array test
    // below.
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_array()) return {};
    std::vector<NormalizedBBox> boxes;
    try {
        for (const auto& item : parsed) boxes.push_back(item.get<NormalizedBBox>());
    } catch (const std::exception&) {
        // One unreadable item drops the boxes already decoded too, so callers never get a partial
        // list.
        return {};
    }
    return boxes;
}

} // namespace quillstone::IndexRows
