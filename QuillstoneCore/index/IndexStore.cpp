#include "index/IndexStore.h"

#include "index/IndexRows.h"
#include "index/IndexStatistics.h"
#include "index/SnapshotFile.h"
#include "index/VaultDocumentIds.h"
#include "index/VaultRowWriter.h"

#include "index/SqlStatement.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <system_error>

namespace quillstone {

using namespace IndexRows;

namespace {

constexpr const char* kSnapshotPurpose = "index";

// The database's user version once the sweep for rows of another vault has
// run on it (older snapshots carry 0).
constexpr int kCleanedSchemaVersion = 1;

constexpr const char* kSchemaScript =
    "CREATE TABLE IF NOT EXISTS vaults (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    display_name TEXT NOT NULL,\n"
    "    root_path TEXT NOT NULL,\n"
    "    bookmark_b64 TEXT,\n"
    "    doc_count INTEGER NOT NULL DEFAULT 0,\n"
    "    page_count INTEGER NOT NULL DEFAULT 0,\n"
    "    ocr_label TEXT NOT NULL DEFAULT 'PP-OCRv5',\n"
    "    is_reachable INTEGER NOT NULL DEFAULT 1,\n"
    "    updated_at REAL NOT NULL,\n"
    "    refused_pages INTEGER NOT NULL DEFAULT 0,\n"
    "    unread_scans INTEGER NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS documents (\n"
    "    doc_id TEXT PRIMARY KEY,\n"
    "    vault_id TEXT NOT NULL,\n"
    "    filename TEXT NOT NULL,\n"
    "    file_path TEXT NOT NULL,\n"
    "    sha256 TEXT NOT NULL,\n"
    "    page_count INTEGER NOT NULL,\n"
    "    is_encrypted INTEGER NOT NULL DEFAULT 0,\n"
    "    allows_commenting INTEGER NOT NULL DEFAULT 1,\n"
    "    ocr_engine TEXT NOT NULL,\n"
    "    folio_label TEXT NOT NULL,\n"
    "    total_tokens_est INTEGER NOT NULL DEFAULT 1\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS toc_nodes (\n"
    "    node_id TEXT PRIMARY KEY,\n"
    "    doc_id TEXT NOT NULL,\n"
    "    parent_id TEXT,\n"
    "    title TEXT NOT NULL,\n"
    "    level INTEGER NOT NULL,\n"
    "    page INTEGER NOT NULL,\n"
    "    toc_path TEXT NOT NULL,\n"
    "    chapter_title TEXT NOT NULL,\n"
    "    clause_title TEXT NOT NULL,\n"
    "    bbox_x REAL NOT NULL,\n"
    "    bbox_y REAL NOT NULL,\n"
    "    bbox_w REAL NOT NULL,\n"
    "    bbox_h REAL NOT NULL,\n"
    "    page_w REAL NOT NULL DEFAULT 612,\n"
    "    page_h REAL NOT NULL DEFAULT 792,\n"
    "    line_bboxes_json TEXT NOT NULL DEFAULT '[]',\n"
    "    before_text TEXT NOT NULL DEFAULT '',\n"
    "    full_text TEXT NOT NULL,\n"
    "    after_text TEXT NOT NULL DEFAULT '',\n"
    "    token_count INTEGER NOT NULL DEFAULT 1\n"
    ");\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS nodes_fts USING fts5(\n"
    "    node_id UNINDEXED,\n"
    "    doc_id UNINDEXED,\n"
    "    vault_id UNINDEXED,\n"
    "    doc_name,\n"
    "    toc_path,\n"
    "    content,\n"
    "    tokenize='unicode61 remove_diacritics 2'\n"
    ");";

std::string decimal(long long value) { return std::to_string(value); }

using Statement = SqlStatement;

// A deserialised database may grow only up to SQLite's default cap of
// 1 GiB, after which every write fails as "disk is full": an index restored
// near that size could take no change at all. The cap goes up to what one
// SQLite allocation can hold (just under 2 GiB), the true ceiling of an
// in-memory image.
void liftSizeLimit(sqlite3* db)
{
    sqlite3_int64 limit = 0x7FFF0000;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_SIZE_LIMIT, &limit);
}

} // namespace

// ---------------------------------------------------------------- lifetime

