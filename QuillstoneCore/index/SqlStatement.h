#pragma once

#include <sqlite3.h>

namespace quillstone {

// A prepared statement that is finalized when it goes out of scope.
struct SqlStatement {
    sqlite3_stmt* handle = nullptr;
    SqlStatement() = default;
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;
    ~SqlStatement() { sqlite3_finalize(handle); }
};

} // namespace quillstone
