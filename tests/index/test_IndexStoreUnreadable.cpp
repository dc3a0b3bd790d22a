// The sealed index file when it cannot be opened: damaged, or the key is
// missing because the Secret Service is out. Only damage sets a file aside,
// and no file that still opens is ever lost.
#include "index/HybridTreeIndex.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> asideFiles(const fs::path& folder)
{
    return filesStartingWith(folder, "vault.idx.enc.unreadable-");
}

} // namespace

TEST(IndexStore, UnopenableSnapshotGivesEmptyIndexAndIsSetAsideAtFirstPersist)
{
    ScratchDir dir;
    auto keychain = std::make_shared<InMemoryVaultKeychain>();
    const fs::path store = dir / "vault.idx.enc";
    const auto good = saveIndexWithVault(store, memoryCrypto(keychain), "v_1");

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
        {"wrong-length secret replaced", good,
         std::make_shared<InMemoryVaultKeychain>(std::map<std::string, std::vector<std::uint8_t>>{
             {VaultCrypto::masterAccount, std::vector<std::uint8_t>(16, 3)}}),
         "00000000-0000-0000-0000-000000000001"},
        {"empty file", {}, keychain, "00000000-0000-0000-0000-000000000001"},
        {"seal of nothing", VaultCrypto::seal({}, memoryCrypto(keychain)->deriveDeviceBoundKey("index")),
         keychain, "00000000-0000-0000-0000-000000000001"},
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

TEST(IndexStore, StorePathHoldingAFolderIsSetAsideWhole)
{
    ScratchDir dir;
    auto keychain = std::make_shared<InMemoryVaultKeychain>();
    fs::create_directories(dir / "vault.idx.enc" / "inner");
    HybridTreeIndex index(dir / "vault.idx.enc", memoryCrypto(keychain));
    EXPECT_TRUE(index.listVaults().empty());
    index.persistEncryptedSnapshot();
    EXPECT_TRUE(fs::is_regular_file(dir / "vault.idx.enc"));
    const auto aside = asideFiles(dir.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(fs::is_directory(aside[0] / "inner"));
}

TEST(IndexStore, UnavailableKeychainNeverCostsTheStoredIndex)
{
    ScratchDir dir;
    auto keychain = std::make_shared<InMemoryVaultKeychain>();
    const fs::path store = dir / "vault.idx.enc";
    const auto good = saveIndexWithVault(store, memoryCrypto(keychain), "v_a");
    const int writes = keychain->writeCount();

    keychain->setUnavailable(true);
    HybridTreeIndex index(store, memoryCrypto(keychain));
    EXPECT_TRUE(index.listVaults().empty());
    auto other = makeSyntheticVault("v_b", dir.path().string(), 1, 1);
    index.upsertSyntheticVault(other.mount, other.documents, other.nodes);
    try {
        index.persistEncryptedSnapshot();
        FAIL() << "persisted without a key";
    } catch (const CryptoError& e) {
        EXPECT_EQ(e.kind(), CryptoError::Kind::keyUnavailable);
    }
    EXPECT_EQ(readFileBytes(store), good);
    EXPECT_EQ(keychain->writeCount(), writes); // no secret made up meanwhile
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // Once the keychain answers, the file opens: it is loaded as it is, never
    // set aside, and the change made on the empty index is refused.
    keychain->setUnavailable(false);
    try {
        index.persistEncryptedSnapshot();
        FAIL() << "a change on the empty index replaced the stored one";
    } catch (const IndexError& e) {
        EXPECT_EQ(e.kind(), IndexError::Kind::savedIndexReloaded);
    }
    EXPECT_EQ(readFileBytes(store), good);
    EXPECT_TRUE(asideFiles(dir.path()).empty());
    EXPECT_EQ(vaultIds(index), std::set<std::string>{"v_a"});
    // Made again, the change lands on the stored index.
    index.upsertSyntheticVault(other.mount, other.documents, other.nodes);
    index.persistEncryptedSnapshot();
    EXPECT_EQ(storedVaultIds(store, memoryCrypto(keychain)), (std::set<std::string>{"v_a", "v_b"}));
}

TEST(IndexStore, KeychainOutageAtStartLosesNothingHoweverOftenItHappens)
{
    ScratchDir dir;
    auto keychain = std::make_shared<InMemoryVaultKeychain>();
    const fs::path store = dir / "vault.idx.enc";
    saveIndexWithVault(store, memoryCrypto(keychain), "v_0");
    std::set<std::string> expected{"v_0"};
    // Each start finds the keychain out; it answers before the next change,
    // which then lands on the stored index. Only three set-aside files would
    // be kept, so five starts would have cost the index.
    for (int start = 1; start <= 5; ++start) {
        SCOPED_TRACE(start);
        keychain->setUnavailable(true);
        HybridTreeIndex index(store, memoryCrypto(keychain));
        EXPECT_TRUE(index.listVaults().empty());
        keychain->setUnavailable(false);
        const std::string id = "v_" + std::to_string(start);
        auto v = makeSyntheticVault(id, dir.path().string(), 1, 1);
        index.upsertSyntheticVault(v.mount, v.documents, v.nodes);
        expected.insert(id);
        EXPECT_EQ(vaultIds(index), expected);
        index.persistEncryptedSnapshot();
    }
    EXPECT_TRUE(asideFiles(dir.path()).empty());
    EXPECT_EQ(storedVaultIds(store, memoryCrypto(keychain)), expected);

    // Calls that change no row while the file is pending (nothing to mark
    // unreachable or remove in an empty index) are no change: the persist
    // after them loads the file and writes nothing.
    keychain->setUnavailable(true);
    HybridTreeIndex idle(store, memoryCrypto(keychain));
    idle.setVaultReachable("v_1", false);
    EXPECT_THROW(idle.removeVault("v_2"), CryptoError); // removing persists at once: no key yet
    keychain->setUnavailable(false);
    const auto before = readFileBytes(store);
    idle.persistEncryptedSnapshot();
    EXPECT_EQ(vaultIds(idle), expected);
    EXPECT_EQ(readFileBytes(store), before);
}

TEST(IndexStore, FolderMountedOnceTheKeychainIsBackLandsOnTheStoredIndex)
{
    ScratchDir dir;
    auto keychain = std::make_shared<InMemoryVaultKeychain>();
    const fs::path store = dir / "support" / "vault.idx.enc";
    saveIndexWithVault(store, memoryCrypto(keychain), "v_saved");
    fs::create_directories(dir / "Expediente");
    writePdf(dir / "Expediente" / "Contrato.pdf",
             {linesPage({"CLÁUSULA PRIMERA. OBJETO", "El arrendador cede el uso del local."})});

    keychain->setUnavailable(true);
    HybridTreeIndex index(store, memoryCrypto(keychain));
    EXPECT_TRUE(index.listVaults().empty());
    keychain->setUnavailable(false); // the keyring is unlocked while the folder is read
    const VaultMount mount = index.indexFolderReadOnly(dir / "Expediente");
    const std::set<std::string> both{"v_saved", mount.id};
    EXPECT_EQ(vaultIds(index), both);
    EXPECT_TRUE(asideFiles(store.parent_path()).empty());
    EXPECT_EQ(storedVaultIds(store, memoryCrypto(keychain)), both);
}

TEST(IndexStore, SetAsideFileThatStillOpensIsNeverTheOneDeleted)
{
    ScratchDir dir;
    auto keychain = std::make_shared<InMemoryVaultKeychain>();
    const fs::path store = dir / "vault.idx.enc";
    saveIndexWithVault(store, memoryCrypto(keychain), "v_kept");
    // As an older version left things: the good index set aside first, then
    // three unreadable files, and now a damaged store file.
    const fs::path oldest = dir / "vault.idx.enc.unreadable-20200101T000000.000Z";
    fs::rename(store, oldest);
    for (const char* stamp : {"20210101T000000.000Z", "20220101T000000.000Z", "20230101T000000.000Z"})
        writeFileBytes(dir / (std::string("vault.idx.enc.unreadable-") + stamp), {1});
    writeFileBytes(store, {9, 9, 9});
    HybridTreeIndex index(store, memoryCrypto(keychain));
    index.persistEncryptedSnapshot();
    const auto aside = asideFiles(dir.path());
    ASSERT_EQ(aside.size(), 4u);
    EXPECT_EQ(aside[0], oldest);                       // the newest that opens stays
    EXPECT_EQ(aside[1].filename().string(), "vault.idx.enc.unreadable-20220101T000000.000Z");

    // Once a newer one opens, that one is protected and the old one may go.
    const auto newer = dir / "vault.idx.enc.unreadable-20240101T000000.000Z";
    fs::copy_file(oldest, newer);
    writeFileBytes(store, {8, 8});
    HybridTreeIndex again(store, memoryCrypto(keychain));
    again.persistEncryptedSnapshot();
    const auto left = asideFiles(dir.path());
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0], newer);
    EXPECT_FALSE(fs::exists(oldest));
}

TEST(IndexStore, OnlyTheNewestThreeUnreadableFilesAreKept)
{
    ScratchDir dir;
    auto keychain = std::make_shared<InMemoryVaultKeychain>();
    const char* old[] = {"20200101T000000.000Z", "20210101T000000.000Z", "20220101T000000.000Z",
                         "20230101T000000.000Z"};
    for (const char* stamp : old) writeFileBytes(dir / (std::string("vault.idx.enc.unreadable-") + stamp), {1});
    writeFileBytes(dir / "vault.idx.enc", {9, 9, 9});
    HybridTreeIndex index(dir / "vault.idx.enc", memoryCrypto(keychain));
    index.persistEncryptedSnapshot();
    const auto aside = asideFiles(dir.path());
    ASSERT_EQ(aside.size(), 3u);
    EXPECT_EQ(aside[0].filename().string(), "vault.idx.enc.unreadable-20220101T000000.000Z");
    EXPECT_EQ(aside[1].filename().string(), "vault.idx.enc.unreadable-20230101T000000.000Z");
    EXPECT_EQ(readFileBytes(aside[2]), (std::vector<std::uint8_t>{9, 9, 9}));
}