IndexStore::IndexStore(std::optional<std::filesystem::path> encryptedStoreURL, std::shared_ptr<VaultCrypto> crypto,
                       std::shared_ptr<FileSystem> fileSystem)
    : crypto_(std::move(crypto)), encryptedStoreURL_(std::move(encryptedStoreURL))
{
    if (encryptedStoreURL_) {
        snapshotFile_.emplace(*encryptedStoreURL_, std::move(fileSystem));
        snapshotFile_->removeDeadTemporaries();
    }
    openDatabase();
}

IndexStore::~IndexStore()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (db_) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

void IndexStore::openDatabase()
{
    std::lock_guard<std::mutex> guard(lock_);
    resetToEmptyDatabase();
    if (!snapshotFile_ || !snapshotFile_->exists()) return;
    try {
        if (!crypto_) throw CryptoError(CryptoError::Kind::keyUnavailable);
        const SymmetricKey key = crypto_->deriveDeviceBoundKey(kSnapshotPurpose);
        restoreSealedSnapshot(snapshotFile_->path(), key);
        migrateSchema();
    } catch (const std::exception&) {
        // The index starts empty and the file stays as it is: a missing key
        // is no proof of damage. The next change or persist tries it again.
        resetToEmptyDatabase();
        snapshotPending_ = true;
        pendingChangeBase_ = sqlite3_total_changes64(db_);
    }
}

void IndexStore::resetToEmptyDatabase()
{
    if (db_) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK || !handle) {
        if (handle) sqlite3_close(handle);
        throw IndexError::sqliteError("Unable to open in-memory SQLite FTS5 database");
    }
    db_ = handle;
    executeScript(kSchemaScript);
    migrateSchema();
}

bool IndexStore::changedWhilePending() const
{
    return snapshotPending_ && db_ && sqlite3_total_changes64(db_) != pendingChangeBase_;
}

void IndexStore::replaceDatabase(const std::vector<std::uint8_t>& image)
{
    try {
        deserializeDatabase(image);
        migrateSchema();
    } catch (...) {
        resetToEmptyDatabase();
        throw;
    }
}

void IndexStore::loadSnapshotIfPending()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!snapshotPending_ || changedWhilePending() || !encryptedStoreURL_ || !crypto_) return;
    }
    // Key and file outside the lock: the keyring may take its time.
    std::optional<SymmetricKey> key;
    try {
        key = crypto_->deriveDeviceBoundKey(kSnapshotPurpose);
    } catch (const std::exception&) {
        return; // still no key: the change goes to the in-memory index only
    }
    auto image = snapshotFile_->open(*key);
    if (!image) return; // damaged: set aside at the next persist
    std::lock_guard<std::mutex> guard(lock_);
    if (!snapshotPending_ || changedWhilePending()) return;
    try {
        replaceDatabase(*image);
        snapshotPending_ = false;
    } catch (const std::exception&) {
        // Still pending; the index is empty again, as before.
        pendingChangeBase_ = sqlite3_total_changes64(db_);
    }
}

// ---------------------------------------------------------------- snapshot

