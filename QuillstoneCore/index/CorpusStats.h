#pragma once

#include <cstdint>

namespace quillstone {

// Corpus figures of one vault or of every vault; all zeros is the empty value.
struct CorpusStats {
    std::int64_t documentCount = 0;
    std::int64_t pageCount = 0;
    std::int64_t clauseCount = 0;
    std::int64_t totalWords = 0;

    bool operator==(const CorpusStats&) const = default;
};

} // namespace quillstone
