/*
 * Puts one class in front of three workers: a store that owns the SQLite connection and its mutex,
 * a folder indexer that writes through the store, and a search object that reads through it.
 * Nearly every method passes its arguments on and returns the worker's result unchanged. The
 * bookmark, vault identifier, badge and snippet helpers are static and touch neither the
 * connection nor the mutex. Locking therefore happens inside the workers, except where callers
 * take the mutex and connection to run their own SQL.
 */
#include "index/HybridTreeIndex.h"

#include "index/FolderIndexer.h"
#include "index/IndexRows.h"
#include "index/IndexSearch.h"
#include "index/IndexStore.h"
#include "index/SearchQuery.h"
#include "index/SearchSnippet.h"
#include "index/VaultDocumentIds.h"
#include "platform/ReadOnlyBookmark.h"

namespace quillstone {

// The store must be built first: the other two receive a reference to it, and the search object
// takes its mutex and connection handle once, in its constructor. Members are built in declaration
// order, so store_ has to stay first in the class; it is then also destroyed last.
HybridTreeIndex::HybridTreeIndex(std::optional<std::filesystem::path> encryptedStoreURL,
                                 std::shared_ptr<VaultCrypto> crypto, std::shared_ptr<FileSystem> fileSystem)
    : store_(std::make_unique<IndexStore>(std::move(encryptedStoreURL), std::move(crypto), std::move(fileSystem))),
      indexer_(std::make_unique<FolderIndexer>(*store_)),
      search_(std::make_unique<IndexSearch>(*store_))
{
}

// Defined here because the header only forward-declares the three workers, and unique_ptr needs
// their complete types to delete them.
HybridTreeIndex::~HybridTreeIndex() = default;

// ---------------------------------------------------------------- store

void HybridTreeIndex::persistEncryptedSnapshot() { store_->persistEncryptedSnapshot(); }

void HybridTreeIndex::upsertSyntheticVault(const VaultMount& mount, const std::vector<VaultDocument>& documents,
                                           const std::vector<TOCNode>& nodes)
{
    store_->upsertSyntheticVault(mount, documents, nodes);
}

std::vector<VaultMount> HybridTreeIndex::listVaults() { return store_->listVaults(); }

void HybridTreeIndex::setVaultReachable(const std::string& vaultId, bool reachable)
{
    store_->setVaultReachable(vaultId, reachable);
}

void HybridTreeIndex::removeVault(const std::string& vaultId) { store_->removeVault(vaultId); }

CorpusStats HybridTreeIndex::corpusStats(const std::optional<std::string>& vaultId)
{
    return store_->corpusStats(vaultId);
}

// ---------------------------------------------------------------- bookmarks

std::optional<std::vector<std::uint8_t>> HybridTreeIndex::createReadOnlyBookmark(const std::filesystem::path& url)
{
    return ReadOnlyBookmark::create(url);
}

std::optional<HybridTreeIndex::BookmarkResolution>
HybridTreeIndex::resolveReadOnlyBookmark(const std::vector<std::uint8_t>& bookmark)
{
    auto resolved = ReadOnlyBookmark::resolve(bookmark);
    // Only a failed resolution gives nothing; a stale bookmark still returns its path, so callers
    // must check isStale.
    if (!resolved) return std::nullopt;
    return BookmarkResolution{resolved->path, resolved->isStale};
}

// ---------------------------------------------------------------- indexing

VaultMount HybridTreeIndex::indexFolderReadOnly(const std::filesystem::path& folderURL,
                                                const std::optional<std::string>& vaultId,
                                                const std::optional<std::string>& displayName,
                                                const std::optional<std::vector<std::uint8_t>>& bookmarkData,
                                                std::shared_ptr<OCRProvider> ocrProvider,
                                                ThermalProfile thermalProfile)
{
    return indexer_->indexFolderReadOnly(folderURL, vaultId, displayName, bookmarkData, std::move(ocrProvider),
                                         thermalProfile);
}

// ---------------------------------------------------------------- search

SearchOutcome HybridTreeIndex::search(const std::string& query, const std::optional<std::string>& vaultId,
                                      std::int64_t limit)
{
    // The limit is clamped to 1 to 25, so 100 gives at most 25 hits. A refused query returns no
    // hits and sets isFailClosedBlocked; a query without tokens lists clauses by file name and
    // page.
    return search_->search(query, vaultId, limit);
}

std::vector<CitationHit> HybridTreeIndex::documentHits(const std::string& filename, std::int64_t page,
                                                      std::int64_t limit)
{
    // With clauses on pages 1, 3 and 5, asking for page 3 gives the order 3, 1, 5.
    return search_->documentHits(filename, page, limit);
}

std::optional<HybridTreeIndex::TOCTree> HybridTreeIndex::readTOCTree(const std::string& docIdentifier)
{
    return search_->readTOCTree(docIdentifier);
}

std::optional<HybridTreeIndex::SectionRead> HybridTreeIndex::readSectionNode(const std::string& docIdentifier,
                                                                             const std::string& nodeId,
                                                                             std::int64_t maxCharacters)
{
    // Loads the whole outline through readTOCTree, then picks the node. The bound counts
    // graphemes, not bytes, and a negative one counts as 0.
    return search_->readSectionNode(docIdentifier, nodeId, maxCharacters);
}

// ---------------------------------------------------------------- connection and shown names

std::mutex& HybridTreeIndex::indexLock() { return store_->indexLock(); }
// The mutex is not recursive: a thread holding it to use this handle must release it before
// calling search, documentHits, readTOCTree or readSectionNode, which lock it themselves.
sqlite3* HybridTreeIndex::database() const { return store_->database(); }
void HybridTreeIndex::executeScript(const std::string& sql) { store_->executeScript(sql); }

std::string HybridTreeIndex::vaultIdentifierForFolderPath(const std::string& folderPath)
{
    return FolderIndexer::vaultIdentifierForFolderPath(folderPath);
}

std::string HybridTreeIndex::clauseBadge(const std::string& clauseTitle, std::int64_t page)
{
    // Search hits get their badge from the same function, so both texts agree.
    return SearchSnippet::clauseBadge(clauseTitle, page);
}

std::pair<std::string, std::vector<TextHighlightRange>> HybridTreeIndex::buildSnippet(
    const std::string& raw, const std::string& fallback, const std::string& clauseTitle,
    const std::vector<std::string>& tokens)
{
    return SearchSnippet::buildSnippet(raw, fallback, clauseTitle, tokens);
}

} // namespace quillstone
