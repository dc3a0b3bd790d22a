#pragma once

#include "sharing/PortalLimits.h"

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace quillstone {

class PortalConnection;

// The portal's open connections, counted in all and per client, so that
// neither one client nor many idle ones exhaust the process's descriptors.
// Used on the portal's I/O thread only.
class PortalConnectionTable {
public:
    using Slot = std::list<std::weak_ptr<PortalConnection>>::iterator;

    explicit PortalConnectionTable(const PortalLimits& limits);

    const PortalLimits& limits() const { return limits_; }
    std::size_t capacity() const { return capacity_; }
    std::size_t openCount() const { return open_.size(); }

    // Whether a new connection of `clientKey` may stay open. A client at its
    // share, or a full table, makes room by closing the oldest connection
    // (of that client, or of any) still waiting for its request head; false
    // when nothing can make room.
    bool admit(const std::string& clientKey);
    Slot add(const std::shared_ptr<PortalConnection>& connection, const std::string& clientKey);
    void remove(Slot slot, const std::string& clientKey);

    // The total allowed by `limits` under the current descriptor limit.
    static std::size_t capacityFor(const PortalLimits& limits);

private:
    bool closeOldestWaiting(const std::string* clientKey);

    PortalLimits limits_;
    std::size_t capacity_;
    std::list<std::weak_ptr<PortalConnection>> open_; // oldest first
    std::map<std::string, std::size_t> perClient_;
};

} // namespace quillstone
