#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace quillstone {

// A document original opened once for reading: the descriptor is checked to
// be a regular file of bounded size, and every later read (digest, PDF text,
// drawing) goes through this same descriptor, so a file swapped for a link,
// a FIFO or a device after the check is never read.
class OriginalFile {
public:
    // Larger originals are refused rather than hashed for minutes.
    static constexpr std::uintmax_t maxOriginalBytes = std::uintmax_t{2} << 30;

    // Opens `file`, which must name a path inside `root`, without ever
    // leaving `root`: every component is opened with O_NOFOLLOW from the
    // directory before it; a symbolic link is followed only while its target
    // stays beneath `root` (an absolute target counts when it starts with
    // `root` itself). Throws std::system_error: ENOENT when missing, EXDEV
    // when the path or a link leads out of `root`, ELOOP after 40 links,
    // EINVAL when not a regular file, EFBIG over `maximumBytes`.
    static OriginalFile openBeneath(const std::filesystem::path& root, const std::filesystem::path& file,
                                    std::uintmax_t maximumBytes = maxOriginalBytes);
    // For an original whose folder is not known: links are followed, but
    // the result must still be a regular file within `maximumBytes`.
    static OriginalFile open(const std::filesystem::path& file, std::uintmax_t maximumBytes = maxOriginalBytes);

    OriginalFile(OriginalFile&& other) noexcept;
    OriginalFile& operator=(OriginalFile&& other) noexcept;
    OriginalFile(const OriginalFile&) = delete;
    OriginalFile& operator=(const OriginalFile&) = delete;
    ~OriginalFile();

    int descriptor() const { return fd_; }
    std::uintmax_t size() const { return size_; }
    // The path it was opened by (for messages and file names only).
    const std::filesystem::path& path() const { return path_; }
    // A path that reopens exactly this file ("/proc/self/fd/N"), for
    // libraries that only take a file name.
    std::string descriptorPath() const;

private:
    OriginalFile(int fd, std::uintmax_t size, std::filesystem::path path);

    int fd_ = -1;
    std::uintmax_t size_ = 0;
    std::filesystem::path path_;
};

} // namespace quillstone
