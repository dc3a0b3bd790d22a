#include "support/StoreFixtures.h"

#include "platform/WholeFile.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace quillstone::test {

std::shared_ptr<VaultCrypto> memoryCrypto(std::shared_ptr<InMemoryVaultKeychain> keychain, std::string machine,
                                          bool createsMissingMasterSecret)
{
    return std::make_shared<VaultCrypto>(std::move(keychain), [machine] { return machine; },
                                         createsMissingMasterSecret);
}

SyntheticVault makeSyntheticVault(const std::string& vaultId, const std::string& rootPath, int documentCount,
                                  int nodesPerDocument)
{
    SyntheticVault v;
    v.mount = VaultMount{vaultId, "Vault " + vaultId, rootPath, std::nullopt, documentCount, documentCount * 2,
                         "FTS5 TOC", true, std::chrono::system_clock::now()};
    for (int d = 0; d < documentCount; ++d) {
        const std::string docId = "doc_" + vaultId + "_" + std::to_string(d) + "_Contrato.pdf";
        v.documents.emplace_back(docId, vaultId, "Contrato_" + std::to_string(d) + ".pdf",
                                 rootPath + "/Contrato_" + std::to_string(d) + ".pdf", std::string(64, 'a'), 2, false,
                                 true, "FTS5 TOC", "EXP-AAAAAA · READ-ONLY", 100);
        for (int n = 0; n < nodesPerDocument; ++n) {
            const std::string title = "Cláusula " + std::to_string(n + 1);
            v.nodes.emplace_back(docId + "_p1_n" + std::to_string(n + 1), docId, std::nullopt, title, 2, 1 + n % 2,
                                 "Contrato > " + title, "Contrato", title,
                                 NormalizedBBox(72, 100 + n % 30, 400, 20, 612, 792),
                                 std::vector<NormalizedBBox>{NormalizedBBox(72, 100, 400, 10, 612, 792)}, "antes",
                                 "El arrendatario pagará la renta número " + std::to_string(n) +
                                     " dentro de los primeros cinco días de cada mes.",
                                 "después", 20);
        }
    }
    return v;
}

std::vector<std::uint8_t> saveIndexWithVault(const std::filesystem::path& store, std::shared_ptr<VaultCrypto> crypto,
                                             const std::string& vaultId)
{
    {
        HybridTreeIndex index(store, std::move(crypto));
        auto v = makeSyntheticVault(vaultId, store.parent_path().string(), 2, 3);
        index.upsertSyntheticVault(v.mount, v.documents, v.nodes);
        index.persistEncryptedSnapshot();
    }
    return readFileBytes(store);
}

std::set<std::string> vaultIds(HybridTreeIndex& index)
{
    std::set<std::string> ids;
    for (const auto& v : index.listVaults()) ids.insert(v.id);
    return ids;
}

std::set<std::string> storedVaultIds(const std::filesystem::path& store, std::shared_ptr<VaultCrypto> crypto)
{
    HybridTreeIndex index(store, std::move(crypto));
    return vaultIds(index);
}

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path) { return WholeFile::readBytes(path); }

void writeFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::filesystem::path> filesStartingWith(const std::filesystem::path& folder, const std::string& prefix)
{
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace quillstone::test
