#include "platform/FileSystem.h"

#include "platform/PosixFileSystem.h"

#include <cerrno>
#include <system_error>

namespace quillstone {

std::shared_ptr<FileSystem> FileSystem::standard()
{
    static const std::shared_ptr<FileSystem> posix = std::make_shared<PosixFileSystem>();
    return posix;
}

std::vector<std::uint8_t> FileSystem::readFile(const std::filesystem::path& file, std::uint64_t maximumBytes)
{
    const auto reader = openForReading(file);
    const std::uint64_t size = reader->size();
    if (size > maximumBytes)
        throw std::filesystem::filesystem_error("File too large", file, std::error_code(EFBIG, std::generic_category()));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!bytes.empty()) reader->readAt(0, bytes.data(), bytes.size());
    return bytes;
}

} // namespace quillstone
