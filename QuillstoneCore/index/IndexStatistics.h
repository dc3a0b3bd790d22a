#pragma once

#include "index/CorpusStats.h"

#include <optional>
#include <string>

struct sqlite3;

// Corpus figures read from the index's rows.
namespace quillstone::IndexStatistics {

// Documents, pages, clauses and words of one vault, or of every vault when
// `vaultId` is absent or "all"; zeros for what cannot be read. Caller holds
// the store's lock.
CorpusStats corpusStats(sqlite3* db, const std::optional<std::string>& vaultId);

} // namespace quillstone::IndexStatistics
