// Runs on a private session bus with an unlocked gnome-keyring: the real
// Secret Service keeps the master secret, and a second process (this program
// re-executed in its child mode) reads the sealed index the way the MCP
// server does.
#include "index/HybridTreeIndex.h"
#include "platform/SystemKeychainStorage.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <nlohmann/json.hpp>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

// POSIX leaves the declaration of environ to the program; runChild copies it to build the child's
// environment.
extern char** environ;

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

const std::string kService = "com.glimmerfen.quillstone.vault";
// The tests below delete and write the real item under this service and account, so they must not
// run at the same time on one keyring.
const std::string kAccount = VaultCrypto::masterAccount;
// Parent and child pass the same fixed string as machine identity, so a key derived from it
// matches in both processes on whatever host runs the test.
const std::string kMachine = "5A0C1E2D-0000-4000-8000-00000000CAFE";

// One flag drives two settings: the storage gets readOnly and VaultCrypto gets its negation, so a
// read-only storage is not paired with a crypto object set up for writing.
std::shared_ptr<VaultCrypto> systemCrypto(bool readOnly)
{
    return std::make_shared<VaultCrypto>(std::make_shared<SystemKeychainStorage>(kService, readOnly),
                                         [] { return kMachine; }, !readOnly);
}

const char* statusName(KeychainLookupStatus s)
{
    // There is no default case, so a compiler can warn when the enumeration gains a value; the "?"
    // below covers a value outside the three.
    switch (s) {
    case KeychainLookupStatus::found: return "found";
    case KeychainLookupStatus::absent: return "absent";
    case KeychainLookupStatus::unavailable: return "unavailable";
    }
    return "?";
}

// Runs this program again in its child mode and returns what the child wrote.
nlohmann::json runChild(const std::string& mode, const fs::path& store, const ScratchDir& dir,
                        const std::vector<std::string>& extraEnv = {})
{
    // The name depends on the mode alone, so a later child of the same mode in the same directory
    // truncates and rewrites this file.
    const fs::path out = dir / ("child-" + mode + ".json");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // Drops inherited entries that extraEnv overrides, since getenv on a duplicated name could
        // return the old value. The comparison covers the name with its '=': for
        // DBUS_SESSION_BUS_ADDRESS that is 25 characters, so a longer name with the same beginning
        // is not dropped.
        for (const auto& extra : extraEnv)
            if (entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    env.push_back("QS_CHILD_MODE=" + mode);
    env.push_back("QS_CHILD_STORE=" + store.string());
    env.push_back("QS_CHILD_OUT=" + out.string());
    for (const auto& e : extraEnv) env.push_back(e);
    // envp holds pointers into the strings of env, so env must not change from here until the
    // spawn; posix_spawn needs the closing null pointer to find the end.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Linux resolves this link to the running executable, so the child is the same test binary
    // wherever it was started from.
    std::string self = fs::read_symlink("/proc/self/exe").string();
    // Without the filter the child would run the whole suite and spawn children of its own.
    std::string filter = "--gtest_filter=ChildProcess.Run";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself rather than setting errno, hence the comparison
    // with 0.
    EXPECT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    // Blocks until the child has ended, so its result file is complete before it is read below.
    waitpid(pid, &status, 0);
    // A failed expectation in the child gives a non-zero exit code, and a crash makes WIFEXITED
    // false; both surface here in the parent.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << mode << " status " << status;
    std::ifstream in(out);
    // With exceptions turned off, a missing or malformed file gives a discarded JSON value instead
    // of a throw.
    return nlohmann::json::parse(in, nullptr, false);
}

// Tests call this first, because a secret left by an earlier test or run would break their checks
// for an absent item.
void deleteSecret() { SystemKeychainStorage(kService).deleteItem(kAccount); }

} // namespace

