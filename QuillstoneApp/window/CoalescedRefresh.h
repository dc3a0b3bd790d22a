#pragma once

#include <functional>

class QObject;

namespace quillstone {

// A view's refresh run once on the next turn of the event loop, however many
// model signals ask for it before then. The pending call belongs to the
// context object and is dropped with it.
class CoalescedRefresh {
public:
    CoalescedRefresh(QObject* context, std::function<void()> refresh);

    void schedule();

private:
    QObject* context_;
    std::function<void()> refresh_;
    bool pending_ = false;
};

} // namespace quillstone
