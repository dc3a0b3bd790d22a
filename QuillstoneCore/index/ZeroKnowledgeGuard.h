#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillstone::ZeroKnowledgeGuard {

// The one code every refusal carries.
inline constexpr std::string_view blockCode = "403_FAIL_CLOSED";

// Longest query accepted, in user-perceived characters after normalising.
inline constexpr std::size_t maxQueryCharacters = 512;
// Longer raw texts are refused before any normalising work is spent on
// them: eight bytes for each character allowed.
inline constexpr std::size_t maxQueryBytes = 8 * maxQueryCharacters;

struct QueryVerdict {
    bool allowed = true;
    std::optional<std::string> code;
    std::optional<std::string> reason;
};

// The lower-case patterns a query may not contain, in scan order.
const std::vector<std::string>& denyPatterns();

// Refuses a query over maxQueryBytes as it stands; else trims, lower-cases
// and collapses white space, then refuses a query that is too long or holds
// a deny-listed pattern. Never fails; invalid UTF-8 is read
// with U+FFFD in place of each ill-formed sequence.
QueryVerdict validateQuery(std::string_view query);

// True when `name` is one plain file-name component: not blank, no "..",
// slash, backslash or NUL, and not a model or database file name.
bool isPathTraversalSafe(std::string_view name);

} // namespace quillstone::ZeroKnowledgeGuard
