#include "platform/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace quillstone::AtomicFile {
namespace {

[[noreturn]] void throwError(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace

void write(const std::filesystem::path& path, const std::function<void(const Append& append)>& produce,
           std::optional<mode_t> mode)
{
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::string name = ".";
        name += path.filename().string();
        name += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        temporary = folder / name;
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? *mode : 0666);
        if (fd < 0 && errno != EEXIST) throwError(errno, "Cannot create a temporary file in " + folder.string());
    }
    if (fd < 0) throwError(EEXIST, "Cannot create a temporary file in " + folder.string());

    bool abandoned = false;
    auto abandon = [&](int error, const std::string& what) {
        abandoned = true;
        ::close(fd);
        ::unlink(temporary.c_str());
        throwError(error, what + " " + path.string());
    };
    // The creation mode passed through the umask: set the asked one exactly.
    if (mode && ::fchmod(fd, *mode) != 0) abandon(errno, "Cannot set permissions of");
    const Append append = [&](std::string_view bytes) {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                abandon(errno, "Cannot write");
            }
            written += static_cast<std::size_t>(n);
        }
    };
    try {
        produce(append);
    } catch (...) {
        if (!abandoned) {
            ::close(fd);
            ::unlink(temporary.c_str());
        }
        throw;
    }
    if (::fsync(fd) != 0) abandon(errno, "Cannot flush");
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throwError(error, "Cannot close " + path.string());
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throwError(error, "Cannot replace " + path.string());
    }
    // Make the rename itself durable; a failure here changes nothing already done.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

void write(const std::filesystem::path& path, std::string_view bytes, std::optional<mode_t> mode)
{
    write(path, [bytes](const Append& append) { append(bytes); }, mode);
}

} // namespace quillstone::AtomicFile
