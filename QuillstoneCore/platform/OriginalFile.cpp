/*
 * Opens regular files for reading and keeps the descriptor together with the size and path seen at
 * opening. open() takes a path as it is, links included. openBeneath() resolves the path itself,
 * one component at a time from a descriptor of the root folder, so that neither ".." nor a link
 * leads outside that folder. Both end in openRegularAt(), which checks kind and size on the opened
 * descriptor. Failures are thrown as std::system_error with the path the caller gave.
 */
#include "platform/OriginalFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <system_error>
#include <utility>
#include <vector>

namespace quillstone {
namespace {

namespace fs = std::filesystem;

// Counts all links followed in one openBeneath() walk, not links per component, so a loop of links
// ends with ELOOP at the 41st.
constexpr int maxLinks = 40;

[[noreturn]] void fail(int error, const fs::path& file)
{
    throw std::system_error(error, std::generic_category(), file.string());
}

// Sole owner of a descriptor, closed on destruction; -1 means none. It closes whatever is open
// when a check throws half-way, until release() hands the number over.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Splits at "/" and drops empty parts: "/a//b/" gives "a", "b". The parts "." and ".." are kept,
// as the walk has to judge them.
std::deque<std::string> componentsOf(const std::string& text)
{
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string linkText(int dir, const std::string& name, const fs::path& file)
{
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlinkat(dir, name.c_str(), buffer.data(), buffer.size());
    if (n < 0) fail(errno, file);
    // readlinkat cuts a long target without an error, so a completely filled buffer is taken as
    // too long. It adds no NUL either, hence the explicit length below.
    if (static_cast<std::size_t>(n) >= buffer.size()) fail(ENAMETOOLONG, file);
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::string withoutTrailingSlashes(std::string text)
{
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The checked read-only descriptor of the regular file `name` in `dir`; the
// kind is read before opening (O_PATH) so that opening never touches a
// device or blocks on a FIFO.
Descriptor openRegularAt(int dir, const std::string& name, int extraFlags, std::uintmax_t maximumBytes,
                         const fs::path& file, struct stat& st)
{
    // O_NONBLOCK keeps the open from waiting for a writer should the name lead to a FIFO by now,
    // and O_NOCTTY keeps a terminal from becoming the controlling one.
    Descriptor fd(::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extraFlags));
    if (fd.get() < 0) fail(errno, file);
    // Asks the descriptor, not the name, so kind and size belong to the file that was really
    // opened.
    if (::fstat(fd.get(), &st) != 0) fail(errno, file);
    if (!S_ISREG(st.st_mode)) fail(EINVAL, file);
    if (static_cast<std::uintmax_t>(st.st_size) > maximumBytes) fail(EFBIG, file);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // The flag was only needed for opening; readers get an ordinary blocking descriptor.
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace

OriginalFile::OriginalFile(int fd, std::uintmax_t size, fs::path path) : fd_(fd), size_(size), path_(std::move(path)) {}

// Leaves -1 behind, so the destructor of the moved-from object closes nothing.
OriginalFile::OriginalFile(OriginalFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), path_(std::move(other.path_))
{
}

OriginalFile& OriginalFile::operator=(OriginalFile&& other) noexcept
{
    // Swaps instead of closing: the descriptor held before is closed when `other` is destroyed.
    std::swap(fd_, other.fd_);
    std::swap(size_, other.size_);
    std::swap(path_, other.path_);
    return *this;
}

OriginalFile::~OriginalFile()
{
    if (fd_ >= 0) ::close(fd_);
}

// Names the open file itself, even if its path is renamed or replaced. It holds only in this
// process and while this object keeps the descriptor open.
std::string OriginalFile::descriptorPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

OriginalFile OriginalFile::open(const fs::path& file, std::uintmax_t maximumBytes)
{
    // Whatever the path names is looked at before it is opened for reading.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) fail(errno, file);
    if (!S_ISREG(st.st_mode)) fail(EINVAL, file);
    struct stat opened {};
    Descriptor fd = openRegularAt(AT_FDCWD, file.string(), 0, maximumBytes, file, opened);
    return OriginalFile(fd.release(), static_cast<std::uintmax_t>(opened.st_size), file);
}

OriginalFile OriginalFile::openBeneath(const fs::path& root, const fs::path& file, std::uintmax_t maximumBytes)
{
    const std::string rootText = withoutTrailingSlashes(root.lexically_normal().string());
    const std::string fileText = file.lexically_normal().string();
    std::string relative;
    if (file.is_absolute()) {
        if (rootText == "/") {
            relative = fileText.substr(1);
        } else {
            // The character after the prefix must be a slash: for root "/data/in", the file
            // "/data/index/a" matches the first 8 characters but has "d" next and is refused. The
            // root itself is refused too.
            if (fileText.size() <= rootText.size() + 1 || fileText.compare(0, rootText.size(), rootText) != 0 ||
                fileText[rootText.size()] != '/')
                fail(EXDEV, file);
            relative = fileText.substr(rootText.size() + 1);
        }
    } else {
        relative = fileText;
    }

    // The chosen folder itself may be reached through links.
    std::vector<Descriptor> dirs;
    dirs.emplace_back(::open(rootText.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dirs.back().get() < 0) fail(errno, file);
    std::error_code ec;
    // The root with its own links resolved, for comparing absolute link targets below. On failure
    // it stays empty and is passed over there.
    const std::string canonicalRoot = withoutTrailingSlashes(fs::canonical(rootText, ec).string());

    // `pending` holds the components still to walk and `dirs` the folders entered so far, with the
    // root at the bottom and the current one on top.
    std::deque<std::string> pending = componentsOf(relative);
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            // With only the root left, ".." would leave it. Otherwise the walk returns to the
            // folder descriptor it came through, without asking the file system for a parent.
            if (dirs.size() == 1) fail(EXDEV, file);
            dirs.pop_back();
            continue;
        }
        const int dir = dirs.back().get();
        struct stat st {};
        // Looks at the entry itself, not at a link's target, so that each link is resolved by the
        // code below and not by the kernel.
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail(errno, file);
        if (S_ISLNK(st.st_mode)) {
            if (++links > maxLinks) fail(ELOOP, file);
            const std::string target = linkText(dir, name, file);
            std::string rest = target;
            if (!target.empty() && target.front() == '/') {
                // Absolute: only a target under the folder's own path is followed.
                const std::string normal = fs::path(target).lexically_normal().string();
                std::string under;
                // A link may spell the root as the caller did or by its resolved path; either
                // prefix is accepted.
                for (const std::string& base : {rootText, canonicalRoot}) {
                    if (base.empty() || base == "/") continue;
                    if (normal.size() > base.size() + 1 && normal.compare(0, base.size(), base) == 0 &&
                        normal[base.size()] == '/') {
                        under = normal.substr(base.size() + 1);
                        break;
                    }
                }
                if (under.empty()) fail(EXDEV, file);
                // The target is now relative to the root, so the walk starts again there and the
                // folders entered since are closed.
                dirs.resize(1);
                rest = under;
            }
            std::deque<std::string> spliced = componentsOf(rest);
            // The link's components go before the rest: with "c" pending, a link to "x/y" leaves
            // "x", "y", "c". They are then checked like any others, including ".." and further
            // links.
            spliced.insert(spliced.end(), pending.begin(), pending.end());
            pending = std::move(spliced);
            continue;
        }
        if (!pending.empty()) {
            if (!S_ISDIR(st.st_mode)) fail(ENOTDIR, file);
            // O_NOFOLLOW makes this fail if the folder was replaced by a link after the look
            // above.
            Descriptor next(::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.get() < 0) fail(errno, file);
            dirs.push_back(std::move(next));
            continue;
        }
        if (!S_ISREG(st.st_mode)) fail(EINVAL, file);
        struct stat opened {};
        Descriptor fd = openRegularAt(dir, name, O_NOFOLLOW, maximumBytes, file, opened);
        // Swapped between the look and the open: not the file that was checked.
        if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) fail(EXDEV, file);
        return OriginalFile(fd.release(), static_cast<std::uintmax_t>(opened.st_size), file);
    }
    // Reached when the components run out on a folder, as with "." for the file.
    fail(EINVAL, file);
}

} // namespace quillstone
