#pragma once

#include <chrono>
#include <cstddef>

namespace quillstone {

// What one client, or many, may cost the office portal. The defaults suit a
// desktop; tests lower the times.
struct PortalLimits {
    // From the connection's accept to the end of its request head (a client
    // that connects and stays silent is closed when this runs out).
    std::chrono::milliseconds headTimeout{std::chrono::seconds(10)};
    // From the end of the head to the last byte of the announced body.
    std::chrono::milliseconds bodyTimeout{std::chrono::seconds(20)};
    // For the reply to leave, once it is ready.
    std::chrono::milliseconds sendTimeout{std::chrono::seconds(60)};
    // Open connections in all; 0 takes half the soft descriptor limit
    // (RLIMIT_NOFILE), at most 1024, read when the portal starts. When full,
    // a connection still receiving its request makes room (see
    // PortalConnectionTable).
    std::size_t maxConnections = 0;
    // Open connections of one client (an IPv4 address, an IPv6 /64, a
    // link-local IPv6 address); a client at its share gets room by one of
    // its own connections still receiving its request being closed.
    std::size_t maxConnectionsPerClient = 32;
    // A head longer than this, or a body announced longer, closes the
    // connection unanswered; together they bound a connection's memory.
    std::size_t maxHeadBytes = 16384;
    std::size_t maxBodyBytes = 16384;
};

} // namespace quillstone
