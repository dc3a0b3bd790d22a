#pragma once

#include "index/NormalizedBBox.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace quillstone {

// What the viewer should show: a file, a page and the clause's boxes. A new
// jumpToken makes the viewer jump again even when everything else is equal.
struct ForensicJumpTarget {
    QString filePath;
    // The folder of the vault holding the file, when known: the viewer then
    // opens the file only beneath it (never through a link leading out).
    std::optional<QString> vaultRoot;
    std::int64_t pageNumber = 1;
    NormalizedBBox bbox;
    std::vector<NormalizedBBox> lineBBoxes;
    QString citationText;
    QUuid jumpToken;

    // Texts compare by canonical equivalence (NFC), everything else exactly.
    bool operator==(const ForensicJumpTarget& other) const;
    bool operator!=(const ForensicJumpTarget& other) const { return !(*this == other); }
};

} // namespace quillstone
