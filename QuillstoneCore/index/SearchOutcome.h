#pragma once

#include "index/CitationHit.h"

#include <optional>
#include <string>
#include <vector>

namespace quillstone {

// The result of one search. A query refused by the guard is not an error: it
// gives no hits, `isFailClosedBlocked` and the refusal's code and reason.
struct SearchOutcome {
    std::vector<CitationHit> hits;
    double latencyMs = 0;
    bool isFailClosedBlocked = false;
    std::optional<std::string> blockCode;
    std::optional<std::string> blockReason;
};

} // namespace quillstone
