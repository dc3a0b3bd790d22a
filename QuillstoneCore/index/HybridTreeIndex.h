#pragma once

#include "index/CitationHit.h"
#include "index/CorpusStats.h"
#include "index/IndexError.h"
#include "index/IndexReads.h"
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

class FolderIndexer;
class IndexSearch;
class IndexStore;

// The clause index of a process: one in-memory SQLite database with an FTS5
// table, restored at start from a sealed snapshot file and written back whole,
// sealed, after each change. One object per process, shared by every thread.
// The store (IndexStore), the folder walk (FolderIndexer) and the search
// (IndexSearch) do the work; this is the one face the rest of the code uses.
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
    using TOCTree = quillstone::TOCTree;
    using SectionRead = quillstone::SectionRead;

    // Opens the in-memory database and restores the snapshot at
    // `encryptedStoreURL` when one is there. A snapshot that cannot be opened
    // leaves an empty index; it is loaded at a later change or persist once
    // the key opens it, and set aside (never overwritten) only when the key
    // at hand still cannot open it. Throws IndexError::sqliteError only when
    // the database or its schema cannot be created. No URL: memory only, the
    // disk is never touched. `fileSystem`: null for the real one.
    HybridTreeIndex(std::optional<std::filesystem::path> encryptedStoreURL, std::shared_ptr<VaultCrypto> crypto,
                    std::shared_ptr<FileSystem> fileSystem = nullptr);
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
    // The clauses of the documents named `filename`, those on `page` first
    // (at most `limit`, 1 to 25).
    std::vector<CitationHit> documentHits(const std::string& filename, std::int64_t page, std::int64_t limit);
    // By document id or file name.
    std::optional<TOCTree> readTOCTree(const std::string& docIdentifier);
    std::optional<SectionRead> readSectionNode(const std::string& docIdentifier, const std::string& nodeId,
                                               std::int64_t maxCharacters);

    // ---- the connection, for callers that run their own SQL

    std::mutex& indexLock();
    // The connection; null before opening and after teardown. Caller holds the lock.
    sqlite3* database() const;
    // sqlite3_exec of a script without callback. Caller holds the lock.
    void executeScript(const std::string& sql);

    // ---- names and texts the application and the portal show

    static std::string vaultIdentifierForFolderPath(const std::string& folderPath);
    // The badge of a hit: the numbered keyword of the upper-cased clause
    // title ("CLÁUSULA 4.2"), else "NODO · PÁG. " and the page.
    static std::string clauseBadge(const std::string& clauseTitle, std::int64_t page);
    static std::pair<std::string, std::vector<TextHighlightRange>> buildSnippet(const std::string& raw,
                                                                                const std::string& fallback,
                                                                                const std::string& clauseTitle,
                                                                                const std::vector<std::string>& tokens);

private:
    std::unique_ptr<IndexStore> store_;
    std::unique_ptr<FolderIndexer> indexer_;
    std::unique_ptr<IndexSearch> search_;
};

} // namespace quillstone