// The child: does nothing unless started by runChild.
TEST(ChildProcess, Run)
{
    const char* mode = std::getenv("QS_CHILD_MODE");
    if (!mode) GTEST_SKIP() << "only as a child process";
    // runChild sets the three QS_CHILD variables together, so once a mode is present the store and
    // output paths are too.
    const fs::path store = std::getenv("QS_CHILD_STORE");
    nlohmann::json result;
    if (std::string(mode) == "read") {
        // As the MCP server: read-only keychain, never creates, never persists.
        HybridTreeIndex index(store, systemCrypto(true));
        // Set before the loop so that an index without vaults is reported as [] and not as a
        // missing key.
        result["vaults"] = nlohmann::json::array();
        for (const auto& v : index.listVaults()) result["vaults"].push_back(v.id);
        const auto stats = index.corpusStats(std::nullopt);
        result["documents"] = stats.documentCount;
        result["clauses"] = stats.clauseCount;
        result["words"] = stats.totalWords;
    } else if (std::string(mode) == "outage") {
        // As the desktop application started before the keyring answers:
        // it works on an empty index, and saving fails without writing.
        HybridTreeIndex index(store, systemCrypto(false));
        // Counted before the upsert below, so it shows what the index could load from the store at
        // start.
        result["vaultsAtStart"] = index.listVaults().size();
        auto v = makeSyntheticVault("v_during_outage", store.parent_path().string(), 1, 1);
        index.upsertSyntheticVault(v.mount, v.documents, v.nodes);
        // The message travels back as data: the parent compares it, and the child still exits with
        // 0 when saving is refused.
        try {
            index.persistEncryptedSnapshot();
            result["persist"] = "written";
        } catch (const CryptoError& e) {
            result["persist"] = e.what();
        }
    } else if (std::string(mode) == "probe") {
        result["status"] = statusName(SystemKeychainStorage(kService).lookup(kAccount).status);
        try {
            // The crypto object used here is the one allowed to create a secret, so a refusal
            // shows that an unreachable keychain is not taken for an empty one.
            systemCrypto(false)->deriveDeviceBoundKey("index");
            result["derived"] = true;
        } catch (const CryptoError&) {
            result["derived"] = false;
        }
    }
    // The temporary stream is flushed and closed at the end of this statement, before the process
    // exits.
    std::ofstream(std::getenv("QS_CHILD_OUT")) << result.dump();
}

TEST(SystemKeychain, StoresReplacesAndDeletesBinarySecrets)
{
    deleteSecret();
    SystemKeychainStorage keychain(kService);
    SystemKeychainStorage readOnly(kService, true);
    EXPECT_EQ(keychain.lookup(kAccount).status, KeychainLookupStatus::absent);
    EXPECT_EQ(readOnly.lookup(kAccount).status, KeychainLookupStatus::absent);

    // Zero bytes, one of them first, and bytes that are not valid UTF-8: handling the secret as a
    // C string would cut it to nothing.
    const Bytes first{0, 1, 2, 0xff, 0, 0x80, 7};
    keychain.setData(first, kAccount);
    EXPECT_EQ(keychain.getData(kAccount), first);
    EXPECT_EQ(readOnly.getData(kAccount), first);
    // The same account under another service name finds nothing, so both are part of the item's
    // identity.
    EXPECT_EQ(SystemKeychainStorage("another.service").lookup(kAccount).status, KeychainLookupStatus::absent);

    // Differs from the first value in length as well as content, 32 bytes against 7, so a partial
    // replacement would show.
    const Bytes second(32, 0x5a);
    keychain.setData(second, kAccount); // replaces: one item, the new value
    EXPECT_EQ(keychain.getData(kAccount), second);

    readOnly.setData(first, kAccount); // a read-only store never writes
    readOnly.deleteItem(kAccount);
    EXPECT_EQ(keychain.getData(kAccount), second);

    keychain.deleteItem(kAccount);
    EXPECT_EQ(keychain.lookup(kAccount).status, KeychainLookupStatus::absent);
}

TEST(SystemKeychain, UnreachableServiceIsUnavailableNotAbsent)
{
    ScratchDir dir;
    deleteSecret();
    // The override points the child at a socket path that does not exist, while this process keeps
    // the working bus. The store path is a filler: probe mode does not open it.
    const auto probe = runChild("probe", dir / "unused", dir,
                                {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "no-bus").string()});
    EXPECT_EQ(probe["status"], "unavailable");
    EXPECT_EQ(probe["derived"], false); // no secret made up while the keychain is out of reach
    // Asked over the parent's working bus: the failed probe left no item behind.
    EXPECT_EQ(SystemKeychainStorage(kService).lookup(kAccount).status, KeychainLookupStatus::absent);
}

