#pragma once

#include "index/HybridTreeIndex.h"

#include <random>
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

// Sentences of Spanish legal prose: fixed frames with the short words real
// text is full of, around words of the legal vocabulary drawn as words are
// in real text (a few very often, most seldom), now and then a rare word
// (a surname, a place, a registry number). Deterministic for a seed.
class LegalProse {
public:
    explicit LegalProse(unsigned seed);

    std::string word();     // from the legal vocabulary
    std::string rareWord(); // one of a few thousand names and numbers
    std::string sentence();
    std::string paragraph(int minSentences, int maxSentences);
    int between(int low, int high);
    const std::string& pick(const std::vector<std::string>& from);

private:
    std::mt19937 random_;
    std::discrete_distribution<std::size_t> rank_;
};

// `clauses` clauses of LegalProse in documents of 40 clauses over 10 pages,
// each with its neighbours' texts, stored as vault `vaultId` (replacing it).
void fillProseVault(HybridTreeIndex& index, const std::string& vaultId, int clauses, unsigned seed);

// Three decimals, whatever the locale.
std::string fixed3(double value);

} // namespace quillstone::bench
