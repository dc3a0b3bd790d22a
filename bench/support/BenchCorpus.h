#pragma once

#include "index/HybridTreeIndex.h"

#include <string>
#include <vector>

namespace quillstone::bench {

// 60 contracts of 40 clauses each (Spanish legal wording) stored as the vault
// "vault_bench" with files under `rootPath`.
void buildContractCorpus(HybridTreeIndex& index, const std::string& rootPath);

// Words of Spanish contracts, for generated clauses and queries.
const std::vector<std::string>& legalVocabulary();

// `clauses` clauses as folder indexing stores them: documents of 40 clauses
// over 10 pages, each clause 25 to 110 words with a few line boxes, and
// with the texts of its neighbours before and after it. Deterministic for a
// seed; stored as vault `vaultId` (replacing it).
void fillRealisticVault(HybridTreeIndex& index, const std::string& vaultId, int clauses, unsigned seed);

// Three decimals, whatever the locale.
std::string fixed3(double value);

} // namespace quillstone::bench
