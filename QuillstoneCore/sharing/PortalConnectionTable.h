#pragma once

#include "sharing/PortalConnectionEntry.h"
#include "sharing/PortalLimits.h"

#include <chrono>
#include <cstddef>
#include <list>
#include <map>
#include <string>

namespace quillstone {

// The portal's open connections, counted in all and per client, so that
// neither one client nor many slow ones exhaust the process's descriptors
// or keep others out. Used on the portal's I/O thread only.
//
// Room is made by closing a connection still receiving its request: of the
// clients with the most such connections, the one that has taken longest
// for the least data. Connections younger than a second are spared while
// older ones are left, and among them the youngest goes last, so a new
// client always has time to send its request.
class PortalConnectionTable {
public:
    using Slot = std::list<PortalConnectionEntry>::iterator;
    using Clock = std::chrono::steady_clock;

    explicit PortalConnectionTable(const PortalLimits& limits);

    const PortalLimits& limits() const { return limits_; }
    std::size_t capacity() const { return capacity_; }
    std::size_t openCount() const { return open_.size(); }

    // Whether a new connection of `clientKey` may stay open. A client at its
    // share makes room among its own connections, a full table among
    // everybody's; false when nothing can make room.
    bool admit(const std::string& clientKey, Clock::time_point now);
    Slot add(PortalConnectionEntry entry);
    // The connection's request is complete: it no longer makes room.
    void finishedReceiving(Slot slot);
    void remove(Slot slot);

    // The total allowed by `limits` under the current descriptor limit.
    static std::size_t capacityFor(const PortalLimits& limits);

private:
    struct ClientCount {
        std::size_t open = 0;
        std::size_t receiving = 0;
    };

    // Closes the connection that makes room, of `clientKey` only when given;
    // false when none may.
    bool makeRoom(const std::string* clientKey, Clock::time_point now);

    PortalLimits limits_;
    std::size_t capacity_;
    std::list<PortalConnectionEntry> open_; // oldest first
    std::map<std::string, ClientCount> perClient_;
};

} // namespace quillstone
