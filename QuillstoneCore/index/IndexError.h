#pragma once

#include <stdexcept>
#include <string>

namespace quillstone {

// Errors of the clause index, each with its fixed description. The index
// itself raises only sqliteError.
class IndexError : public std::runtime_error {
public:
    enum class Kind { sqliteError, failClosedBlocked, invalidBookmark, savedIndexReloaded };

    // "SQLite FTS5 error: " + detail
    static IndexError sqliteError(const std::string& detail) { return IndexError(Kind::sqliteError, detail); }
    // the text itself
    static IndexError failClosedBlocked(const std::string& text) { return IndexError(Kind::failClosedBlocked, text); }
    // "Read-only folder bookmark unavailable"
    static IndexError invalidBookmark() { return IndexError(Kind::invalidBookmark, {}); }
    // The saved index, not opened at start, opened at the next save: it was
    // loaded as it is and the change made meanwhile was not saved.
    static IndexError savedIndexReloaded() { return IndexError(Kind::savedIndexReloaded, {}); }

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
        case Kind::invalidBookmark: return "Read-only folder bookmark unavailable";
        case Kind::savedIndexReloaded:
            return "The saved index could not be opened at start (the keyring gave no key); it opens now and "
                   "has been loaded unchanged. The last change was not saved: please make it again.";
        }
        return detail;
    }

    Kind kind_;
    std::string detail_;
};

} // namespace quillstone
