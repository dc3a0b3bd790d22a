/*
 * Checks how long a waiter is held back while the viewer scrolls or has an interaction open. There
 * are two kinds of hold: a deadline, which the waiter sleeps out in slices of at most 350 ms, and
 * an open interaction, which suspends it without sleeping until the last end. Most tests run on a
 * simulated clock, so they can compare exact sleeps and deadlines without spending the time. The
 * tests for shutdown and for the real clock use real time, and so check only bounds.
 */
#include "reading/ViewerHoldCoordinator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace quillstone;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Simulated time: a sleep records its length and advances the clock at once.
class FakeClock : public ViewerHoldCoordinator::Clock {
    using TimePoint = ViewerHoldCoordinator::TimePoint;

public:
    TimePoint now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }
    // Gives up the caller's lock while "asleep", as a wait on a condition variable does, and takes
    // it back before returning. The hook is copied and then run with neither mutex held, because
    // it may call into the coordinator and read this clock, which would deadlock otherwise.
    void sleep(std::unique_lock<std::mutex>& lock, std::condition_variable&, nanoseconds duration) override
    {
        lock.unlock();
        std::function<void()> hook;
        {
            std::lock_guard own(mutex_);
            sleeps_.push_back(duration);
            now_ += duration;
            hook = onSleep;
        }
        if (hook) hook();
        lock.lock();
    }
    void advance(nanoseconds d)
    {
        std::lock_guard lock(mutex_);
        now_ += d;
    }
    std::vector<nanoseconds> sleeps() const
    {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }
    nanoseconds elapsed() const { return now() - start_; }

    // Read under the mutex but assigned without it, so set it before any thread waits.
    std::function<void()> onSleep;

private:
    mutable std::mutex mutex_;
    // Must be declared before now_, which is initialised from it. It never changes afterwards, so
    // elapsed reads it without the lock.
    TimePoint start_ = TimePoint(hours(1000));
    TimePoint now_ = start_;
    std::vector<nanoseconds> sleeps_;
};

// Polls for about five seconds at least, then fails. The ASSERT leaves only this helper, and the
// calling test goes on.
void waitUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 5000 && !condition(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(condition());
}

struct Fixture {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    ViewerHoldCoordinator hold {clock};
};

} // namespace

