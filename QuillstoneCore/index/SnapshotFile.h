#pragma once

#include "index/SymmetricKey.h"
#include "platform/FileSystem.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace quillstone {

// The sealed index file on disk and what lies beside it: the file itself,
// the temporaries of its atomic writes, and the files set aside because they
// could not be opened. Every access goes through one FileSystem.
class SnapshotFile {
public:
    SnapshotFile(std::filesystem::path path, std::shared_ptr<FileSystem> fileSystem);

    const std::filesystem::path& path() const { return path_; }
    FileSystem& fileSystem() const { return *fileSystem_; }
    // Anything under the file's name, also a folder or a dangling link.
    bool exists() const;

    // The plaintext database image sealed in `file` (the store file when not
    // given), or nothing when it cannot be read, does not open with `key`, or
    // holds no SQLite database.
    std::optional<std::vector<std::uint8_t>> open(const SymmetricKey& key) const;
    std::optional<std::vector<std::uint8_t>> open(const std::filesystem::path& file, const SymmetricKey& key) const;

    // Seals `image` with `key` straight into the file, a piece at a time,
    // written atomically, 0600, in a 0700 folder.
    void write(const std::uint8_t* image, std::size_t size, const SymmetricKey& key) const;

    // Moves the file to "<name>.unreadable-<UTC stamp>" and prunes the
    // set-aside files to the newest `keepCount`, keeping beyond them the
    // newest one that still opens with `key`. Throws when the move fails:
    // the file is never overwritten unless it was moved.
    void setAside(const SymmetricKey& key) const;

    // Removes the temporaries of writers that died before their rename.
    void removeDeadTemporaries() const;

    static constexpr const char* unreadableSuffix = ".unreadable-";
    static constexpr int keepCount = 3;

private:
    std::filesystem::path path_;
    std::shared_ptr<FileSystem> fileSystem_;
};

} // namespace quillstone
