#include "sharing/PortalConnectionTable.h"

#include <sys/resource.h>

#include <algorithm>
#include <tuple>

namespace quillstone {

namespace {

// Younger connections are spared while older ones can make room.
constexpr auto graceTime = std::chrono::seconds(1);

} // namespace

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

bool PortalConnectionTable::makeRoom(const std::string* clientKey, Clock::time_point now)
{
    // Ranked by: past its grace time; then, for those, how many connections
    // their client is still receiving and the time taken per byte received;
    // within the grace time simply the oldest first (a new connection has
    // had no time to send, and a busy client's newest are no sign of abuse).
    using Rank = std::tuple<bool, std::size_t, double>;
    Slot victim = open_.end();
    Rank worst{};
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (!it->receiving || (clientKey && it->clientKey != *clientKey)) continue;
        const auto age = now - it->acceptedAt;
        const double seconds = std::chrono::duration<double>(age).count();
        const Rank rank = age >= graceTime ? Rank{true, perClient_[it->clientKey].receiving,
                                                  seconds / static_cast<double>(it->receivedBytes + 1)}
                                           : Rank{false, 0, seconds};
        if (victim == open_.end() || rank > worst) {
            victim = it;
            worst = rank;
        }
    }
    if (victim == open_.end()) return false;
    const auto close = victim->close; // the entry goes while it runs
    const std::size_t before = open_.size();
    if (close) close();
    if (open_.size() == before) remove(victim); // the connection was already gone
    return true;
}

bool PortalConnectionTable::admit(const std::string& clientKey, Clock::time_point now)
{
    const auto mine = perClient_.find(clientKey);
    if (mine != perClient_.end() && mine->second.open >= limits_.maxConnectionsPerClient && !makeRoom(&clientKey, now))
        return false;
    if (open_.size() < capacity_) return true;
    return makeRoom(nullptr, now) && open_.size() < capacity_;
}

PortalConnectionTable::Slot PortalConnectionTable::add(PortalConnectionEntry entry)
{
    auto& counts = perClient_[entry.clientKey];
    ++counts.open;
    if (entry.receiving) ++counts.receiving;
    return open_.insert(open_.end(), std::move(entry));
}

void PortalConnectionTable::finishedReceiving(Slot slot)
{
    if (!slot->receiving) return;
    slot->receiving = false;
    --perClient_[slot->clientKey].receiving;
}

void PortalConnectionTable::remove(Slot slot)
{
    const auto mine = perClient_.find(slot->clientKey);
    if (mine != perClient_.end()) {
        --mine->second.open;
        if (slot->receiving) --mine->second.receiving;
        if (mine->second.open == 0) perClient_.erase(mine);
    }
    open_.erase(slot);
}

} // namespace quillstone
