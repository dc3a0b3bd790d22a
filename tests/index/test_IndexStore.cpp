#include "index/HybridTreeIndex.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> asideFiles(const fs::path& folder)
{
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("vault.idx.enc.unreadable-", 0) == 0) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(IndexStore, SnapshotRoundTripsThroughTheSealedFile)
{
    ScratchDir dir;
    auto keychain = std::make_shared<InMemoryVaultKeychain>();
    const fs::path store = dir / "support" / "vault.idx.enc"; // the support folder does not exist yet
    auto vault = makeSyntheticVault("v_1", dir.path().string(), 2, 3);
    vault.nodes[0].fullText = "Texto con 'comillas'; DROP TABLE vaults; --";
    {
        HybridTreeIndex index(store, memoryCrypto(keychain));
        EXPECT_FALSE(fs::exists(store));
        index.upsertSyntheticVault(vault.mount, vault.documents, vault.nodes);
        EXPECT_FALSE(fs::exists(store)); // upsert leaves persisting to a later call
        index.persistEncryptedSnapshot();
    }
    ASSERT_TRUE(fs::exists(store));
    struct stat st {};
    ASSERT_EQ(::stat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(store.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    HybridTreeIndex reopened(store, memoryCrypto(keychain));
    const auto vaults = reopened.listVaults();
    ASSERT_EQ(vaults.size(), 1u);
    EXPECT_EQ(vaults[0].id, "v_1");
    EXPECT_TRUE(vaults[0].isReachable);
    const auto stats = reopened.corpusStats(std::nullopt);
    EXPECT_EQ(stats.documentCount, 2);
    EXPECT_EQ(stats.clauseCount, 6);
    EXPECT_EQ(stats, reopened.corpusStats(std::string("all")));
}

TEST(IndexStore, UnopenableSnapshotGivesEmptyIndexAndIsSetAsideAtFirstPersist)
{
    ScratchDir dir;
    auto keychain = std::make_shared<InMemoryVaultKeychain>();
    const fs::path store = dir / "vault.idx.enc";
    {
        HybridTreeIndex index(store, memoryCrypto(keychain));
        auto vault = makeSyntheticVault("v_1", dir.path().string(), 1, 2);
        index.upsertSyntheticVault(vault.mount, vault.documents, vault.nodes);
        index.persistEncryptedSnapshot();
    }
    const auto good = readFileBytes(store);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::shared_ptr<InMemoryVaultKeychain> keychain;
        std::string machine;
    } cases[] = {
        {"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + 20), keychain, "00000000-0000-0000-0000-000000000001"},
        {"tampered", [&] { auto b = good; b[b.size() / 2] ^= 0x01; return b; }(), keychain, "00000000-0000-0000-0000-000000000001"},
        {"foreign bytes", std::vector<std::uint8_t>(500, 0x42), keychain, "00000000-0000-0000-0000-000000000001"},
        {"other machine", good, keychain, "OTHER-MACHINE"},
        {"other secret", good, std::make_shared<InMemoryVaultKeychain>(), "00000000-0000-0000-0000-000000000001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir caseDir;
        const fs::path caseStore = caseDir / "vault.idx.enc";
        writeFileBytes(caseStore, c.bytes);
        HybridTreeIndex index(caseStore, memoryCrypto(c.keychain, c.machine));
        EXPECT_TRUE(index.listVaults().empty());
        EXPECT_EQ(readFileBytes(caseStore), c.bytes); // opening never writes
        auto vault = makeSyntheticVault("v_new", caseDir.path().string(), 1, 1);
        index.upsertSyntheticVault(vault.mount, vault.documents, vault.nodes);
        index.persistEncryptedSnapshot();
        const auto aside = asideFiles(caseDir.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFileBytes(aside[0]), c.bytes); // the damaged file survives whole
        index.persistEncryptedSnapshot();
        EXPECT_EQ(asideFiles(caseDir.path()).size(), 1u); // only the first persist sets it aside

        HybridTreeIndex reread(caseStore, memoryCrypto(c.keychain, c.machine));
        ASSERT_EQ(reread.listVaults().size(), 1u);
        EXPECT_EQ(reread.listVaults()[0].id, "v_new");
    }
}

TEST(IndexStore, MemoryOnlyIndexNeverTouchesTheDisk)
{
    ScratchDir dir;
    auto keychain = std::make_shared<InMemoryVaultKeychain>();
    HybridTreeIndex index(std::nullopt, memoryCrypto(keychain));
    auto vault = makeSyntheticVault("v_1", dir.path().string(), 1, 1);
    index.upsertSyntheticVault(vault.mount, vault.documents, vault.nodes);
    index.persistEncryptedSnapshot();
    index.removeVault("v_1");
    EXPECT_EQ(keychain->writeCount(), 0);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}
