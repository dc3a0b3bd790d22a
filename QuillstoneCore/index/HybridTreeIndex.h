#pragma once

#include "index/CitationHit.h"
#include "index/CorpusStats.h"
#include "index/IndexError.h"
#include "index/NormalizedBBox.h"
#include "index/OCRProvider.h"
#include "index/SQLBinding.h"
#include "index/SearchOutcome.h"
#include "index/TOCNode.h"
#include "index/TextHighlightRange.h"
#include "index/ThermalProfile.h"
#include "index/VaultCrypto.h"
#include "index/VaultDocument.h"
#include "index/VaultMount.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quillstone {

// The clause index of a process: one in-memory SQLite database with an FTS5
// table, restored at start from a sealed snapshot file and written back whole,
// sealed, after each change. One object per process, shared by every thread.
//
// Lock rules: `indexLock()` guards every use of the database. It is never held
// while PDFs are read, OCR runs or a snapshot is sealed and written, and no
// other lock is taken while it is held. Operations marked "caller holds the
// lock" must be called with it held; all others take it themselves.
class HybridTreeIndex {
public:
    using IndexError = quillstone::IndexError;
    using SQLBinding = quillstone::SQLBinding;
    using DocumentWithNodes = std::pair<VaultDocument, std::vector<TOCNode>>;

    struct BookmarkResolution {
        std::filesystem::path url;
        bool isStale = false;
    };
    struct TOCTree {
        VaultDocument doc;
        std::vector<TOCNode> nodes;
    };
    struct SectionRead {
        VaultDocument doc;
        TOCNode node;
        bool truncated = false;
    };

    // Opens the in-memory database and restores the snapshot at
    // `encryptedStoreURL` when one is there. A snapshot that cannot be opened
    // leaves an empty index (and is set aside, not overwritten, at the first
    // persist). Throws IndexError::sqliteError only when the database or its
    // schema cannot be created. No URL: memory only, the disk is never touched.
    HybridTreeIndex(std::optional<std::filesystem::path> encryptedStoreURL, std::shared_ptr<VaultCrypto> crypto);
    ~HybridTreeIndex(); // closes the database; nothing is persisted
    HybridTreeIndex(const HybridTreeIndex&) = delete;
    HybridTreeIndex& operator=(const HybridTreeIndex&) = delete;

    // ---- store operations

    // Serialises under the lock, then seals and writes without it. Overlapping
    // persists land in the order their serialisations were taken; an older
    // snapshot never replaces a newer one. No store URL: returns at once.
    void persistEncryptedSnapshot();

    // Read-only bookmark of a folder (our own record of its canonical path,
    // device and inode); nothing when the folder cannot be bookmarked.
    static std::optional<std::vector<std::uint8_t>> createReadOnlyBookmark(const std::filesystem::path& url);
    // The bookmarked path and whether another item stands there now; nothing
    // for bytes that are not a bookmark or when nothing exists at the path.
    static std::optional<BookmarkResolution> resolveReadOnlyBookmark(const std::vector<std::uint8_t>& bookmark);

    // Indexes every PDF under the folder into one vault, replaces the vault's
    // rows in one transaction and persists. Blocking; call off the main thread.
    VaultMount indexFolderReadOnly(const std::filesystem::path& folderURL,
                                   const std::optional<std::string>& vaultId = std::nullopt,
                                   const std::optional<std::string>& displayName = std::nullopt,
                                   const std::optional<std::vector<std::uint8_t>>& bookmarkData = std::nullopt,
                                   std::shared_ptr<OCRProvider> ocrProvider = nullptr,
                                   ThermalProfile thermalProfile = ThermalProfile::coldAir);

    // Replaces the vault's rows with prepared records (nodes paired with their
    // document by docId; unmatched nodes dropped). Does not persist.
    void upsertSyntheticVault(const VaultMount& mount, const std::vector<VaultDocument>& documents,
                              const std::vector<TOCNode>& nodes);
    // Vaults by last indexing time, oldest first; reachable only when the
    // stored flag is set and the root path exists now. Never throws.
    std::vector<VaultMount> listVaults();
    // Does not persist.
    void setVaultReachable(const std::string& vaultId, bool reachable);
    // Deletes the vault's rows (no transaction), then persists.
    void removeVault(const std::string& vaultId);
    // Figures of one vault, or of every vault when absent or "all". Never throws.
    CorpusStats corpusStats(const std::optional<std::string>& vaultId);

    // ---- search and bounded reads (never throw)

    SearchOutcome search(const std::string& query, const std::optional<std::string>& vaultId, std::int64_t limit);
    // By document id or file name.
    std::optional<TOCTree> readTOCTree(const std::string& docIdentifier);
    std::optional<SectionRead> readSectionNode(const std::string& docIdentifier, const std::string& nodeId,
                                               std::int64_t maxCharacters);

    // ---- internal operations shared by the store, indexing and search

