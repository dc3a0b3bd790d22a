#pragma once

#include "index/CorpusStats.h"
#include "index/IndexError.h"
#include "index/SQLBinding.h"
#include "index/SnapshotFile.h"
#include "index/TOCNode.h"
#include "index/VaultCrypto.h"
#include "index/VaultDocument.h"
#include "index/VaultMount.h"
#include "platform/FileSystem.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace quillstone {

// The clause index's store: one in-memory SQLite database with an FTS5
// table, restored at start from a sealed snapshot file and written back
// whole, sealed, after each change.
//
// Lock rules: `indexLock()` guards every use of the database. It is never held
// while a snapshot is sealed and written, and no other lock is taken while it
// is held. Operations marked "caller holds the lock" must be called with it
// held; all others take it themselves.
class IndexStore {
public:
    using DocumentWithNodes = std::pair<VaultDocument, std::vector<TOCNode>>;

    // Opens the in-memory database and restores the snapshot at
    // `encryptedStoreURL` when one is there; temporaries that dead writers
    // left beside it are removed. A snapshot that cannot be opened leaves an
    // empty index and stays "pending" (see loadSnapshotIfPending and
    // persistEncryptedSnapshot). Throws IndexError::sqliteError only when the
    // database or its schema cannot be created. No URL: memory only, the disk
    // is never touched. `fileSystem`: null for the real one.
    IndexStore(std::optional<std::filesystem::path> encryptedStoreURL, std::shared_ptr<VaultCrypto> crypto,
               std::shared_ptr<FileSystem> fileSystem = nullptr);
    ~IndexStore(); // closes the database; nothing is persisted
    IndexStore(const IndexStore&) = delete;
    IndexStore& operator=(const IndexStore&) = delete;

    std::mutex& indexLock() { return lock_; }
    // The connection; null before opening and after teardown. Caller holds the lock.
    sqlite3* database() const { return db_; }
    // The same handle, for readers that keep a reference to it.
    sqlite3* const& databaseHandle() const { return db_; }
    const std::optional<std::filesystem::path>& encryptedStoreURL() const { return encryptedStoreURL_; }
    const std::shared_ptr<VaultCrypto>& crypto() const { return crypto_; }

    // Serialises under the lock, then seals and writes without it. Overlapping
    // persists land in the order their serialisations were taken; an older
    // snapshot never replaces a newer one. No store URL: returns at once.
    // Throws CryptoError(keyUnavailable) without writing when there is no key.
    // A pending snapshot is tried again with the key first: when it opens now
    // it is loaded and kept as it is (never set aside), and a change made on
    // the empty index meanwhile is refused with IndexError::savedIndexReloaded;
    // only one that still cannot be opened with the key is set aside.
    void persistEncryptedSnapshot();

    // Before a change: a pending snapshot (one the keyring had no key for at
    // start) is loaded now if the key has come, so the change lands on it.
    // Quietly leaves it pending otherwise. Takes the lock itself.
    void loadSnapshotIfPending();

    // Rewrites one vault's rows in one transaction; rolls back on failure.
    // Caller holds the lock.
    // A file mounted in two vaults belongs to both: the vault that holds its
    // plain identifier keeps it, another stores it under
    // vaultQualifiedDocumentId, and a vault keeps the identifier its
    // documents had, so stored citations go on working.
    void replaceVaultContents(const VaultMount& mount, const std::vector<DocumentWithNodes>& documents);
    void upsertSyntheticVault(const VaultMount& mount, const std::vector<VaultDocument>& documents,
                              const std::vector<TOCNode>& nodes);
    std::vector<VaultMount> listVaults();
    void setVaultReachable(const std::string& vaultId, bool reachable);
    void removeVault(const std::string& vaultId);
    CorpusStats corpusStats(const std::optional<std::string>& vaultId);

    // sqlite3_exec of a script without callback. Caller holds the lock.
    void executeScript(const std::string& sql);
    // Prepare, bind, one step (ROW or DONE), finalize. Caller holds the lock.
    void runStatement(const std::string& sql, const std::vector<SQLBinding>& bindings);

    // Name prefix of a store file set aside because it could not be opened:
    // "<store file name>.unreadable-"; the newest three are kept, and beyond
    // them the newest one that still opens with this machine's key.
    static constexpr const char* unreadableSuffix = SnapshotFile::unreadableSuffix;
    static constexpr int unreadableKeepCount = SnapshotFile::keepCount;

private:
    void openDatabase();
    void migrateSchema();
    // The database's PRAGMA user_version; 0 when it cannot be read.
    int userVersion() const;
    std::vector<std::uint8_t> serializeDatabase();
    void deserializeDatabase(const std::vector<std::uint8_t>& bytes);
    void restoreSealedSnapshot(const std::filesystem::path& store, const SymmetricKey& key);
    // Replaces the whole database with a plaintext image; an image SQLite
    // refuses leaves an empty index. Caller holds the lock.
    void replaceDatabase(const std::vector<std::uint8_t>& image);
    void resetToEmptyDatabase();
    // Whether any row of the empty index has changed since the snapshot
    // became pending (caller holds the lock).
    bool changedWhilePending() const;

    std::mutex lock_;
    sqlite3* db_ = nullptr;
    std::shared_ptr<VaultCrypto> crypto_;
    std::optional<std::filesystem::path> encryptedStoreURL_;
    std::optional<SnapshotFile> snapshotFile_; // with a store URL only

    // Generation of each serialisation (guarded by lock_) and of the last
    // snapshot written (guarded by writeLock_), so writes land in order.
    // writeLock_ is taken only after lock_ has been released; while it is
    // held, lock_ may be taken briefly (never the other way round).
    std::uint64_t serialGeneration_ = 0;
    std::mutex writeLock_;
    std::uint64_t writtenGeneration_ = 0;
    // Set when a store file existed at start but could not be opened (no key,
    // or damaged), with SQLite's count of changed rows at that moment.
    // Guarded by lock_.
    bool snapshotPending_ = false;
    std::int64_t pendingChangeBase_ = 0;
};

} // namespace quillstone
