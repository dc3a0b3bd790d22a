#pragma once

#include "platform/FileSystem.h"

namespace quillstone {

// FileSystem over the POSIX calls. A file made by createNew holds an
// exclusive flock(2) until it is closed: the kernel drops it when its writer
// dies, so a temporary nobody holds belongs to a dead writer.
class PosixFileSystem : public FileSystem {
public:
    std::unique_ptr<ReadableFile> openForReading(const std::filesystem::path& file) override;
    std::unique_ptr<WritableFile> createNew(const std::filesystem::path& file, std::optional<mode_t> mode) override;
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void remove(const std::filesystem::path& file) override;
    void syncFolder(const std::filesystem::path& folder) override;
    std::vector<std::string> listFolder(const std::filesystem::path& folder) override;
    bool removeIfAbandoned(const std::filesystem::path& file) override;
};

} // namespace quillstone