TEST(ViewerHoldCoordinator, DeadlineHoldsSleepInSlicesUntilTheyPass)
{
    struct Case {
        const char* name;
        std::function<void(ViewerHoldCoordinator&)> mark;
        std::vector<nanoseconds> expectedSleeps;
    };
    // A wait ends once 5 ms or less remain, so a 5 ms hold never sleeps while a 6 ms one sleeps in
    // full. A hold of 1 s takes two full slices, 700 ms, and then the remaining 300 ms.
    const std::vector<Case> cases = {
        {"unmarked", [](auto&) {}, {}},
        {"5 ms left returns at once", [](auto& h) { h.pulseScrollHold(0.005); }, {}},
        {"6 ms left sleeps once", [](auto& h) { h.pulseScrollHold(0.006); }, {6ms}},
        {"0.25 s pulse", [](auto& h) { h.pulseScrollHold(0.25); }, {250ms}},
        {"1 s in 0.35 s slices", [](auto& h) { h.pulseScrollHold(1.0); }, {350ms, 350ms, 300ms}},
        {"end cuts a long pulse back", [](auto& h) { h.pulseScrollHold(5.0); h.endInteraction(0.15); }, {150ms}},
        {"unmatched end: count stays 0", [](auto& h) { h.endInteraction(0.15); }, {150ms}},
        {"begin+end: grace of the end", [](auto& h) { h.beginInteraction(0.22); h.endInteraction(0.15); }, {150ms}},
        {"negative grace", [](auto& h) { h.pulseScrollHold(-3); }, {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        c.mark(f.hold);
        EXPECT_EQ(f.hold.activeInteractionCount(), 0) << c.name;
        f.hold.waitIfHeld();
        EXPECT_EQ(f.clock->sleeps(), c.expectedSleeps) << c.name;
        f.clock->advance(5ms); // the wait gives up the last 5 ms
        EXPECT_FALSE(f.hold.isHeld()) << c.name;
    }
}

TEST(ViewerHoldCoordinator, DeadlineOnlyGrowsExceptAtEnd)
{
    Fixture f;
    const auto t0 = f.clock->now();
    EXPECT_FALSE(f.hold.releaseDeadline().has_value());
    f.hold.pulseScrollHold(1.0);
    // Would end at 220 ms, before the 1 s already set, so the deadline stays.
    f.hold.beginInteraction(0.22); // shorter grace leaves the later deadline
    EXPECT_EQ(*f.hold.releaseDeadline(), t0 + 1s);
    f.hold.pulseScrollHold(0.5);
    EXPECT_EQ(*f.hold.releaseDeadline(), t0 + 1s);
    f.hold.beginInteraction(2.0);
    EXPECT_EQ(*f.hold.releaseDeadline(), t0 + 2s);
    EXPECT_EQ(f.hold.activeInteractionCount(), 2);
    f.clock->advance(100ms);
    f.hold.endInteraction(0.15); // replaces, even though earlier
    // 100 ms have passed and the grace is 150 ms: the end sets 250 ms in place of 2 s.
    EXPECT_EQ(*f.hold.releaseDeadline(), t0 + 250ms);
    EXPECT_TRUE(f.hold.isHeld()); // one interaction still open
    f.hold.endInteraction(0.15);
    // One end more than there were begins; the count stops at zero.
    f.hold.endInteraction(0.15);
    EXPECT_EQ(f.hold.activeInteractionCount(), 0);
    f.clock->advance(151ms);
    EXPECT_FALSE(f.hold.isHeld());
}

TEST(ViewerHoldCoordinator, RepeatedPulsesKeepAWaiterSleepingUntilTheLastOne)
{
    Fixture f;
    // The viewer pulses 0.25 s every 0.1 s for one second while OCR waits.
    f.hold.pulseScrollHold(0.25);
    nanoseconds pulsedUntil = 0ns;
    // Runs after each sleep and makes up the pulses that fell within it, each shortened by how
    // late it comes. After the first 250 ms sleep, the pulse due at 200 ms is 50 ms late and holds
    // for 0.20 s, so it still ends at 450 ms.
    f.clock->onSleep = [&] {
        while (pulsedUntil + 100ms <= f.clock->elapsed() && pulsedUntil < 1s) {
            pulsedUntil += 100ms;
            f.hold.pulseScrollHold(0.25 - duration<double>(f.clock->elapsed() - pulsedUntil).count());
        }
    };
    f.hold.waitIfHeld();
    for (auto s : f.clock->sleeps()) EXPECT_LE(s, 350ms);
    // Returns 0.25 s after the last pulse (at 1.0 s), give or take the 5 ms margin.
    EXPECT_GE(f.clock->elapsed(), 1245ms);
    EXPECT_LE(f.clock->elapsed(), 1250ms);
}

TEST(ViewerHoldCoordinator, OpenInteractionSuspendsWaitersUntilTheLastEnd)
{
    Fixture f;
    f.hold.beginInteraction(0.22);
    f.hold.beginInteraction(0.22);
    std::atomic<int> returned {0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            f.hold.waitIfHeld();
            ++returned;
        });
    }
    // All three must be suspended before the first end, or a late thread would prove nothing.
    waitUntil([&] { return f.hold.waiterCount() == 3; });
    f.hold.endInteraction(0.15);
    // Real time, so that a waiter released too early has a chance to show itself.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(returned.load(), 0); // one interaction still open
    EXPECT_EQ(f.hold.waiterCount(), 3u);
    f.hold.endInteraction(0.15);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(returned.load(), 3);
    EXPECT_EQ(f.hold.waiterCount(), 0u);
    // Each resumed waiter then slept out the end's grace; no one slept while suspended.
    for (auto s : f.clock->sleeps()) EXPECT_LE(s, 150ms);
    EXPECT_FALSE(f.clock->sleeps().empty());
}

TEST(ViewerHoldCoordinator, ShutdownReleasesSuspendedAndSleepingWaiters)
{
    // Real clock: an interaction never ended and a 100 s hold.
    ViewerHoldCoordinator suspended;
    suspended.beginInteraction(0.22);
    ViewerHoldCoordinator sleeping;
    sleeping.pulseScrollHold(100);
    std::atomic<int> returned {0};
    std::thread a([&] { suspended.waitIfHeld(); ++returned; });
    std::thread b([&] { sleeping.waitIfHeld(); ++returned; });
    waitUntil([&] { return suspended.waiterCount() == 1; });
    // Gives the second thread time to begin its long sleep before the shutdown.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(returned.load(), 0);
    const auto before = steady_clock::now();
    suspended.shutdown();
    sleeping.shutdown();
    a.join();
    b.join();
    EXPECT_EQ(returned.load(), 2);
    EXPECT_LT(steady_clock::now() - before, 30s); // not the 100 s hold
    // The 100 s hold has not run out yet, so returning at once shows that a shutdown lasts.
    sleeping.waitIfHeld(); // after shutdown, at once
    suspended.waitIfHeld();
}

TEST(ViewerHoldCoordinator, RealClockWaitLastsAtLeastTheHold)
{
    ViewerHoldCoordinator hold;
    hold.waitIfHeld();
    hold.pulseScrollHold(0.06);
    EXPECT_TRUE(hold.isHeld());
    const auto before = steady_clock::now();
    hold.waitIfHeld();
    // The hold is 60 ms and a wait may give up its last 5 ms, so 50 ms is a lower limit with some
    // room.
    EXPECT_GE(steady_clock::now() - before, 50ms);
    EXPECT_FALSE(hold.isHeld());
    EXPECT_EQ(&ViewerHoldCoordinator::shared(), &ViewerHoldCoordinator::shared());
}
