#pragma once

#include <string>
#include <vector>

namespace quillstone {

// The machine's IPv4 interface addresses and host name, as the office
// address needs them.
namespace NetworkInterfaces {

struct InterfaceAddress {
    std::string name;      // interface name ("enp3s0", "wlan0", "docker0")
    std::string address;   // dotted IPv4 text
    bool isVirtual = false; // bridge, veth, tunnel and the like
};

// IPv4 addresses of the interfaces that are up and not loopback, in the
// system's order; empty when the enumeration fails.
std::vector<InterfaceAddress> ipv4Addresses();

// gethostname(), or empty.
std::string hostName();

} // namespace NetworkInterfaces
} // namespace quillstone
