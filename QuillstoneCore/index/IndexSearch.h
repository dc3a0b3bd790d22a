#pragma once

#include "index/CitationHit.h"
#include "index/IndexReads.h"
#include "index/SearchOutcome.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quillstone {

class IndexStore;

// Search and bounded reads over the store's rows. Takes the store's lock for
// each call; never throws.
class IndexSearch {
public:
    explicit IndexSearch(IndexStore& store);

    SearchOutcome search(const std::string& query, const std::optional<std::string>& vaultId, std::int64_t limit);
    // The clauses of the documents with this file name, those on `page`
    // first, then the others by page, each page in reading order; at most
    // `limit` (1 to 25). Exact where a search for the name would rank
    // other clauses first.
    std::vector<CitationHit> documentHits(const std::string& filename, std::int64_t page, std::int64_t limit);
    // By document id or file name.
    std::optional<TOCTree> readTOCTree(const std::string& docIdentifier);
    std::optional<SectionRead> readSectionNode(const std::string& docIdentifier, const std::string& nodeId,
                                               std::int64_t maxCharacters);

    // One hit from the current row of the hit query (its 28 columns).
    static CitationHit makeCitationHit(sqlite3_stmt* row, const std::vector<std::string>& tokens,
                                       std::chrono::steady_clock::time_point start);

private:
    // Caller holds the lock.
    std::vector<CitationHit> searchNodes(const std::vector<std::string>& tokens, bool lastWordFinished,
                                         const std::optional<std::string>& vaultId, std::int64_t limit,
                                         std::chrono::steady_clock::time_point start);
    // The hit rows of the given FTS row ids for a match, in the given order;
    // ids without a node or document row are left out.
    std::vector<CitationHit> hitsForRowIds(const std::vector<std::int64_t>& rowIds,
                                           const std::vector<std::string>& tokens, const std::string& match,
                                           std::chrono::steady_clock::time_point start);
    std::vector<CitationHit> browseNodes(const std::optional<std::string>& vaultId, std::int64_t limit,
                                         std::chrono::steady_clock::time_point start);

    std::mutex& lock_;
    sqlite3* const& db_;
};

} // namespace quillstone
