#pragma once

#include <set>
#include <string>

struct sqlite3;

// Document identifiers of a file mounted in several vaults: the vault that
// holds its plain identifier keeps it, another stores it under
// vaultQualifiedDocumentId, and a vault keeps the identifier its documents
// had, so stored citations go on working. Caller holds the store's lock.
namespace quillstone::VaultDocumentIds {

// Identifiers of the vault's documents; none when the query fails.
std::set<std::string> documentIdsOfVault(sqlite3* db, const std::string& vaultId);
bool documentExists(sqlite3* db, const std::string& docId);
// "doc_<digest>_<vault>_<file name>" for "doc_<digest>_<file name>".
std::string vaultQualifiedDocumentId(const std::string& docId, const std::string& vaultId);
// The identifier the vault stores `docId` under; `ownBefore` holds the
// vault's identifiers before its rows were replaced.
std::string documentIdForVault(sqlite3* db, const std::string& docId, const std::string& vaultId,
                               const std::set<std::string>& ownBefore);

} // namespace quillstone::VaultDocumentIds
