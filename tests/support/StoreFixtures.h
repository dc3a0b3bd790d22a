#pragma once

#include "index/HybridTreeIndex.h"
#include "index/VaultCrypto.h"
#include "support/InMemoryVaultKeychain.h"
#include "support/PdfFixtures.h" // ScratchDir

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quillstone::test {

// A VaultCrypto over an in-memory keychain with a fixed machine identifier.
std::shared_ptr<VaultCrypto> memoryCrypto(std::shared_ptr<InMemoryVaultKeychain> keychain,
                                          std::string machine = "00000000-0000-0000-0000-000000000001",
                                          bool createsMissingMasterSecret = true);

// Prepared records of one vault: `documentCount` documents with
// `nodesPerDocument` clause nodes each; texts are plain Spanish clauses with
// the node's position in them.
struct SyntheticVault {
    VaultMount mount;
    std::vector<VaultDocument> documents;
    std::vector<TOCNode> nodes;
};
SyntheticVault makeSyntheticVault(const std::string& vaultId, const std::string& rootPath, int documentCount,
                                  int nodesPerDocument);

// A sealed index at `store` holding one synthetic vault `vaultId` (two
// documents of three clauses); returns the file's bytes.
std::vector<std::uint8_t> saveIndexWithVault(const std::filesystem::path& store, std::shared_ptr<VaultCrypto> crypto,
                                             const std::string& vaultId);
// Identifiers of the vaults an index lists; of the index at `store` opened afresh.
std::set<std::string> vaultIds(HybridTreeIndex& index);
std::set<std::string> storedVaultIds(const std::filesystem::path& store, std::shared_ptr<VaultCrypto> crypto);

// Bytes of a file, and writing bytes to a file (test set-up only).
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// The files directly in `folder` whose names start with `prefix`, sorted
// (set-aside copies and writers' temporaries beside a store).
std::vector<std::filesystem::path> filesStartingWith(const std::filesystem::path& folder, const std::string& prefix);

} // namespace quillstone::test