    std::mutex& indexLock() { return lock_; }
    // The connection; null before opening and after teardown. Caller holds the lock.
    sqlite3* database() const { return db_; }
    const std::optional<std::filesystem::path>& encryptedStoreURL() const { return encryptedStoreURL_; }
    const std::shared_ptr<VaultCrypto>& crypto() const { return crypto_; }

    // Rewrites one vault's rows in one transaction; rolls back on failure.
    // Caller holds the lock.
    void replaceVaultContents(const VaultMount& mount, const std::vector<DocumentWithNodes>& documents);
    // sqlite3_exec of a script without callback. Caller holds the lock.
    void executeScript(const std::string& sql);
    // Prepare, bind, one step (ROW or DONE), finalize. Caller holds the lock.
    void runStatement(const std::string& sql, const std::vector<SQLBinding>& bindings);
    // Binds in list order to parameters 1, 2, ...; returns the first non-OK code.
    static int bindAll(sqlite3_stmt* statement, const std::vector<SQLBinding>& bindings);
    // One TOCNode from the current row of the node query (20 columns:
    // node_id, doc_id, parent_id, title, level, page, toc_path, chapter_title,
    // clause_title, bbox_x, bbox_y, bbox_w, bbox_h, page_w, page_h,
    // before_text, full_text, after_text, token_count, line_bboxes_json).
    static TOCNode readTOCNodeRow(sqlite3_stmt* statement);
    // The line-box column: "[]" for none or on failure; decoding never fails.
    static std::string encodeLineBBoxes(const std::vector<NormalizedBBox>& boxes);
    static std::vector<NormalizedBBox> decodeLineBBoxes(const std::string& text);
    // Copy of a text column; NULL reads as "".
    static std::string columnText(sqlite3_stmt* statement, int column);

    // Indexing internals.
    static std::vector<std::filesystem::path> listPDFFiles(const std::filesystem::path& folderURL);
    // "v_" + hex of the FNV-1a 64-bit hash of the path text ("n" for a minus sign).
    static std::string vaultIdentifierForFolderPath(const std::string& folderPath);

    // Search internals (caller holds the lock for the three that read rows).
    static std::vector<std::string> queryTokens(const std::string& query);
    std::vector<CitationHit> searchNodes(const std::vector<std::string>& tokens,
                                         const std::optional<std::string>& vaultId, std::int64_t limit,
                                         std::chrono::steady_clock::time_point start);
    // The hit rows of the given FTS row ids for a match, in the given order;
    // ids without a node or document row are left out.
    std::vector<CitationHit> hitsForRowIds(const std::vector<std::int64_t>& rowIds,
                                           const std::vector<std::string>& tokens, const std::string& match,
                                           std::chrono::steady_clock::time_point start);
    std::vector<CitationHit> browseNodes(const std::optional<std::string>& vaultId, std::int64_t limit,
                                         std::chrono::steady_clock::time_point start);
    static CitationHit makeCitationHit(sqlite3_stmt* row, const std::vector<std::string>& tokens,
                                       std::chrono::steady_clock::time_point start);
    // The badge of a hit: the numbered keyword of the upper-cased clause
    // title ("CLÁUSULA 4.2"), else "NODO · PÁG. " and the page.
    static std::string clauseBadge(const std::string& clauseTitle, std::int64_t page);
    static std::pair<std::string, std::vector<TextHighlightRange>> buildSnippet(const std::string& raw,
                                                                                const std::string& fallback,
                                                                                const std::string& clauseTitle,
                                                                                const std::vector<std::string>& tokens);

    // Snapshot plumbing (caller holds the lock).
    void openDatabase();
    void migrateSchema();
    std::vector<std::uint8_t> serializeDatabase();
    void deserializeDatabase(const std::vector<std::uint8_t>& bytes);

    // Name prefix of a store file set aside because it could not be opened:
    // "<store file name>.unreadable-"; the newest three are kept.
    static constexpr const char* unreadableSuffix = ".unreadable-";
    static constexpr int unreadableKeepCount = 3;

private:
    void setUnreadableSnapshotAside();
    void restoreSealedSnapshot(const std::filesystem::path& store, const SymmetricKey& key);

    std::mutex lock_;
    sqlite3* db_ = nullptr;
    std::shared_ptr<VaultCrypto> crypto_;
    std::optional<std::filesystem::path> encryptedStoreURL_;

    // Generation of each serialisation (guarded by lock_) and of the last
    // snapshot written (guarded by writeLock_), so writes land in order.
    // writeLock_ is taken only after lock_ has been released.
    std::uint64_t serialGeneration_ = 0;
    std::mutex writeLock_;
    std::uint64_t writtenGeneration_ = 0;
    // Set when a store file existed at start but could not be opened; the
    // first persist moves it aside instead of overwriting it. Guarded by writeLock_.
    bool unreadableSnapshotPending_ = false;
};

} // namespace quillstone
