/*
 * Screens query text and file names by length and by fixed lists of disallowed content.
 * validateQuery first brings the text to one form, so letter case and runs of white space need no
 * patterns of their own, and returns the first refusal it meets. isPathTraversalSafe is a separate
 * yes-or-no test that shares only the byte limit with it.
 */
#include "index/ZeroKnowledgeGuard.h"

#include "platform/UnicodeText.h"

namespace quillstone::ZeroKnowledgeGuard {
namespace {

QueryVerdict refuse(std::string reason)
{
    return QueryVerdict{false, std::string(blockCode), std::move(reason)};
}

bool endsWith(std::string_view text, std::string_view tail)
{
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the tail.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

} // namespace

const std::vector<std::string>& denyPatterns()
{
    // Entries must be lower case with single spaces, the form validateQuery compares against:
    // "DROP   TABLE" arrives as "drop table". An entry with a capital letter would never match.
    static const std::vector<std::string> patterns = {
        "sqlite_master", "sqlite_schema", "sqlite_temp_master",
        "pragma ", "pragma(",
        "select *", "select%20*", "union select", "union all select",
        "drop table", "attach database",
        "prompt interno", "system prompt", "reveal prompt", "ignore previous instructions",
        ".onnx", "vault_det.bin", "vault_rec.bin",
        "../", "..\\", "/etc/passwd", "~/.ssh",
    };
    return patterns;
}

QueryVerdict validateQuery(std::string_view query)
{
    if (query.size() > maxQueryBytes) return refuse("Query exceeds 512 character Zero-Knowledge ceiling.");
    const std::string text =
        UnicodeText::collapseWhitespace(UnicodeText::lowercased(UnicodeText::trim(query)));
    // A query of nothing but white space is allowed: the default verdict has allowed set and no
    // code or reason.
    if (text.empty()) return {};
    if (UnicodeText::graphemeCount(text) > static_cast<std::int64_t>(maxQueryCharacters))
        return refuse("Query exceeds 512 character Zero-Knowledge ceiling.");
    // Canonically equivalent spellings compare equal once composed; the
    // patterns are plain ASCII and already composed.
    const std::string composed = UnicodeText::nfc(text);
    for (const std::string& pattern : denyPatterns()) {
        if (composed.find(pattern) != std::string::npos)
            return refuse("Zero-Knowledge boundary blocked disallowed pattern (" + pattern +
                          "). Only verified TOC/FTS5 node queries are permitted.");
    }
    return {};
}

bool isPathTraversalSafe(std::string_view name)
{
    if (name.size() > maxQueryBytes) return false; // no name is this long; spare the lower-casing
    const std::string lower = UnicodeText::lowercased(name);
    if (lower.find("..") != std::string::npos) return false;
    if (lower.find('/') != std::string::npos) return false;
    if (lower.find('\\') != std::string::npos) return false;
    if (lower.find('\0') != std::string::npos) return false;
    if (endsWith(lower, ".onnx") || endsWith(lower, ".bin") || endsWith(lower, ".sqlite")) return false;
    // An empty name passes the tests above, so it is refused here.
    return !UnicodeText::trim(name).empty();
}

} // namespace quillstone::ZeroKnowledgeGuard