TEST(SealedIndex, SecondProcessReadsTheVaultWithTheSameKeychain)
{
    ScratchDir dir;
    deleteSecret();
    const fs::path store = dir / "support" / "vault.idx.enc";

    // Without a master secret the reading process starts empty and creates none.
    {
        // Uses no store file. Building an index with a crypto object that may create secrets must
        // not create one by itself, which the absent check below confirms.
        HybridTreeIndex index(std::nullopt, systemCrypto(false));
        (void)index;
    }
    auto early = runChild("read", store, dir);
    EXPECT_TRUE(early["vaults"].empty());
    EXPECT_EQ(SystemKeychainStorage(kService).lookup(kAccount).status, KeychainLookupStatus::absent);

    // Two documents of four clauses each, hence the 2 documents and 8 clauses expected from the
    // child.
    auto vault = makeSyntheticVault("v_abc", dir.path().string(), 2, 4);
    {
        HybridTreeIndex writer(store, systemCrypto(false));
        writer.upsertSyntheticVault(vault.mount, vault.documents, vault.nodes);
        // The secret was absent a few lines above and is found with 32 bytes below, so it is
        // created in the course of this block.
        writer.persistEncryptedSnapshot();
    }
    const auto secret = SystemKeychainStorage(kService).getData(kAccount);
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->size(), 32u);

    const auto read = runChild("read", store, dir);
    ASSERT_EQ(read["vaults"].size(), 1u);
    EXPECT_EQ(read["vaults"][0], "v_abc");
    EXPECT_EQ(read["documents"], 2);
    EXPECT_EQ(read["clauses"], 8);
    HybridTreeIndex sameProcess(store, systemCrypto(true));
    // The word total depends on the generated text, so it is compared with a read-only index in
    // this process instead of a fixed number.
    EXPECT_EQ(read["words"], sameProcess.corpusStats(std::nullopt).totalWords);

    // A damaged file: the reader gets an empty index and leaves the file alone;
    // the writer's first persist moves it aside instead of overwriting it.
    Bytes damaged = readFileBytes(store);
    // Flips one bit near the end and keeps the length, which must be enough for the whole file to
    // be refused.
    damaged[damaged.size() - 3] ^= 0x40;
    writeFileBytes(store, damaged);
    const auto afterDamage = runChild("read", store, dir);
    EXPECT_TRUE(afterDamage["vaults"].empty());
    EXPECT_EQ(readFileBytes(store), damaged);

    HybridTreeIndex desktop(store, systemCrypto(false));
    EXPECT_TRUE(desktop.listVaults().empty());
    desktop.upsertSyntheticVault(vault.mount, vault.documents, vault.nodes);
    desktop.persistEncryptedSnapshot();
    const auto aside = filesStartingWith(store.parent_path(), "vault.idx.enc.unreadable-");
    // An assertion, not an expectation, because aside[0] is read next.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFileBytes(aside[0]), damaged);
    EXPECT_EQ(runChild("read", store, dir)["vaults"].size(), 1u);
    EXPECT_EQ(SystemKeychainStorage(kService).getData(kAccount), secret); // the secret was kept throughout
}

TEST(SealedIndex, StartsWithoutTheSecretServiceNeverCostTheIndex)
{
    ScratchDir dir;
    deleteSecret();
    const fs::path store = dir / "support" / "vault.idx.enc";
    auto vault = makeSyntheticVault("v_kept", dir.path().string(), 1, 3);
    {
        HybridTreeIndex writer(store, systemCrypto(false));
        writer.upsertSyntheticVault(vault.mount, vault.documents, vault.nodes);
        writer.persistEncryptedSnapshot();
    }
    // Kept byte for byte, so that any rewrite during the outages shows, even one with the same
    // content sealed anew.
    const Bytes good = readFileBytes(store);
    // More outages than set-aside files are kept.
    for (int start = 0; start < 5; ++start) {
        const auto out = runChild("outage", store, dir,
                                  {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "no-bus").string()});
        // The file on disk is good, but without the master key the child cannot open it and starts
        // empty.
        EXPECT_EQ(out["vaultsAtStart"], 0);
        EXPECT_EQ(out["persist"], "Master key unavailable");
    }
    EXPECT_EQ(readFileBytes(store), good);
    // The single entry is the store itself, so no set-aside or temporary file was left. The
    // children's result files lie one level up, in dir, and do not count.
    EXPECT_EQ(std::distance(fs::directory_iterator(store.parent_path()), fs::directory_iterator()), 1);

    // With the Secret Service back, the index is whole and takes the next change.
    HybridTreeIndex desktop(store, systemCrypto(false));
    ASSERT_EQ(desktop.listVaults().size(), 1u);
    auto more = makeSyntheticVault("v_after", dir.path().string(), 1, 1);
    desktop.upsertSyntheticVault(more.mount, more.documents, more.nodes);
    desktop.persistEncryptedSnapshot();
    // v_kept from before the outages and v_after from this run.
    EXPECT_EQ(runChild("read", store, dir)["vaults"].size(), 2u);
}

// Last in this file: leaves the default collection locked.
TEST(SystemKeychainLocked, ReadOnlyLookupOfALockedItemIsUnavailable)
{
    SystemKeychainStorage keychain(kService);
    // The item has to exist before the lock, or the lookup at the end could rightly say absent.
    keychain.setData(Bytes(32, 1), kAccount);
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_TRUE(service) << (error ? error->message : "");
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_TRUE(collection) << (error ? error->message : "");
    // The list holds plain pointers: g_list_free releases its nodes only, so the collection needs
    // its own unref.
    GList* objects = g_list_append(nullptr, collection);
    secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
    if (error) {
        // Copied because g_error_free releases the message that the skip text still needs.
        const std::string message = error->message;
        g_error_free(error);
        GTEST_SKIP() << "cannot lock the collection: " << message;
    }
    // The secret exists but cannot be read. Calling it absent would tell a caller that there is
    // none yet.
    EXPECT_EQ(SystemKeychainStorage(kService, true).lookup(kAccount).status, KeychainLookupStatus::unavailable);
    // Without a secret the MCP server side derives nothing and writes nothing.
    EXPECT_THROW(systemCrypto(true)->deriveDeviceBoundKey("index"), CryptoError);
}
