#pragma once

#include "index/TOCNode.h"
#include "index/VaultDocument.h"

#include <vector>

namespace quillstone {

// A document with its outline, in reading order.
struct TOCTree {
    VaultDocument doc;
    std::vector<TOCNode> nodes;
};

// One clause of a document, its text cut to a bound when `truncated`.
struct SectionRead {
    VaultDocument doc;
    TOCNode node;
    bool truncated = false;
};

} // namespace quillstone
