#include "sharing/PortalConnectionTable.h"

#include "sharing/PortalConnection.h"

#include <sys/resource.h>

#include <algorithm>

namespace quillstone {

PortalConnectionTable::PortalConnectionTable(const PortalLimits& limits)
    : limits_(limits), capacity_(capacityFor(limits))
{
}

std::size_t PortalConnectionTable::capacityFor(const PortalLimits& limits)
{
    if (limits.maxConnections != 0) return limits.maxConnections;
    // Half the descriptors stay for the application itself (index, fonts,
    // display, the documents it opens).
    rlimit limit{};
    std::size_t soft = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        soft = static_cast<std::size_t>(limit.rlim_cur);
    return std::clamp<std::size_t>(soft / 2, 8, 1024);
}

bool PortalConnectionTable::closeOldestWaiting(const std::string* clientKey)
{
    for (const auto& entry : open_) {
        const auto connection = entry.lock();
        if (connection && connection->isWaitingForHead() && (!clientKey || connection->clientKey() == *clientKey)) {
            connection->close(); // leaves the table
            return true;
        }
    }
    return false;
}

bool PortalConnectionTable::admit(const std::string& clientKey)
{
    const auto mine = perClient_.find(clientKey);
    if (mine != perClient_.end() && mine->second >= limits_.maxConnectionsPerClient &&
        !closeOldestWaiting(&clientKey))
        return false;
    if (open_.size() < capacity_) return true;
    return closeOldestWaiting(nullptr) && open_.size() < capacity_;
}

PortalConnectionTable::Slot PortalConnectionTable::add(const std::shared_ptr<PortalConnection>& connection,
                                                       const std::string& clientKey)
{
    ++perClient_[clientKey];
    return open_.insert(open_.end(), connection);
}

void PortalConnectionTable::remove(Slot slot, const std::string& clientKey)
{
    open_.erase(slot);
    const auto mine = perClient_.find(clientKey);
    if (mine != perClient_.end() && --mine->second == 0) perClient_.erase(mine);
}

} // namespace quillstone
