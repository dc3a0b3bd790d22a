#include "platform/SessionBus.h"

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
    static const char hex[] = "0123456789abcdef";
    std::string out = "unix:path=";
    for (unsigned char c : socketPath) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::optional<std::string> address()
{
    if (const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS"); given && *given) {
        return std::string(given);
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        if (isSocket(socket)) return unixPathAddress(socket);
    }
    const std::string socket = "/run/user/" + std::to_string(::getuid()) + "/bus";
    if (isSocket(socket)) return unixPathAddress(socket);
    return std::nullopt;
}

void exportAddressIfMissing()
{
    if (const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS"); given && *given) return;
    if (auto found = address()) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", found->c_str(), 1);
    }
}

} // namespace quillstone::SessionBus
