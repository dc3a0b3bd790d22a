#pragma once

#include "index/RowStatement.h"
#include "index/TOCNode.h"
#include "index/VaultDocument.h"

#include <vector>

namespace quillstone {

// Writes the rows of a vault's documents: each insert prepared once for the
// whole vault, not once per row. Throws IndexError::sqliteError when a
// statement cannot be prepared or a row cannot be written; the caller's
// transaction rolls the rest back.
class VaultRowWriter {
public:
    explicit VaultRowWriter(sqlite3* db);

    // The document's row, its nodes' rows and their full-text rows.
    void write(const VaultDocument& doc, const std::vector<TOCNode>& nodes);

private:
    RowStatement insertDocument_;
    RowStatement insertNode_;
    RowStatement insertText_;
};

} // namespace quillstone
