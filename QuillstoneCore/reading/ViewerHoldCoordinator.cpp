/*
 * Makes background threads wait while the viewer is in use, using a count of open interactions and
 * a release deadline, both guarded by one mutex. A waiting thread first parks until the count
 * drops to zero, then sleeps until the deadline has all but passed. Opening an interaction or
 * pulsing can only push the deadline later, while closing one sets it afresh. Parked and sleeping
 * threads share one condition variable.
 */
#include "reading/ViewerHoldCoordinator.h"

#include <algorithm>
#include <cmath>

namespace quillstone {

ViewerHoldCoordinator::TimePoint ViewerHoldCoordinator::Clock::now() const
{
    return std::chrono::steady_clock::now();
}

void ViewerHoldCoordinator::Clock::sleep(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                                         std::chrono::nanoseconds duration)
{
    // Woken early only by shutdown (or spuriously): the caller re-reads the
    // deadline and the count either way.
    wake.wait_for(lock, duration);
}

ViewerHoldCoordinator::ViewerHoldCoordinator() : ViewerHoldCoordinator(std::make_shared<Clock>()) {}

ViewerHoldCoordinator::ViewerHoldCoordinator(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

ViewerHoldCoordinator& ViewerHoldCoordinator::shared()
{
    static ViewerHoldCoordinator instance;
    return instance;
}

std::chrono::nanoseconds ViewerHoldCoordinator::seconds(double value)
{
    // NaN fails the comparison and counts as zero, like minus infinity; plus infinity becomes a
    // year.
    if (!std::isfinite(value)) {
        return value > 0 ? std::chrono::hours(24 * 365) : std::chrono::nanoseconds(0);
    }
    // Clamp far beyond any real grace so the conversion cannot overflow.
    value = std::clamp(value, -1.0e7, 1.0e7);
    // At the limit, 1e7 seconds is 1e16 nanoseconds, well inside the 64-bit range of about 9.2e18.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(value * 1e9));
}

ViewerHoldCoordinator::TimePoint ViewerHoldCoordinator::later(TimePoint candidate) const
{
    return releaseDeadline_ ? std::max(*releaseDeadline_, candidate) : candidate;
}

void ViewerHoldCoordinator::beginInteraction(double holdGraceSeconds)
{
    std::lock_guard lock(mutex_);
    ++activeInteractions_;
    releaseDeadline_ = later(clock_->now() + seconds(holdGraceSeconds));
}

void ViewerHoldCoordinator::endInteraction(double holdGraceSeconds)
{
    std::lock_guard lock(mutex_);
    // An unmatched close leaves the count at zero.
    activeInteractions_ = std::max<std::int64_t>(activeInteractions_ - 1, 0);
    // Set outright, not through later(): a close may shorten the hold, so a long grace given at
    // the start need not outlast the interaction.
    releaseDeadline_ = clock_->now() + seconds(holdGraceSeconds);
    if (activeInteractions_ == 0 && !waiters_.empty()) {
        std::list<std::shared_ptr<Waiter>> taken;
        taken.swap(waiters_);
        for (const auto& waiter : taken) {
            // The parked thread tests this flag, so a spurious wake-up leaves it waiting; its own
            // shared_ptr keeps the record alive after the list lets go.
            waiter->resumed = true;
        }
        wake_.notify_all();
    }
}

void ViewerHoldCoordinator::pulseScrollHold(double durationSeconds)
{
    std::lock_guard lock(mutex_);
    releaseDeadline_ = later(clock_->now() + seconds(durationSeconds));
}

bool ViewerHoldCoordinator::isHeld() const
{
    std::lock_guard lock(mutex_);
    return activeInteractions_ > 0 || (releaseDeadline_ && clock_->now() < *releaseDeadline_);
}

void ViewerHoldCoordinator::waitIfHeld()
{
    std::unique_lock lock(mutex_);
    const auto minimum = seconds(kMinimumRemainingSeconds);
    const auto slice = seconds(kSleepSliceSeconds);
    while (!shutDown_) {
        if (activeInteractions_ >= 1) {
            auto waiter = std::make_shared<Waiter>();
            waiters_.push_back(waiter);
            wake_.wait(lock, [&] { return waiter->resumed || shutDown_; });
            if (shutDown_) {
                break;
            }
        }
        if (!releaseDeadline_) {
            return;
        }
        const auto remaining = *releaseDeadline_ - clock_->now();
        if (remaining <= minimum) {
            return;
        }
        // With one second left, the sleeps are about 0.35, 0.35 and 0.3 seconds. The default clock
        // gives up the lock meanwhile, so each turn re-reads the count and deadline.
        clock_->sleep(lock, wake_, std::min<std::chrono::nanoseconds>(remaining, slice));
    }
}

void ViewerHoldCoordinator::shutdown()
{
    std::lock_guard lock(mutex_);
    shutDown_ = true;
    waiters_.clear();
    wake_.notify_all();
}

std::int64_t ViewerHoldCoordinator::activeInteractionCount() const
{
    std::lock_guard lock(mutex_);
    return activeInteractions_;
}

std::size_t ViewerHoldCoordinator::waiterCount() const
{
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

std::optional<ViewerHoldCoordinator::TimePoint> ViewerHoldCoordinator::releaseDeadline() const
{
    std::lock_guard lock(mutex_);
    return releaseDeadline_;
}

} // namespace quillstone
