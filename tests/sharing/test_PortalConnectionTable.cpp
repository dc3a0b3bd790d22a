// Which connection makes room when the portal's table is full or a client
// is at its share.
#include "sharing/PortalConnectionTable.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace quillstone;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// One row of test data. Age is counted back from the `now` given to Table, and `receiving` set to
// false stands for a request that has fully arrived.
struct Connection {
    std::string client;
    Clock::duration age;
    std::size_t received = 0;
    bool receiving = true;
};

// A table of `capacity` holding the given connections (as at `now`); the
// names of those closed to make room are collected.
class Table {
public:
    Table(std::size_t capacity, std::size_t perClient, const std::map<std::string, Connection>& open,
          Clock::time_point now)
        : table_(limits(capacity, perClient))
    {
        // The map is walked in name order, so connections are added alphabetically and not in the
        // order a test lists them.
        for (const auto& [name, connection] : open) {
            PortalConnectionEntry entry;
            entry.clientKey = connection.client;
            entry.acceptedAt = now - connection.age;
            entry.receivedBytes = connection.received;
            // The slot is looked up when the callback runs, because add has not returned it yet at
            // this point. The callback also holds `this`, so a Table must stay where it was built.
            entry.close = [this, name] {
                closed.push_back(name);
                // Takes the entry out of the table at once, so that closing a connection really
                // frees its place.
                table_.remove(slots_.at(name));
            };
            slots_[name] = table_.add(std::move(entry));
            if (!connection.receiving) table_.finishedReceiving(slots_[name]);
        }
    }
    PortalConnectionTable& operator*() { return table_; }
    std::vector<std::string> closed;

private:
    // Sets only the two limits under test; the others keep their defaults.
    static PortalLimits limits(std::size_t capacity, std::size_t perClient)
    {
        PortalLimits limits;
        limits.maxConnections = capacity;
        limits.maxConnectionsPerClient = perClient;
        return limits;
    }
    PortalConnectionTable table_;
    std::map<std::string, PortalConnectionTable::Slot> slots_;
};

} // namespace

TEST(PortalConnectionTable, RoomIsMadeByTheSlowestOfTheBusiestClient)
{
    // In the first case "slow" has sent 80 bytes in 20 s, 4 per second, against 200 for "prompt".
    // "other" is slower still at about 2.3, but its client has only one connection, so it stays.
    // "a1" and "a2" tie on age and bytes, and the one added first goes. In the last case "older"
    // goes despite its 9000 bytes: among young connections age decides, not speed.
    const struct {
        const char* name;
        std::map<std::string, Connection> open;
        const char* newcomer;
        bool admitted;
        std::vector<std::string> closed;
    } cases[] = {
        {"a trickling body goes before a prompt one of the same client",
         {{"slow", {"10.0.0.9", 20s, 80}}, {"prompt", {"10.0.0.9", 20s, 4000}}, {"other", {"10.0.0.8", 30s, 70}}},
         "10.0.0.1", true, {"slow"}},
        {"the client with the most connections receiving pays",
         {{"a1", {"10.0.0.9", 5s, 4000}}, {"a2", {"10.0.0.9", 5s, 4000}}, {"b", {"10.0.0.8", 30s, 0}}},
         "10.0.0.1", true, {"a1"}},
        {"connections being answered never make room",
         {{"answering", {"10.0.0.9", 30s, 100, false}}, {"body", {"10.0.0.8", 2s, 500}}},
         "10.0.0.1", true, {"body"}},
        {"nothing receiving: the newcomer is turned away",
         {{"x", {"10.0.0.9", 30s, 100, false}}, {"y", {"10.0.0.8", 30s, 100, false}}},
         "10.0.0.1", false, {}},
        {"a young connection is spared while an older one is left",
         {{"young", {"10.0.0.9", 100ms, 0}}, {"young2", {"10.0.0.9", 200ms, 0}}, {"old", {"10.0.0.8", 2s, 5000}}},
         "10.0.0.1", true, {"old"}},
        {"among young ones a busy client's newest stay, an older idle one goes",
         {{"busy1", {"10.0.0.5", 10ms, 0}}, {"busy2", {"10.0.0.5", 20ms, 0}}, {"busy3", {"10.0.0.5", 5ms, 0}},
          {"idle", {"10.0.0.9", 500ms, 0}}},
         "10.0.0.5", true, {"idle"}},
        {"among young ones the youngest goes last",
         {{"newest", {"10.0.0.7", 10ms, 0}}, {"older", {"10.0.0.8", 600ms, 9000}}, {"mid", {"10.0.0.9", 300ms, 70}}},
         "10.0.0.1", true, {"older"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto now = Clock::now();
        // The capacity equals the number of open connections, so the table is full, while a share
        // of 32 is too high to play a part. Using one `now` for the ages and for admit keeps the
        // ages exact.
        Table table(c.open.size(), 32, c.open, now);
        EXPECT_EQ((*table).admit(c.newcomer, now), c.admitted);
        EXPECT_EQ(table.closed, c.closed);
    }
}

TEST(PortalConnectionTable, AClientAtItsShareMakesRoomAmongItsOwn)
{
    const auto now = Clock::now();
    // Three of ten places are taken, so only the share of two can force a close. "mine-old"
    // averages about 11 bytes per second and "mine-new" about 33, so the older one goes. "theirs"
    // has sent nothing in 30 s but belongs to another client and must not pay.
    Table table(10, 2,
                {{"mine-old", {"10.0.0.9", 9s, 100}},
                 {"mine-new", {"10.0.0.9", 3s, 100}},
                 {"theirs", {"10.0.0.8", 30s, 0}}},
                now);
    EXPECT_TRUE((*table).admit("10.0.0.9", now));
    EXPECT_EQ(table.closed, std::vector<std::string>{"mine-old"});
    EXPECT_TRUE((*table).admit("10.0.0.8", now)); // below its share, room in the table
    // Still only "mine-old": the second admit closed nothing.
    EXPECT_EQ(table.closed.size(), 1u);
}
