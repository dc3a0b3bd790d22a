// The sealed index against a disk that fails and a writer that dies: a failed
// write, a failed flush, a crash between writing and renaming the temporary.
// Whatever happens, the last good sealed index opens, and temporaries of
// dead writers (never those of live ones) are cleared at the next start or persist.
#include "index/HybridTreeIndex.h"
#include "platform/AtomicFile.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <set>
#include <thread>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

namespace {

// Thrown where the process "dies": from then on the file system refuses
// everything, so nobody can tidy up, and the dead writer's files are closed.
struct SimulatedCrash {};

enum class Fault { none, createFails, writeFailsAtStart, writeFailsHalfway, crashHalfway, flushFails,
                   crashBeforeRename, renameFails, crashAfterRename, folderFlushFails };

// The real file system with one fault armed for the next atomic write.
class FaultyFileSystem : public FileSystem {
public:
    Fault fault = Fault::none;
    bool crashed = false;

    class File : public WritableFile {
    public:
        File(FaultyFileSystem& owner, std::unique_ptr<WritableFile> inner) : owner_(owner), inner_(std::move(inner)) {}
        void append(std::string_view bytes) override
        {
            owner_.alive();
            const Fault f = owner_.fault;
            if (f == Fault::writeFailsAtStart) fail(ENOSPC);
            if (f == Fault::writeFailsHalfway || f == Fault::crashHalfway) {
                inner_->append(bytes.substr(0, bytes.size() / 2));
                if (f == Fault::crashHalfway) owner_.crash();
                fail(ENOSPC);
            }
            inner_->append(bytes);
        }
        void sync() override
        {
            owner_.alive();
            if (owner_.fault == Fault::flushFails) fail(EIO);
            inner_->sync();
        }
        void close() override
        {
            owner_.alive();
            inner_->close();
        }

    private:
        [[noreturn]] static void fail(int error) { throw std::system_error(error, std::generic_category(), "injected"); }
        FaultyFileSystem& owner_;
        std::unique_ptr<WritableFile> inner_; // closed with this: a dead writer holds no lock
    };

    std::unique_ptr<ReadableFile> openForReading(const fs::path& file) override
    {
        alive();
        return real_->openForReading(file);
    }
    std::unique_ptr<WritableFile> createNew(const fs::path& file, std::optional<mode_t> mode) override
    {
        alive();
        if (fault == Fault::createFails) throw std::system_error(EACCES, std::generic_category(), "injected");
        return std::make_unique<File>(*this, real_->createNew(file, mode));
    }
    void rename(const fs::path& from, const fs::path& to) override
    {
        alive();
        if (fault == Fault::crashBeforeRename) crash();
        if (fault == Fault::renameFails) throw std::system_error(EIO, std::generic_category(), "injected");
        real_->rename(from, to);
        if (fault == Fault::crashAfterRename) crash();
    }
    void remove(const fs::path& file) override
    {
        alive();
        real_->remove(file);
    }
    void syncFolder(const fs::path& folder) override
    {
        alive();
        if (fault == Fault::folderFlushFails) throw std::system_error(EIO, std::generic_category(), "injected");
        real_->syncFolder(folder);
    }
    std::vector<std::string> listFolder(const fs::path& folder) override
    {
        alive();
        return real_->listFolder(folder);
    }
    bool removeIfAbandoned(const fs::path& file) override
    {
        alive();
        return real_->removeIfAbandoned(file);
    }

private:
    void alive() const
    {
        if (crashed) throw SimulatedCrash{};
    }
    [[noreturn]] void crash()
    {
        crashed = true;
        throw SimulatedCrash{};
    }
    std::shared_ptr<FileSystem> real_ = FileSystem::standard();
};

std::vector<fs::path> temporaries(const fs::path& store)
{
    return filesStartingWith(store.parent_path(), AtomicFile::temporaryPrefix(store));
}

void addVault(HybridTreeIndex& index, const std::string& id, const fs::path& root)
{
    auto v = makeSyntheticVault(id, root.string(), 2, 3);
    index.upsertSyntheticVault(v.mount, v.documents, v.nodes);
}

} // namespace

