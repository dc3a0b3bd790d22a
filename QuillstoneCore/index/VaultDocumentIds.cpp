/*
 * Decides which identifier a document row gets when the same file appears in more than one vault.
 * The set from documentIdsOfVault has to be taken before the vault's rows are replaced, because
 * documentIdForVault uses it to recognise identifiers the vault already had. Both queries treat a
 * null handle or a failed prepare as finding no rows.
 */
#include "index/VaultDocumentIds.h"

#include "index/IndexRows.h"

#include "index/SqlStatement.h"

#include <sqlite3.h>

namespace quillstone::VaultDocumentIds {

using namespace IndexRows;

namespace {

using Statement = SqlStatement;

} // namespace

std::set<std::string> documentIdsOfVault(sqlite3* db, const std::string& vaultId)
{
    std::set<std::string> ids;
    Statement st;
    if (!db || sqlite3_prepare_v2(db, "SELECT doc_id FROM documents WHERE vault_id = ?;", -1, &st.handle, nullptr) !=
                    SQLITE_OK)
        return ids;
    bindAll(st.handle, {SQLBinding::text(vaultId)});
    while (sqlite3_step(st.handle) == SQLITE_ROW)
        ids.insert(columnText(st.handle, 0));
    return ids;
}

bool documentExists(sqlite3* db, const std::string& docId)
{
    Statement st;
    if (!db || sqlite3_prepare_v2(db, "SELECT 1 FROM documents WHERE doc_id = ? LIMIT 1;", -1, &st.handle,
                                   nullptr) != SQLITE_OK)
        return false;
    bindAll(st.handle, {SQLBinding::text(docId)});
    return sqlite3_step(st.handle) == SQLITE_ROW;
}

std::string vaultQualifiedDocumentId(const std::string& docId, const std::string& vaultId)
{
    // "doc_<digest>_<file name>" becomes "doc_<digest>_<vault>_<file name>":
    // the identifier still ends in the file name.
    static constexpr std::size_t digestPrefix = 4 + 16 + 1; // "doc_" + 16 hex digits + "_"
    // With vault "v1", "doc_0123456789abcdef_a.pdf" keeps its first 21 characters and becomes
    // "doc_0123456789abcdef_v1_a.pdf". The 16 digits are not checked to be hex; a name of another
    // shape, such as "notes", becomes "notes_v1".
    if (docId.size() > digestPrefix && docId.rfind("doc_", 0) == 0 && docId[digestPrefix - 1] == '_')
        return docId.substr(0, digestPrefix) + vaultId + "_" + docId.substr(digestPrefix);
    return docId + "_" + vaultId;
}

std::string documentIdForVault(sqlite3* db, const std::string& docId, const std::string& vaultId,
                               const std::set<std::string>& ownBefore)
{
    const std::string qualified = vaultQualifiedDocumentId(docId, vaultId);
    if (ownBefore.count(qualified))
        return qualified; // the vault's citations keep working
    // ownBefore is asked first because documentExists looks across all vaults and cannot tell
    // whose row it found.
    if (ownBefore.count(docId) || !documentExists(db, docId))
        return docId;
    return qualified;
}

} // namespace quillstone::VaultDocumentIds
