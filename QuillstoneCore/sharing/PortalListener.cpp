/*
 * Opens the portal's listening socket and accepts connections on one I/O thread, handing each to
 * PortalConnection together with the router, the pools and the connection table. start and stop
 * run on the caller's thread and post the binding and closing to the I/O thread, which reports
 * back through handleListenerState. lock_ guards listener_, isRunning_ and activePort_, which both
 * sides use; a report counts only while its listener is still the one in listener_.
 */
#include "sharing/PortalListener.h"

#include "platform/ServiceAdvertiser.h"
#include "sharing/PortalConnection.h"
#include "sharing/PortalFairPool.h"

#include <fcntl.h>

#include <condition_variable>
#include <thread>

namespace quillstone {

struct PortalListener::Runtime {
    asio::io_context io;
    // Keeps io.run() from returning while there is no listener and so nothing to do.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::shared_ptr<const PortalHttpTransport::Router> router;
    SlowRequest isSlow;
    std::thread thread;
    // Declared after io: queued work holding connections goes before it.
    asio::thread_pool quickPool{2};
    // Certificates: two at a time, one per client, three per client running
    // and waiting, 32 waiting in all.
    std::unique_ptr<PortalFairPool> slowPool = std::make_unique<PortalFairPool>(2, 3, 32);

