/*
 * Finds the user's D-Bus session bus from the environment or from well-known socket paths, and can
 * export the result for libraries that look it up themselves. An explicit address is returned as
 * given, whereas socket paths are checked and escaped first.
 */
#include "platform/SessionBus.h"

#include <gio/gio.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quillstone::SessionBus {
namespace {

bool isSocket(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

std::string unixPathAddress(std::string_view socketPath)
{
    // A string_view need not end in a null byte, which the GLib call requires, hence the copy.
    const std::string path(socketPath);
    gchar* escaped = g_dbus_address_escape_value(path.c_str());
    std::string out = std::string("unix:path=") + escaped;
    g_free(escaped);
    return out;
}

std::optional<std::string> address()
{
    // An empty variable is treated like an unset one.
    if (const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS"); given && *given) {
        return std::string(given);
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        // With /run/user/1000 as the directory this gives "unix:path=/run/user/1000/bus". If no
        // socket is there, the search goes on to the path built from the user id.
        const std::string socket = std::string(runtime) + "/bus";
        if (isSocket(socket)) return unixPathAddress(socket);
    }
    const std::string socket = "/run/user/" + std::to_string(::getuid()) + "/bus";
    if (isSocket(socket)) return unixPathAddress(socket);
    return std::nullopt;
}

void exportAddressIfMissing()
{
    // Tests for empty as well as unset; the setenv below therefore overwrites, or an empty value
    // would stay.
    if (const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS"); given && *given) return;
    if (auto found = address()) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", found->c_str(), 1);
    }
}

} // namespace quillstone::SessionBus
