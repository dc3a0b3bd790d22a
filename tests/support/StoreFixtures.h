#pragma once

#include "index/HybridTreeIndex.h"
#include "index/InMemoryVaultKeychain.h"
#include "index/VaultCrypto.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillstone::test {

// A fresh folder under the temporary directory, removed with the object.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag = "qs");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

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

// Bytes of a file, and writing bytes to a file (test set-up only).
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

} // namespace quillstone::test
