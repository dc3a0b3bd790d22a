#pragma once

#include "index/IndexError.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace quillstone {

// A statement prepared once and run for row after row. Values are bound
// without a copy: they must live until run() returns.
class RowStatement {
public:
    RowStatement(sqlite3* db, const char* sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &handle_, nullptr) != SQLITE_OK)
            throw IndexError::sqliteError(sqlite3_errmsg(db));
    }
    ~RowStatement() { sqlite3_finalize(handle_); }
    RowStatement(const RowStatement&) = delete;
    RowStatement& operator=(const RowStatement&) = delete;

    void text(int index, const std::string& value)
    {
        // Bound with its full length, so a NUL inside a value cannot shorten it.
        keep(sqlite3_bind_text(handle_, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC));
    }
    void integer(int index, std::int64_t value) { keep(sqlite3_bind_int64(handle_, index, value)); }
    void real(int index, double value) { keep(sqlite3_bind_double(handle_, index, value)); }
    void null(int index) { keep(sqlite3_bind_null(handle_, index)); }

    // One step (ROW or DONE), then ready for the next row.
    void run()
    {
        const int rc = bindStatus_ == SQLITE_OK ? sqlite3_step(handle_) : bindStatus_;
        const std::string failure = rc == SQLITE_ROW || rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(db_);
        sqlite3_reset(handle_);
        sqlite3_clear_bindings(handle_);
        bindStatus_ = SQLITE_OK;
        if (!failure.empty()) throw IndexError::sqliteError(failure);
    }

private:
    void keep(int rc)
    {
        if (bindStatus_ == SQLITE_OK) bindStatus_ = rc;
    }

    sqlite3* db_;
    sqlite3_stmt* handle_ = nullptr;
    int bindStatus_ = SQLITE_OK;
};

} // namespace quillstone