TEST(SealedIndexFaults, LastGoodIndexOpensWhateverTheDiskDoes)
{
    struct Case {
        const char* what;
        Fault fault;
        bool crashes;             // the writer dies (SimulatedCrash) instead of failing
        bool newIndexIsOnDisk;    // the rename happened
        std::size_t temporariesLeft;
    } cases[] = {
        {"temporary cannot be created", Fault::createFails, false, false, 0},
        {"disk full at the first byte", Fault::writeFailsAtStart, false, false, 0},
        {"disk full half-way", Fault::writeFailsHalfway, false, false, 0},
        {"flush fails", Fault::flushFails, false, false, 0},
        {"rename fails", Fault::renameFails, false, false, 0},
        {"folder flush fails after the rename", Fault::folderFlushFails, false, true, 0},
        {"crash half-way through the write", Fault::crashHalfway, true, false, 1},
        {"crash between write and rename", Fault::crashBeforeRename, true, false, 1},
        {"crash right after the rename", Fault::crashAfterRename, true, true, 0},
    };
    auto keychain = std::make_shared<InMemoryVaultKeychain>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const fs::path store = dir / "vault.idx.enc";
        auto disk = std::make_shared<FaultyFileSystem>();
        {
            HybridTreeIndex index(store, memoryCrypto(keychain), disk);
            addVault(index, "v_good", dir.path());
            index.persistEncryptedSnapshot();
            const auto good = readFileBytes(store);

            addVault(index, "v_next", dir.path());
            disk->fault = c.fault;
            if (c.crashes) {
                EXPECT_THROW(index.persistEncryptedSnapshot(), SimulatedCrash);
            } else if (c.newIndexIsOnDisk) {
                EXPECT_NO_THROW(index.persistEncryptedSnapshot());
            } else {
                EXPECT_THROW(index.persistEncryptedSnapshot(), std::system_error);
                EXPECT_EQ(readFileBytes(store), good); // untouched, not merely readable
            }
            EXPECT_EQ(temporaries(store).size(), c.temporariesLeft);
            if (!c.crashes) {
                // The same index, once the disk behaves, saves what it holds.
                disk->fault = Fault::none;
                index.persistEncryptedSnapshot();
                EXPECT_EQ(storedVaultIds(store, memoryCrypto(keychain)), (std::set<std::string>{"v_good", "v_next"}));
            }
        } // a crashed process is gone: nothing more from it
        if (!c.crashes) continue;
        // Next start, on the real disk: the last good index opens and the
        // dead writer's temporary is gone.
        HybridTreeIndex restarted(store, memoryCrypto(keychain));
        const std::set<std::string> expected =
            c.newIndexIsOnDisk ? std::set<std::string>{"v_good", "v_next"} : std::set<std::string>{"v_good"};
        EXPECT_EQ(vaultIds(restarted), expected);
        EXPECT_TRUE(temporaries(store).empty());
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

namespace {

// A writer of `store` in a child process that stops half-way through its
// temporary and is killed there: a real dead writer.
void leaveTemporaryOfKilledWriter(const fs::path& store, const std::vector<std::uint8_t>& bytes)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        AtomicFile::write(store, [&](const AtomicFile::Append& append) {
            append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size() / 2));
            const char one = 1;
            (void)!::write(ready[1], &one, 1);
            for (;;) ::pause();
        }, 0600);
        ::_exit(0);
    }
    ::close(ready[1]);
    char one = 0;
    ASSERT_EQ(::read(ready[0], &one, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
}

} // namespace

TEST(SealedIndexFaults, TemporariesOfKilledWritersGoAtNextStartAndPersist)
{
    ScratchDir dir;
    auto keychain = std::make_shared<InMemoryVaultKeychain>();
    const fs::path store = dir / "vault.idx.enc";
    const auto good = saveIndexWithVault(store, memoryCrypto(keychain), "v_good");

    for (int i = 0; i < 3; ++i) leaveTemporaryOfKilledWriter(store, good);
    ASSERT_EQ(temporaries(store).size(), 3u);
    // Another file's temporaries are not the store's business.
    writeFileBytes(dir / ".notes.txt.tmp-1-1", {1, 2});
    HybridTreeIndex index(store, memoryCrypto(keychain));
    EXPECT_TRUE(temporaries(store).empty());
    EXPECT_EQ(vaultIds(index), std::set<std::string>{"v_good"});
    EXPECT_TRUE(fs::exists(dir / ".notes.txt.tmp-1-1"));

    // Killed while this index runs: its next persist clears it.
    leaveTemporaryOfKilledWriter(store, good);
    ASSERT_EQ(temporaries(store).size(), 1u);
    addVault(index, "v_more", dir.path());
    index.persistEncryptedSnapshot();
    EXPECT_TRUE(temporaries(store).empty());
    EXPECT_EQ(storedVaultIds(store, memoryCrypto(keychain)), (std::set<std::string>{"v_good", "v_more"}));
}

TEST(SealedIndexFaults, LiveWritersTemporaryIsLeftAlone)
{
    ScratchDir dir;
    auto keychain = std::make_shared<InMemoryVaultKeychain>();
    const fs::path store = dir / "vault.idx.enc";
    const auto sealed = saveIndexWithVault(store, memoryCrypto(keychain), "v_live");
    const std::string_view bytes(reinterpret_cast<const char*>(sealed.data()), sealed.size());

    // A writer (its own open file, as another process would have) paused
    // half-way while a second index starts and persists beside it.
    std::mutex m;
    std::condition_variable cv;
    bool halfway = false, goOn = false;
    std::thread writer([&] {
        AtomicFile::write(store, [&](const AtomicFile::Append& append) {
            append(bytes.substr(0, bytes.size() / 2));
            std::unique_lock<std::mutex> guard(m);
            halfway = true;
            cv.notify_all();
            cv.wait(guard, [&] { return goOn; });
            append(bytes.substr(bytes.size() / 2));
        }, 0600);
    });
    {
        std::unique_lock<std::mutex> guard(m);
        cv.wait(guard, [&] { return halfway; });
    }
    const auto live = temporaries(store);
    ASSERT_EQ(live.size(), 1u);
    {
        HybridTreeIndex other(store, memoryCrypto(keychain));
        addVault(other, "v_other", dir.path());
        other.persistEncryptedSnapshot();
        EXPECT_EQ(temporaries(store), live);
        EXPECT_EQ(AtomicFile::removeDeadTemporaries(store), 0);
    }
    {
        std::lock_guard<std::mutex> guard(m);
        goOn = true;
        cv.notify_all();
    }
    writer.join();
    EXPECT_TRUE(temporaries(store).empty());
    EXPECT_EQ(readFileBytes(store), sealed); // the live writer finished its file
}
