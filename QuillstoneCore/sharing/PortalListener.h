#pragma once

#include "sharing/HTTPRequest.h"
#include "sharing/PortalHttpTransport.h"
#include "sharing/PortalLimits.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace quillstone {

// The portal's listening socket, its I/O thread and two small worker pools:
// accepting, reading and writing run on the I/O thread; the router runs on
// the quick pool, or on the slow pool for requests `isSlow` names (hashing
// and certificates), so that a slow reply never holds up health checks or
// searches; the slow pool takes turns between clients (PortalFairPool).
// Requests may therefore reach the router concurrently.
class PortalListener {
public:
    using SlowRequest = std::function<bool(const HTTPRequest&)>;

    // `router` answers every parsed request; it is called on the pools
    // until this object is gone.
    PortalListener(PortalHttpTransport::Router router, SlowRequest isSlow, std::uint16_t initialPort);
    ~PortalListener();
    PortalListener(const PortalListener&) = delete;
    PortalListener& operator=(const PortalListener&) = delete;

    // Stops any running listener, then listens on `port` (0: any free port)
    // and waits up to 2 seconds for it to report ready or failed. Throws
    // std::system_error only when the listening socket cannot be created.
    void start(std::uint16_t port, bool advertise, const PortalLimits& limits = {});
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
