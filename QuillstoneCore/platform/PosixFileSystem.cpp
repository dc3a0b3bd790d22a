/*
 * Implements the file-system interface over raw POSIX descriptors and turns failed calls into
 * filesystem_error through one helper. createNew and removeIfAbandoned work as a pair around
 * flock: a writer holds the lock on its new file while it is open, and a cleaner unlinks a file
 * only after winning that same lock. Both then compare the open descriptor with what the name
 * points to, because either side may have waited or raced while the name changed hands. Data goes
 * through append, then sync, then close; rename gives the file its final name and syncFolder
 * flushes the folder entry.
 */
#include "platform/PosixFileSystem.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillstone {
namespace fs = std::filesystem;

namespace {

// The error number comes in as an argument, so a caller can save errno before any clean-up call
// overwrites it.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Inode numbers are unique only within one device, so both fields must match.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Owns the descriptor that createNew locked; closing it by either route also releases the flock.
class PosixWritableFile : public FileSystem::WritableFile {
public:
    PosixWritableFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
    ~PosixWritableFile() override
    {
        // Only reached with an open descriptor when close() was not called, as when an exception
        // unwinds. A destructor must not throw, so the result is not reported here; callers who
        // need it call close().
        if (fd_ >= 0) ::close(fd_);
    }

    void append(std::string_view bytes) override
    {
        std::size_t written = 0;
        // write may take fewer bytes than offered: of 10 bytes it may accept 4, and the next round
        // then offers the remaining 6 from data + 4. An empty view makes no call at all.
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
            if (n < 0) {
                // A signal arrived before anything was written, so the same range is simply tried
                // again.
                if (errno == EINTR) continue;
                fail("Cannot write", path_, errno);
            }
            written += static_cast<std::size_t>(n);
        }
    }

    void sync() override
    {
        if (::fsync(fd_) != 0) fail("Cannot flush", path_, errno);
    }

    void close() override
    {
        // The member is cleared before closing, so that neither a second close() nor the
        // destructor closes the number again, even when fail throws. By then the number could
        // belong to another file.
        const int fd = fd_;
        fd_ = -1;
        if (fd >= 0 && ::close(fd) != 0) fail("Cannot close", path_, errno);
    }

private:
    int fd_;
    fs::path path_;
};

class PosixReadableFile : public FileSystem::ReadableFile {
public:
    PosixReadableFile(int fd, fs::path path, std::uint64_t size) : fd_(fd), path_(std::move(path)), size_(size) {}
    ~PosixReadableFile() override { ::close(fd_); }

    std::uint64_t size() const override { return size_; }

    // Fills all `length` bytes or throws. pread takes an explicit offset and leaves the
    // descriptor's position alone, so reads do not depend on their order. If 100 bytes are asked
    // for at offset 500 and 60 arrive, the next call asks for 40 at 560.
    void readAt(std::uint64_t offset, std::uint8_t* into, std::size_t length) override
    {
        std::size_t got = 0;
        while (got < length) {
            const ssize_t n = ::pread(fd_, into + got, length - got, static_cast<off_t>(offset + got));
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("Cannot read", path_, errno);
            }
            if (n == 0) fail("File ended early", path_, EIO); // shrank while read
            got += static_cast<std::size_t>(n);
        }
    }

private:
    int fd_;
    fs::path path_;
    // The size when the file was opened; readAt does not check against it.
    std::uint64_t size_;
};

} // namespace

std::unique_ptr<FileSystem::ReadableFile> PosixFileSystem::openForReading(const fs::path& file)
{
    // Non-blocking, so that a FIFO put in the file's place cannot hang us.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) fail("Cannot open", file, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // close may change errno, so the cause is kept first.
        const int error = errno;
        ::close(fd);
        fail("Cannot open", file, error);
    }
    // The type is checked on the open descriptor rather than on the name, so the name cannot be
    // switched to something else between check and use.
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        fail("Not a regular file", file, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    return std::make_unique<PosixReadableFile>(fd, file, static_cast<std::uint64_t>(info.st_size));
}

std::unique_ptr<FileSystem::WritableFile> PosixFileSystem::createNew(const fs::path& file, std::optional<mode_t> mode)
{
    // O_EXCL makes an existing name an error, even a symbolic link, so the file is certain to be
    // new. Without a given mode, 0666 less the umask applies.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? *mode : 0666);
    if (fd < 0) fail("Cannot create", file, errno);
    // From here the object owns the descriptor: each fail below closes it, and so drops the lock,
    // while unwinding.
    auto writable = std::make_unique<PosixWritableFile>(fd, file);
    // Blocking: should a cleaner have taken the new file for abandoned in the
    // instant before the lock, wait for it, then see whether the name is gone.
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) fail("Cannot lock", file, errno);
    // If removeIfAbandoned won the lock first, the name is now missing or belongs to a different
    // inode. Writing on would fill a file that no name reaches.
    struct stat opened {}, named {};
    if (::fstat(fd, &opened) != 0 || ::lstat(file.c_str(), &named) != 0 || !sameFile(opened, named))
        fail("Removed while created", file, EEXIST); // the caller tries another name
    // The creation mode passed through the umask: set the asked one exactly.
    if (mode && ::fchmod(fd, *mode) != 0) {
        // Saved because unlink may overwrite errno. The new file is unlinked so that a failed
        // creation does not leave it behind.
        const int error = errno;
        ::unlink(file.c_str());
        fail("Cannot set permissions of", file, error);
    }
    return writable;
}

void PosixFileSystem::rename(const fs::path& from, const fs::path& to)
{
    // An existing `to` is replaced in one step, so readers see either the old file or the new one.
    // Both paths go into the exception, which is why fail is not used.
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw fs::filesystem_error("Cannot rename", from, to, std::error_code(errno, std::generic_category()));
}

void PosixFileSystem::remove(const fs::path& file)
{
    // A file that is already gone counts as removed.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) fail("Cannot remove", file, errno);
}

// Makes preceding creations, renames and removals in the folder durable; syncing a file does not
// by itself guarantee that its directory entry reaches the disk.
void PosixFileSystem::syncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("Cannot open folder", folder, errno);
    const int rc = ::fsync(fd);
    // Read before close, which may overwrite it; it is used only when rc reports a failure.
    const int error = errno;
    ::close(fd);
    if (rc != 0) fail("Cannot flush folder", folder, error);
}

// Returns bare names without the folder, in whatever order readdir gives them. A folder that
// cannot be opened yields an empty list, not an exception.
std::vector<std::string> PosixFileSystem::listFolder(const fs::path& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        // Copied at once, since the next readdir may reuse the entry's storage.
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Returns true only when this call unlinked the file; each obstacle, including a live writer,
// gives false rather than an exception.
bool PosixFileSystem::removeIfAbandoned(const fs::path& file)
{
    // O_NOFOLLOW: a link under a temporary's name is nobody's temporary.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    struct stat opened {}, named {};
    // The order matters. LOCK_NB makes a file whose writer still holds the lock fail at once
    // instead of waiting. Only with the lock held is the name compared again, since it may have
    // passed to another file after the open. The unlink happens before the lock is dropped, so a
    // createNew waiting for it finds its name gone.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(file.c_str(), &named) == 0 && sameFile(opened, named))
        removed = ::unlink(file.c_str()) == 0;
    ::close(fd);
    return removed;
}

} // namespace quillstone
