#include "platform/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <unistd.h>

namespace quillstone::AtomicFile {
namespace {

std::filesystem::path folderOf(const std::filesystem::path& path)
{
    return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

[[noreturn]] void rethrowAs(const std::system_error& error, const std::string& step, const std::filesystem::path& path)
{
    throw std::system_error(error.code(), step + " " + path.string());
}

} // namespace

std::string temporaryPrefix(const std::filesystem::path& path)
{
    // Appended piece by piece: GCC 12 misreads "." + std::string in Release
    // builds as an overlapping copy (-Wrestrict).
    std::string prefix(1, '.');
    prefix += path.filename().string();
    prefix += ".tmp-";
    return prefix;
}

void write(const std::filesystem::path& path, const std::function<void(const Append& append)>& produce,
           std::optional<mode_t> mode, FileSystem& fileSystem)
{
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path folder = folderOf(path);
    std::filesystem::path temporary;
    std::unique_ptr<FileSystem::WritableFile> file;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        temporary = folder / (temporaryPrefix(path) + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        try {
            file = fileSystem.createNew(temporary, mode);
        } catch (const std::system_error& error) {
            if (error.code() != std::errc::file_exists) rethrowAs(error, "Cannot create a temporary file for", path);
        }
    }
    if (!file) throw std::system_error(EEXIST, std::generic_category(), "Cannot create a temporary file in " + folder.string());

    const char* step = "Cannot write";
    try {
        produce([&](std::string_view bytes) { file->append(bytes); });
        step = "Cannot flush";
        file->sync();
        step = "Cannot replace";
        fileSystem.rename(temporary, path);
    } catch (...) {
        // Best effort: whatever went wrong first is what the caller hears.
        file.reset();
        try {
            fileSystem.remove(temporary);
        } catch (...) {
        }
        try {
            throw;
        } catch (const std::system_error& error) {
            rethrowAs(error, step, path);
        }
    }
    // Closed only now: the lock guards the temporary until its name is gone.
    // The bytes are already flushed, so a failing close loses nothing.
    try {
        file->close();
    } catch (const std::system_error&) {
    }
    // Make the rename itself durable; a failure here changes nothing already done.
    try {
        fileSystem.syncFolder(folder);
    } catch (const std::system_error&) {
    }
}

void write(const std::filesystem::path& path, std::string_view bytes, std::optional<mode_t> mode,
           FileSystem& fileSystem)
{
    write(path, [bytes](const Append& append) { append(bytes); }, mode, fileSystem);
}

int removeDeadTemporaries(const std::filesystem::path& path, FileSystem& fileSystem)
{
    const std::filesystem::path folder = folderOf(path);
    const std::string prefix = temporaryPrefix(path);
    int removed = 0;
    for (const std::string& name : fileSystem.listFolder(folder))
        if (name.compare(0, prefix.size(), prefix) == 0 && fileSystem.removeIfAbandoned(folder / name)) ++removed;
    return removed;
}

} // namespace quillstone::AtomicFile