void IndexStore::restoreSealedSnapshot(const std::filesystem::path& store, const SymmetricKey& key)
{
    // The file is decrypted piece by piece straight into the buffer SQLite
    // takes over, and handed to SQLite only once the tag has checked: the
    // image is never in memory twice.
    if (!db_) throw IndexError::sqliteError("Database closed");
    unsigned char* buffer = nullptr;
    std::size_t length = 0;
    try {
        VaultCrypto::openFileInto(store, key, [&](std::size_t n) {
            length = n;
            buffer = static_cast<unsigned char*>(sqlite3_malloc64(std::max<std::size_t>(n, 1)));
            return buffer;
        }, snapshotFile_->fileSystem());
    } catch (...) {
        sqlite3_free(buffer);
        throw;
    }
    // From here the buffer belongs to SQLite, also when the call fails.
    const int rc = sqlite3_deserialize(db_, "main", buffer, static_cast<sqlite3_int64>(length),
                                       static_cast<sqlite3_int64>(length),
                                       SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    if (rc != SQLITE_OK) throw IndexError::sqliteError("sqlite3_deserialize failed (" + decimal(rc) + ")");
    liftSizeLimit(db_);
}

void IndexStore::deserializeDatabase(const std::vector<std::uint8_t>& bytes)
{
    if (!db_) throw IndexError::sqliteError("Database closed");
    auto* buffer = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
    if (!buffer) throw IndexError::sqliteError("sqlite3_malloc64 failed");
    std::copy(bytes.begin(), bytes.end(), buffer);
    // From here the buffer belongs to SQLite, also when the call fails.
    const int rc = sqlite3_deserialize(db_, "main", buffer, static_cast<sqlite3_int64>(bytes.size()),
                                       static_cast<sqlite3_int64>(bytes.size()),
                                       SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    if (rc != SQLITE_OK) throw IndexError::sqliteError("sqlite3_deserialize failed (" + decimal(rc) + ")");
    liftSizeLimit(db_);
}

std::vector<std::uint8_t> IndexStore::serializeDatabase()
{
    if (!db_) throw IndexError::sqliteError("Database closed");
    sqlite3_int64 size = 0;
    unsigned char* data = sqlite3_serialize(db_, "main", &size, 0);
    if (!data || size <= 0) {
        if (data) sqlite3_free(data);
        throw IndexError::sqliteError("sqlite3_serialize failed");
    }
    std::vector<std::uint8_t> bytes(data, data + size);
    sqlite3_free(data);
    return bytes;
}

void IndexStore::migrateSchema()
{
    const auto hasColumn = [this](const char* pragma, const char* column) {
        Statement st;
        if (db_ && sqlite3_prepare_v2(db_, pragma, -1, &st.handle, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st.handle) == SQLITE_ROW) {
                if (columnText(st.handle, 1) == column) return true;
            }
        }
        return false;
    };
    if (!hasColumn("PRAGMA table_info(toc_nodes);", "line_bboxes_json"))
        executeScript("ALTER TABLE toc_nodes ADD COLUMN line_bboxes_json TEXT NOT NULL DEFAULT '[]';");
    // (A snapshot without a vaults table has no vaults to count for.)
    if (!hasColumn("PRAGMA table_info(vaults);", "refused_pages")) {
        try {
            executeScript("ALTER TABLE vaults ADD COLUMN refused_pages INTEGER NOT NULL DEFAULT 0;");
        } catch (const IndexError&) {
        }
    }
    // Snapshots from before unread scans were counted say none were.
    if (!hasColumn("PRAGMA table_info(vaults);", "unread_scans")) {
        try {
            executeScript("ALTER TABLE vaults ADD COLUMN unread_scans INTEGER NOT NULL DEFAULT 0;");
        } catch (const IndexError&) {
        }
    }
    // Snapshots written before a file could belong to two vaults may hold
    // full-text rows of a vault whose document another vault took over:
    // they made that clause appear twice. The first vault finds the file
    // again at its next indexing. A snapshot without these tables has no
    // such rows. The sweep reads every row, so it runs once per snapshot:
    // the database's user version records that it has been done.
    if (userVersion() >= kCleanedSchemaVersion) return;
    try {
        executeScript("DELETE FROM nodes_fts WHERE rowid IN (SELECT f.rowid FROM nodes_fts f "
                      "LEFT JOIN toc_nodes n ON n.node_id = f.node_id LEFT JOIN documents d ON d.doc_id = n.doc_id "
                      "WHERE d.doc_id IS NULL OR d.vault_id <> f.vault_id);");
        executeScript("PRAGMA user_version = " + decimal(kCleanedSchemaVersion) + ";");
    } catch (const IndexError&) {
    }
}

int IndexStore::userVersion() const
{
    Statement st;
    if (!db_ || sqlite3_prepare_v2(db_, "PRAGMA user_version;", -1, &st.handle, nullptr) != SQLITE_OK ||
        sqlite3_step(st.handle) != SQLITE_ROW)
        return 0;
    return sqlite3_column_int(st.handle, 0);
}

void IndexStore::persistEncryptedSnapshot()
{
    if (!encryptedStoreURL_) return;
    // SQLite's own copy of the image, released with sqlite3_free.
    std::unique_ptr<unsigned char, void (*)(void*)> image(nullptr, sqlite3_free);
    std::size_t size = 0;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!db_) throw IndexError::sqliteError("Database closed");
        sqlite3_int64 length = 0;
        image.reset(sqlite3_serialize(db_, "main", &length, 0));
        if (!image || length <= 0) throw IndexError::sqliteError("sqlite3_serialize failed");
        size = static_cast<std::size_t>(length);
        generation = ++serialGeneration_;
    }
    if (!crypto_) throw CryptoError(CryptoError::Kind::keyUnavailable);
    const SymmetricKey key = crypto_->deriveDeviceBoundKey(kSnapshotPurpose);
    // Sealing and writing run outside the index lock, one at a time, in
    // generation order: an older snapshot never replaces a newer one.
    std::lock_guard<std::mutex> writeGuard(writeLock_);
    if (generation <= writtenGeneration_) return; // a newer snapshot is already in the file
    snapshotFile_->removeDeadTemporaries();
    bool pending = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        pending = snapshotPending_;
    }
    if (pending) {
        if (auto saved = snapshotFile_->open(key)) {
            // It opens with the key we are about to seal with: it is the
            // index, not damage. Load it; the file stays as it is.
            bool changed = false;
            {
                std::lock_guard<std::mutex> guard(lock_);
                changed = changedWhilePending();
                replaceDatabase(*saved);
                snapshotPending_ = false;
                writtenGeneration_ = serialGeneration_; // images taken before this hold the empty index
            }
            if (changed) throw IndexError::savedIndexReloaded();
            return;
        }
        snapshotFile_->setAside(key);
        std::lock_guard<std::mutex> guard(lock_);
        snapshotPending_ = false;
    }
    // Sealed and written a piece at a time: besides the index, memory holds
    // this one image and nothing more.
    snapshotFile_->write(image.get(), size, key);
    writtenGeneration_ = generation;
}

