#pragma once

#include "index/OCRProvider.h"
#include "index/ThermalProfile.h"
#include "index/VaultMount.h"

#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillstone {

class IndexStore;

// Walks a folder of PDFs, reads each (text layer, OCR hand-off, outline) and
// hands one vault's rows to the store.
class FolderIndexer {
public:
    explicit FolderIndexer(IndexStore& store) : store_(store) {}

    // Indexes every PDF under the folder into one vault, replaces the vault's
    // rows in one transaction and persists. Blocking; call off the main thread.
    VaultMount indexFolderReadOnly(const std::filesystem::path& folderURL, const std::optional<std::string>& vaultId,
                                   const std::optional<std::string>& displayName,
                                   const std::optional<std::vector<std::uint8_t>>& bookmarkData,
                                   std::shared_ptr<OCRProvider> ocrProvider, ThermalProfile thermalProfile);

    static std::vector<std::filesystem::path> listPDFFiles(const std::filesystem::path& folderURL);
    // The folder's path text as the vault knows it (absolute, without trailing
    // separators), from which its identifier comes when none is given.
    static std::string folderPathText(const std::filesystem::path& folderURL);
    // "v_" + hex of the FNV-1a 64-bit hash of the path text ("n" for a minus sign).
    static std::string vaultIdentifierForFolderPath(const std::string& folderPath);

    // Called with each file the walk found, just before it is opened: the
    // moment a link swapped into the folder would be followed. Tests use it
    // to change the folder deterministically.
    void setBeforeOpeningFile(std::function<void(const std::filesystem::path&)> hook) { beforeOpening_ = std::move(hook); }

private:
    IndexStore& store_;
    std::function<void(const std::filesystem::path&)> beforeOpening_;
};

} // namespace quillstone
