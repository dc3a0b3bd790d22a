/*
 * Corpus figures come from two aggregate queries on the caller's connection, one over documents
 * and one over clauses joined to their documents. Both go through one helper that adds the vault
 * filter, and their callbacks fill the same result.
 */
#include "index/IndexStatistics.h"

#include "index/IndexRows.h"
#include "index/SQLBinding.h"

#include "index/SqlStatement.h"

#include <sqlite3.h>

namespace quillstone::IndexStatistics {

using namespace IndexRows;

namespace {

// Steps a count query once, over one vault's rows when a vault is given, and
// hands the row to `read`; a query that cannot be prepared leaves the
// figures at zero.
template <typename Read>
void readCountRow(sqlite3* db, std::string sql, const char* vaultColumn, const std::optional<std::string>& vaultId,
                  Read read)
{
    // The column name is joined into the SQL because a placeholder can only stand for a value;
    // `sql` must therefore arrive without its own WHERE or semicolon.
    if (vaultId) sql += std::string(" WHERE ") + vaultColumn + " = ?";
    sql += ";";
    SqlStatement st;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st.handle, nullptr) != SQLITE_OK) return;
    if (vaultId) bindAll(st.handle, {SQLBinding::text(*vaultId)});
    if (sqlite3_step(st.handle) == SQLITE_ROW) read(st.handle);
}

} // namespace

CorpusStats corpusStats(sqlite3* db, const std::optional<std::string>& vaultId)
{
    CorpusStats stats;
    const std::optional<std::string> vault = vaultId && *vaultId != "all" ? vaultId : std::nullopt;
    // SUM over no rows gives NULL, so COALESCE turns it into 0.
    readCountRow(db, "SELECT COUNT(*), COALESCE(SUM(page_count), 0) FROM documents", "vault_id", vault,
                 [&](sqlite3_stmt* row) {
                     stats.documentCount = sqlite3_column_int(row, 0);
                     stats.pageCount = sqlite3_column_int(row, 1);
                 });
    // Words are counted as spaces plus one after trimming: "a bc d" has length 6, 4 without
    // spaces, so 6 - 4 + 1 = 3. Double spaces raise the count, and line breaks do not separate
    // words.
    readCountRow(db,
                 "SELECT\n    COUNT(*),\n    COALESCE(SUM(CASE WHEN LENGTH(TRIM(n.full_text)) = 0 THEN 0 ELSE "
                 "LENGTH(TRIM(n.full_text)) - LENGTH(REPLACE(TRIM(n.full_text), ' ', '')) + 1 END), 0)\n"
                 "FROM toc_nodes n\nJOIN documents d ON d.doc_id = n.doc_id",
                 "d.vault_id", vault, [&](sqlite3_stmt* row) {
                     stats.clauseCount = sqlite3_column_int(row, 0);
                     stats.totalWords = sqlite3_column_int64(row, 1);
                 });
    return stats;
}

} // namespace quillstone::IndexStatistics
