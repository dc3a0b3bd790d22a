/*
 * Finds the user's home folder and derives the support folder from it. Both are worked out anew on
 * each call, so a changed HOME takes effect at once.
 */
#include "platform/HomeDirectory.h"

#include "platform/AppIdentity.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace quillstone::HomeDirectory {

std::filesystem::path path()
{
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may give -1 for "no fixed limit", hence the fallback size. The strings of `entry`
    // live in this buffer, so it must outlast the copy of pw_dir into the returned path.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return ".";
}

std::filesystem::path supportDirectoryPath()
{
    return path() / ".local" / "share" / AppIdentity::supportFolderName;
}

} // namespace quillstone::HomeDirectory
