#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace quillstone {

// What the connection table knows of one open portal connection.
struct PortalConnectionEntry {
    std::string clientKey;
    std::chrono::steady_clock::time_point acceptedAt;
    // Bytes of its request received so far.
    std::size_t receivedBytes = 0;
    // Still receiving its head or body; once the request is complete it is
    // being answered and is never closed to make room.
    bool receiving = true;
    // Closes the connection, which then leaves the table.
    std::function<void()> close;
};

} // namespace quillstone
