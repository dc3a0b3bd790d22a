#pragma once

#include <stdexcept>
#include <string>

namespace quillstone {

// Errors of the clause index, each with its fixed description. The index
// itself raises only sqliteError.
class IndexError : public std::runtime_error {
public:
    enum class Kind { sqliteError, failClosedBlocked, invalidBookmark };

    // "SQLite FTS5 error: " + detail
    static IndexError sqliteError(const std::string& detail) { return IndexError(Kind::sqliteError, detail); }
    // the text itself
    static IndexError failClosedBlocked(const std::string& text) { return IndexError(Kind::failClosedBlocked, text); }
    // "Read-only Security-Scoped Bookmark unavailable"
    static IndexError invalidBookmark() { return IndexError(Kind::invalidBookmark, {}); }

    Kind kind() const noexcept { return kind_; }
    // The carried text (detail of sqliteError, text of failClosedBlocked).
    const std::string& detail() const noexcept { return detail_; }

private:
    IndexError(Kind kind, const std::string& detail)
        : std::runtime_error(describe(kind, detail)), kind_(kind), detail_(detail)
    {
    }

    static std::string describe(Kind kind, const std::string& detail)
    {
        switch (kind) {
        case Kind::sqliteError: return "SQLite FTS5 error: " + detail;
        case Kind::failClosedBlocked: return detail;
        case Kind::invalidBookmark: return "Read-only Security-Scoped Bookmark unavailable";
        }
        return detail;
    }

    Kind kind_;
    std::string detail_;
};

} // namespace quillstone