    Runtime() : thread([this] { io.run(); }) {}
    ~Runtime()
    {
        router.reset(); // connections hold it weakly: they close from now on
        // Quick tasks not yet begun are abandoned and join() waits for those running; the slow
        // pool's destructor treats its jobs the same way. The I/O thread is still running
        // meanwhile.
        quickPool.stop();
        quickPool.join();
        slowPool.reset();
        work.reset();
        // Makes run() return even with accepts or timers pending, which releasing the work guard
        // alone would not do.
        io.stop();
        if (thread.joinable()) thread.join();
    }
};

// One object per start(). The pending handlers share ownership, so it outlives its place in
// listener_ until the last of them is gone.
struct PortalListener::Listener {
    explicit Listener(asio::io_context& io) : acceptor(io), retryTimer(io) {}
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer retryTimer;
    bool advertise = false;
    std::unique_ptr<ServiceAdvertiser> advertiser;
};

namespace {

// Programs the application starts (a browser, a file manager) must not
// inherit the portal's port or connections: a stopped portal would go on
// accepting there. (asio opens and accepts without close-on-exec.)
void keepFromChildren(int descriptor)
{
    if (descriptor >= 0) ::fcntl(descriptor, F_SETFD, ::fcntl(descriptor, F_GETFD) | FD_CLOEXEC);
}

// A template because Listener is a private type of PortalListener that this free function cannot
// name.
template <typename ListenerPtr>
void acceptNext(ListenerPtr listener, PortalConnection::Services services)
{
    listener->acceptor.async_accept([listener, services](const asio::error_code& error, asio::ip::tcp::socket socket) {
        // After stop() the chain of accepts ends here, as no new one is requested.
        if (error == asio::error::operation_aborted || !listener->acceptor.is_open()) return;
        if (!error) {
            keepFromChildren(socket.native_handle());
            PortalConnection::acceptConnection(std::move(socket), services);
            acceptNext(listener, services);
            return;
        }
        // Out of descriptors and the like: try again shortly instead of spinning.
        listener->retryTimer.expires_after(std::chrono::milliseconds(50));
        // If the timer has already fired when stop() cancels it, acceptNext still runs once; the
        // closed acceptor fails that accept and the is_open test ends the chain.
        listener->retryTimer.async_wait([listener, services](const asio::error_code& waitError) {
            if (!waitError) acceptNext(listener, services);
        });
    });
}

} // namespace

PortalListener::PortalListener(PortalHttpTransport::Router router, SlowRequest isSlow, std::uint16_t initialPort)
    : activePort_(initialPort), runtime_(std::make_unique<Runtime>())
{
    runtime_->router = std::make_shared<const PortalHttpTransport::Router>(std::move(router));
    runtime_->isSlow = std::move(isSlow);
}

PortalListener::~PortalListener()
{
    stop();
    // Joins the I/O thread while lock_ and listener_ still exist, because the handler posted by
    // start() uses them.
    runtime_.reset();
}

bool PortalListener::isRunning() const
{
    std::lock_guard guard(lock_);
    return isRunning_;
}

std::uint16_t PortalListener::activePort() const
{
    std::lock_guard guard(lock_);
    return activePort_;
}

void PortalListener::start(std::uint16_t port, bool advertise, const PortalLimits& limits)
{
    stop();

    auto listener = std::make_shared<Listener>(runtime_->io);
    // Dual-stack where the system has IPv6, plain IPv4 otherwise. Throws
    // when no socket can be made at all.
    asio::error_code openError;
    listener->acceptor.open(asio::ip::tcp::v6(), openError);
    // When this throws, listener_ is still empty and the portal stays stopped.
    if (openError) listener->acceptor.open(asio::ip::tcp::v4());
    keepFromChildren(listener->acceptor.native_handle());
    // Lets a restart bind the port while connections of an earlier run linger in TIME_WAIT.
    listener->acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    listener->advertise = advertise;

    {
        // Stored before the work is posted: handleListenerState would ignore a report from a
        // listener not yet in listener_.
        std::lock_guard guard(lock_);
        listener_ = listener;
    }

    struct Signal {
        std::mutex mutex;
        std::condition_variable condition;
        bool signalled = false;
        void raise()
        {
            {
                std::lock_guard guard(mutex);
                signalled = true;
            }
            condition.notify_all();
        }
    };
    // Shared, because start() may give up waiting and return before the handler raises it.
    auto signal = std::make_shared<Signal>();
    PortalConnection::Services services;
    services.router = runtime_->router;
    services.isSlow = runtime_->isSlow;
    services.quickPool = &runtime_->quickPool;
    services.slowPool = runtime_->slowPool.get();
    services.table = std::make_shared<PortalConnectionTable>(limits);

    // stop() queued the closing of the old acceptor on this io_context first, so a restart on the
    // same port does not collide with its own former socket.
    asio::post(runtime_->io, [this, listener, port, signal, services] {
        asio::error_code error;
        auto& acceptor = listener->acceptor;
        const bool isV6 = acceptor.local_endpoint(error).protocol() == asio::ip::tcp::v6();
        error.clear();
        if (isV6) {
            // Lets the IPv6 socket take IPv4 clients too; a failure here is cleared and the bind
            // still tried.
            acceptor.set_option(asio::ip::v6_only(false), error);
            error.clear();
            acceptor.bind({asio::ip::address_v6::any(), port}, error);
            // An IPv6 socket can open and yet find no address to bind. The replacement is a new
            // descriptor, so close-on-exec and address reuse are set again, and the first failing
            // step leaves its error for the test below.
            if (error == asio::error::address_family_not_supported || error == std::errc::address_not_available) {
                error.clear();
                asio::error_code ignored;
                acceptor.close(ignored);
                acceptor.open(asio::ip::tcp::v4(), error);
                if (!error) keepFromChildren(acceptor.native_handle());
                if (!error) acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
                if (!error) acceptor.bind({asio::ip::address_v4::any(), port}, error);
            }
        } else {
            acceptor.bind({asio::ip::address_v4::any(), port}, error);
        }
        if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
        if (error) {
            handleListenerState(listener, ListenerState::failed, 0);
        } else {
            // For port 0 the system chose the port, so the real one is read back. If that fails, 0
            // is reported and activePort_ stays as it was.
            const std::uint16_t actual = acceptor.local_endpoint(error).port();
            handleListenerState(listener, ListenerState::ready, error ? std::uint16_t{0} : actual);
            acceptNext(listener, services);
        }
        // Raised after the state is stored, so that start() returns with isRunning() already
        // settled.
        signal->raise();
    });

    std::unique_lock wait(signal->mutex);
    // The predicate covers a signal raised before the wait began. A failed bind or a timeout is
    // not thrown, so callers learn the outcome from isRunning().
    signal->condition.wait_for(wait, std::chrono::seconds(2), [&] { return signal->signalled; });
}

void PortalListener::handleListenerState(const std::shared_ptr<Listener>& listener, ListenerState state,
                                          std::uint16_t port)
{
    bool advertise = false;
    {
        std::lock_guard guard(lock_);
        // A report of a listener that a later start or stop replaced says
        // nothing about the portal any more.
        if (listener_ != listener) return;
        if (state == ListenerState::ready) {
            isRunning_ = true;
            if (port != 0) activePort_ = port;
            advertise = listener->advertise;
            port = activePort_;
        } else {
            isRunning_ = false;
        }
    }
    // Done outside the lock so isRunning() and activePort() need not wait for it. If stop() comes
    // in between, its posted reset runs after this on the same thread and removes the advertiser
    // again.
    if (advertise) listener->advertiser = std::make_unique<ServiceAdvertiser>("quillstone", "_http._tcp", port);
}

void PortalListener::stop()
{
    std::shared_ptr<Listener> listener;
    {
        std::lock_guard guard(lock_);
        listener = std::move(listener_);
        listener_.reset();
        isRunning_ = false;
    }
    if (!listener || !runtime_) return;
    // The acceptor is in use on the I/O thread, so it is closed there. stop() returns without
    // waiting, and the port may stay open a moment longer.
    asio::post(runtime_->io, [listener] {
        asio::error_code ignored;
        listener->acceptor.close(ignored);
        listener->retryTimer.cancel();
        listener->advertiser.reset();
    });
}

} // namespace quillstone
