/*
 * Hands out one process-wide PosixFileSystem, built on the first call and shared afterwards.
 */
#include "platform/FileSystem.h"

#include "platform/PosixFileSystem.h"

namespace quillstone {

std::shared_ptr<FileSystem> FileSystem::standard()
{
    static const std::shared_ptr<FileSystem> posix = std::make_shared<PosixFileSystem>();
    return posix;
}

} // namespace quillstone
