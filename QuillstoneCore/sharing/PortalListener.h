#pragma once

#include "sharing/PortalHttpTransport.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace quillstone {

// The portal's listening socket and its work thread: the listener and every
// connection run on that one thread, so requests reach the router one at a
// time.
class PortalListener {
public:
    // `router` answers every parsed request; it is called on the work thread
    // until this object is gone.
    explicit PortalListener(PortalHttpTransport::Router router, std::uint16_t initialPort);
    ~PortalListener();
    PortalListener(const PortalListener&) = delete;
    PortalListener& operator=(const PortalListener&) = delete;

    // Stops any running listener, then listens on `port` (0: any free port)
    // and waits up to 2 seconds for it to report ready or failed. Throws
    // std::system_error only when the listening socket cannot be created.
    void start(std::uint16_t port, bool advertise);
    void stop();

    bool isRunning() const;
    // The port last listened on (the initial one before that).
    std::uint16_t activePort() const;

private:
    struct Listener;
    struct Runtime;
    enum class ListenerState { ready, failed, cancelled };

    void handleListenerState(const std::shared_ptr<Listener>& listener, ListenerState state, std::uint16_t port);

    mutable std::mutex lock_;
    std::shared_ptr<Listener> listener_;
    bool isRunning_ = false;
    std::uint16_t activePort_;
    // The work thread and its io_context; declared last so it goes first.
    std::unique_ptr<Runtime> runtime_;
};

} // namespace quillstone
