/*
 * Folds repeated schedule() calls into one zero-delay timer shot, using a flag.
 */
#include "window/CoalescedRefresh.h"

#include <QTimer>

#include <utility>

namespace quillstone {

CoalescedRefresh::CoalescedRefresh(QObject* context, std::function<void()> refresh)
    : context_(context), refresh_(std::move(refresh))
{
}

void CoalescedRefresh::schedule()
{
    if (pending_) {
        return;
    }
    pending_ = true;
    QTimer::singleShot(0, context_, [this] {
        // Cleared first, so a schedule() made from within refresh_ queues another run.
        pending_ = false;
        refresh_();
    });
}

} // namespace quillstone
