#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace quillstone {

// Where the viewer and background OCR meet: the viewer marks its interactions,
// OCR waits before each page and each text line until the viewer has been
// quiet for its grace period. One instance per process (shared()).
//
// Deadlines use the monotonic clock, so a change of the wall clock neither
// stalls OCR nor cuts a hold short.
class ViewerHoldCoordinator {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Time source and sleeper; tests inject a fake. sleep() is entered with the
    // coordinator's lock held and must return with it held again; the default
    // waits on `wake` (which shutdown() signals) for at most `duration`.
    class Clock {
    public:
        virtual ~Clock() = default;
        virtual TimePoint now() const;
        virtual void sleep(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           std::chrono::nanoseconds duration);
    };

    static constexpr double kMinimumRemainingSeconds = 0.005;
    static constexpr double kSleepSliceSeconds = 0.35;

    ViewerHoldCoordinator();
    explicit ViewerHoldCoordinator(std::shared_ptr<Clock> clock);
    ViewerHoldCoordinator(const ViewerHoldCoordinator&) = delete;
    ViewerHoldCoordinator& operator=(const ViewerHoldCoordinator&) = delete;

    static ViewerHoldCoordinator& shared();

    void beginInteraction(double holdGraceSeconds);
    void endInteraction(double holdGraceSeconds);
    void pulseScrollHold(double durationSeconds);
    bool isHeld() const;
    // Returns once no interaction is open and the release deadline has passed
    // (or at once after shutdown()).
    void waitIfHeld();

    // Application shutdown: every waiting thread returns, later waits return
    // at once. Nothing else ends a wait early.
    void shutdown();

    std::int64_t activeInteractionCount() const;
    std::size_t waiterCount() const;
    std::optional<TimePoint> releaseDeadline() const; // none: the distant past

private:
    struct Waiter {
        bool resumed = false;
    };

    TimePoint later(TimePoint candidate) const;
    static std::chrono::nanoseconds seconds(double value);

    std::shared_ptr<Clock> clock_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::int64_t activeInteractions_ = 0;
    std::optional<TimePoint> releaseDeadline_; // none: the distant past
    std::list<std::shared_ptr<Waiter>> waiters_;
    bool shutDown_ = false;
};

} // namespace quillstone
