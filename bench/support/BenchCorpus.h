#pragma once

#include "index/HybridTreeIndex.h"

#include <string>
#include <vector>

namespace quillstone::bench {

// 60 contracts of 40 clauses each (Spanish legal wording) stored as the vault
// "vault_bench" with files under `rootPath`.
void buildContractCorpus(HybridTreeIndex& index, const std::string& rootPath);

// The sample at fraction p (0..1) of the sorted values; values must not be empty.
double percentile(std::vector<double> values, double p);

// Three decimals, whatever the locale.
std::string fixed3(double value);

} // namespace quillstone::bench
