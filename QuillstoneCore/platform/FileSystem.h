#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillstone {

// The file operations the sealed index and the atomic writer stand on, behind
// one object in the manner of a storage engine's environment: the real one
// (PosixFileSystem) in the programs, one that fails or "crashes" on cue in
// tests. Every failure is a std::system_error (or filesystem_error) naming
// the step and the path.
class FileSystem {
public:
    // A file being written: bytes appended in order, flushed, closed.
    class WritableFile {
    public:
        virtual ~WritableFile() = default; // closes when still open
        virtual void append(std::string_view bytes) = 0;
        virtual void sync() = 0;
        virtual void close() = 0;
    };

    // A regular file opened for reading at any offset.
    class ReadableFile {
    public:
        virtual ~ReadableFile() = default;
        virtual std::uint64_t size() const = 0;
        // Exactly `length` bytes from `offset`; a file that ends sooner is an error.
        virtual void readAt(std::uint64_t offset, std::uint8_t* into, std::size_t length) = 0;
    };

    virtual ~FileSystem() = default;

    // The operating system's own, shared by everyone who passes no other.
    static std::shared_ptr<FileSystem> standard();

    // Opens a regular file; a folder, device or FIFO is refused (EISDIR, EINVAL)
    // without blocking on it.
    virtual std::unique_ptr<ReadableFile> openForReading(const std::filesystem::path& file) = 0;
    // Creates a file that must not exist yet (EEXIST otherwise) with exactly
    // `mode` when given, 0666 less the umask when not. The file stays locked
    // for as long as it is open, which tells its writer is alive
    // (removeIfAbandoned).
    virtual std::unique_ptr<WritableFile> createNew(const std::filesystem::path& file,
                                                    std::optional<mode_t> mode) = 0;
    // rename(2): replaces `to` at once.
    virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual void remove(const std::filesystem::path& file) = 0;
    // Makes the folder's entries (a rename) durable.
    virtual void syncFolder(const std::filesystem::path& folder) = 0;
    // Names of the entries of a folder; none when it cannot be read.
    virtual std::vector<std::string> listFolder(const std::filesystem::path& folder) = 0;
    // Removes a file made by createNew whose writer has gone (died or closed
    // it without renaming it): true when removed, false when a live writer
    // still holds it or it is no longer there.
    virtual bool removeIfAbandoned(const std::filesystem::path& file) = 0;
};

} // namespace quillstone
