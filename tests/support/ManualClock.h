#pragma once

#include <atomic>
#include <chrono>

namespace quillstone::test {

// A steady clock the test moves by hand; safe to read from the server's
// work thread while the test advances it.
struct ManualClock {
    std::atomic<std::chrono::steady_clock::rep> ticks{std::chrono::steady_clock::now().time_since_epoch().count()};
    std::chrono::steady_clock::time_point now() const
    {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks.load()));
    }
    void advance(std::chrono::steady_clock::duration by) { ticks += by.count(); }
};

} // namespace quillstone::test
