#include "index/IndexStatistics.h"

#include "index/IndexRows.h"
#include "index/SQLBinding.h"

#include "index/SqlStatement.h"

#include <sqlite3.h>

namespace quillstone::IndexStatistics {

using namespace IndexRows;

namespace {

using Statement = SqlStatement;

} // namespace

CorpusStats corpusStats(sqlite3* db, const std::optional<std::string>& vaultId)
{
    CorpusStats stats;
    const bool filtered = vaultId && *vaultId != "all";
    {
        std::string sql = "SELECT COUNT(*), COALESCE(SUM(page_count), 0) FROM documents";
        if (filtered) sql += " WHERE vault_id = ?";
        sql += ";";
        Statement st;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st.handle, nullptr) == SQLITE_OK) {
            if (filtered) bindAll(st.handle, {SQLBinding::text(*vaultId)});
            if (sqlite3_step(st.handle) == SQLITE_ROW) {
                stats.documentCount = sqlite3_column_int(st.handle, 0);
                stats.pageCount = sqlite3_column_int(st.handle, 1);
            }
        }
    }
    {
        std::string sql =
            "SELECT\n    COUNT(*),\n    COALESCE(SUM(CASE WHEN LENGTH(TRIM(n.full_text)) = 0 THEN 0 ELSE "
            "LENGTH(TRIM(n.full_text)) - LENGTH(REPLACE(TRIM(n.full_text), ' ', '')) + 1 END), 0)\n"
            "FROM toc_nodes n\nJOIN documents d ON d.doc_id = n.doc_id";
        if (filtered) sql += " WHERE d.vault_id = ?";
        sql += ";";
        Statement st;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st.handle, nullptr) == SQLITE_OK) {
            if (filtered) bindAll(st.handle, {SQLBinding::text(*vaultId)});
            if (sqlite3_step(st.handle) == SQLITE_ROW) {
                stats.clauseCount = sqlite3_column_int(st.handle, 0);
                stats.totalWords = sqlite3_column_int64(st.handle, 1);
            }
        }
    }
    return stats;
}

} // namespace quillstone::IndexStatistics