// ---------------------------------------------------------------- statements

void IndexStore::executeScript(const std::string& sql)
{
    if (!db_) throw IndexError::sqliteError("Database closed");
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string detail = message ? std::string(message) : "SQLite error " + decimal(rc);
        if (message) sqlite3_free(message);
        throw IndexError::sqliteError(detail);
    }
    if (message) sqlite3_free(message);
}

void IndexStore::runStatement(const std::string& sql, const std::vector<SQLBinding>& bindings)
{
    if (!db_) throw IndexError::sqliteError("Database closed");
    Statement st;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.handle, nullptr) != SQLITE_OK)
        throw IndexError::sqliteError(sqlite3_errmsg(db_));
    if (bindAll(st.handle, bindings) != SQLITE_OK) throw IndexError::sqliteError(sqlite3_errmsg(db_));
    const int rc = sqlite3_step(st.handle);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw IndexError::sqliteError(sqlite3_errmsg(db_));
}

// ---------------------------------------------------------------- vault rows

void IndexStore::replaceVaultContents(const VaultMount& mount, const std::vector<DocumentWithNodes>& documents)
{
    if (!db_) throw IndexError::sqliteError("Database closed");
    executeScript("BEGIN IMMEDIATE TRANSACTION;");
    try {
        const SQLBinding id = SQLBinding::text(mount.id);
        const std::set<std::string> ownBefore = VaultDocumentIds::documentIdsOfVault(db_, mount.id);
        runStatement("DELETE FROM nodes_fts WHERE vault_id = ?;", {id});
        runStatement("DELETE FROM toc_nodes WHERE doc_id IN (SELECT doc_id FROM documents WHERE vault_id = ?);", {id});
        runStatement("DELETE FROM documents WHERE vault_id = ?;", {id});
        runStatement("INSERT OR REPLACE INTO vaults (id, display_name, root_path, bookmark_b64, doc_count, page_count, "
                     "ocr_label, is_reachable, updated_at, refused_pages, unread_scans)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
                     {id, SQLBinding::text(mount.displayName), SQLBinding::text(mount.rootPath),
                      mount.bookmarkBase64 ? SQLBinding::text(*mount.bookmarkBase64) : SQLBinding::null(),
                      SQLBinding::integer(mount.documentCount), SQLBinding::integer(mount.pageCount),
                      SQLBinding::text(mount.ocrEngineLabel), SQLBinding::integer(mount.isReachable ? 1 : 0),
                      SQLBinding::real(secondsSince1970(mount.lastIndexedAt)),
                      SQLBinding::integer(mount.refusedPageCount), SQLBinding::integer(mount.unreadScannedPages)});
        // Each insert prepared once for the whole vault, not once per row.
        VaultRowWriter rows(db_);
        for (const auto& [givenDoc, givenNodes] : documents) {
            // The same file may be mounted in several vaults: its plain
            // identifier stays with the vault that holds it, the others
            // store it under an identifier of their own.
            const std::string own = VaultDocumentIds::documentIdForVault(db_, givenDoc.docId, mount.id, ownBefore);
            if (own == givenDoc.docId) {
                rows.write(givenDoc, givenNodes);
                continue;
            }
            VaultDocument doc = givenDoc;
            std::vector<TOCNode> nodes = givenNodes;
            doc.docId = own;
            for (TOCNode& node : nodes) {
                if (node.nodeId.rfind(givenDoc.docId, 0) == 0)
                    node.nodeId = own + node.nodeId.substr(givenDoc.docId.size());
                node.docId = own;
            }
            rows.write(doc, nodes);
        }
        executeScript("COMMIT;");
    } catch (...) {
        try {
            executeScript("ROLLBACK;");
        } catch (...) {
        }
        throw;
    }
}

