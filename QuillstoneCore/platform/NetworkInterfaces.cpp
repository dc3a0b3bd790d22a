#include "platform/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace quillstone::NetworkInterfaces {
namespace {

bool hasName(const std::string& name, std::string_view prefix) { return name.rfind(prefix, 0) == 0; }

// Physical network devices have a "device" link in sysfs; bridges, veth
// pairs, tunnels and the like do not. Wired and wireless names are trusted as
// they are: inside a container the LAN-facing eth0 is itself a veth.
bool isVirtualInterface(const std::string& name)
{
    if (hasName(name, "en") || hasName(name, "eth") || hasName(name, "wl")) return false;
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path base = fs::path("/sys/class/net") / name;
    if (!fs::exists(base, error)) return false;
    return !fs::exists(base / "device", error);
}

} // namespace

std::vector<InterfaceAddress> ipv4Addresses()
{
    std::vector<InterfaceAddress> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> guard(list, ::freeifaddrs);
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !entry->ifa_name) continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        if (entry->ifa_addr->sa_family != AF_INET) continue;
        char text[1025] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
        InterfaceAddress item;
        item.name = entry->ifa_name;
        item.address = text;
        item.isVirtual = isVirtualInterface(item.name);
        out.push_back(std::move(item));
    }
    return out;
}

std::string hostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

} // namespace quillstone::NetworkInterfaces