void IndexStore::upsertSyntheticVault(const VaultMount& mount, const std::vector<VaultDocument>& documents,
                                           const std::vector<TOCNode>& nodes)
{
    std::vector<DocumentWithNodes> pairs;
    pairs.reserve(documents.size());
    std::map<std::string, std::vector<TOCNode>> grouped;
    for (const auto& node : nodes) grouped[node.docId].push_back(node);
    for (const auto& doc : documents) {
        auto it = grouped.find(doc.docId);
        pairs.emplace_back(doc, it == grouped.end() ? std::vector<TOCNode>{} : it->second);
    }
    loadSnapshotIfPending();
    std::lock_guard<std::mutex> guard(lock_);
    replaceVaultContents(mount, pairs);
}

std::vector<VaultMount> IndexStore::listVaults()
{
    std::vector<VaultMount> vaults;
    std::lock_guard<std::mutex> guard(lock_);
    if (!db_) return vaults;
    Statement st;
    if (sqlite3_prepare_v2(db_,
                           "SELECT id, display_name, root_path, bookmark_b64, doc_count, page_count, ocr_label, "
                           "is_reachable, updated_at, refused_pages, unread_scans FROM vaults ORDER BY updated_at ASC;",
                           -1, &st.handle, nullptr) != SQLITE_OK)
        return vaults;
    while (sqlite3_step(st.handle) == SQLITE_ROW) {
        VaultMount m;
        m.id = columnText(st.handle, 0);
        m.displayName = columnText(st.handle, 1);
        m.rootPath = columnText(st.handle, 2);
        if (sqlite3_column_type(st.handle, 3) != SQLITE_NULL) m.bookmarkBase64 = columnText(st.handle, 3);
        m.documentCount = sqlite3_column_int(st.handle, 4);
        m.pageCount = sqlite3_column_int(st.handle, 5);
        m.ocrEngineLabel = columnText(st.handle, 6);
        std::error_code ec;
        m.isReachable = sqlite3_column_int64(st.handle, 7) != 0 && !m.rootPath.empty() &&
                        std::filesystem::exists(m.rootPath, ec);
        m.lastIndexedAt = dateFromSecondsSince1970(sqlite3_column_double(st.handle, 8));
        m.refusedPageCount = sqlite3_column_int64(st.handle, 9);
        m.unreadScannedPages = sqlite3_column_int64(st.handle, 10);
        vaults.push_back(std::move(m));
    }
    return vaults;
}

void IndexStore::setVaultReachable(const std::string& vaultId, bool reachable)
{
    loadSnapshotIfPending();
    std::lock_guard<std::mutex> guard(lock_);
    if (!db_) return;
    runStatement("UPDATE vaults SET is_reachable = ? WHERE id = ?;",
                 {SQLBinding::integer(reachable ? 1 : 0), SQLBinding::text(vaultId)});
}

void IndexStore::removeVault(const std::string& vaultId)
{
    loadSnapshotIfPending();
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (db_) {
            const SQLBinding id = SQLBinding::text(vaultId);
            runStatement("DELETE FROM nodes_fts WHERE vault_id = ?;", {id});
            runStatement("DELETE FROM toc_nodes WHERE doc_id IN (SELECT doc_id FROM documents WHERE vault_id = ?);",
                         {id});
            runStatement("DELETE FROM documents WHERE vault_id = ?;", {id});
            runStatement("DELETE FROM vaults WHERE id = ?;", {id});
        }
    }
    persistEncryptedSnapshot();
}

CorpusStats IndexStore::corpusStats(const std::optional<std::string>& vaultId)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!db_) return CorpusStats();
    return IndexStatistics::corpusStats(db_, vaultId);
}

} // namespace quillstone
