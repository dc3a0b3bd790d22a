#pragma once

#include "sharing/HTTPRequest.h"
#include "sharing/PortalAuthentication.h"
#include "sharing/PortalLimits.h"
#include "sharing/QRCodeBitmap.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillstone {

class HybridTreeIndex;
class PortalAuthentication;
class PortalListener;

// The office LAN portal: a small HTTP/1.1 server that shares the clause index
// read-only with colleagues behind a 6-digit PIN. The listener
// (PortalListener), the PIN, sessions and limits (PortalAuthentication) and
// the routes here make it up. Connections run on the listener's I/O thread
// and requests are routed on its worker pools (certificates on their own),
// so routeRequest may run on several threads at once; the public operations
// are meant for the application's main thread.
//
// Only requests without a Host or whose Host is the office address, one of this machine's IP
// addresses or localhost are answered (a page elsewhere cannot reach the
// portal through a rebound DNS name), and every request but the health
// probe that names its Origin must come from such a host.
class LANPortalServer {
public:
    using HTTPRequest = quillstone::HTTPRequest;
    // Source of "now" for sessions, lockouts and the rate limit.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::uint16_t defaultPort = 3080;
    static constexpr int maxFailedPINAttempts = PortalAuthentication::maxFailedPINAttempts;
    static constexpr int maxRequestsPerMinute = PortalAuthentication::maxRequestsPerMinute;
    using PINLockout = PortalAuthentication::PINLockout;

    // Not listening, with a fresh PIN. `clock` defaults to steady_clock::now.
    explicit LANPortalServer(Clock clock = {});
    ~LANPortalServer();
    LANPortalServer(const LANPortalServer&) = delete;
    LANPortalServer& operator=(const LANPortalServer&) = delete;

    // Stops any running listener, then listens on `port` (0: any free port)
    // and waits up to 2 seconds for it to report ready or failed; read
    // isRunning() and activePort() afterwards. Throws std::system_error only
    // when the listening socket cannot be created; nothing is kept then.
    void start(std::uint16_t port, std::shared_ptr<HybridTreeIndex> index, const std::string& firmSeal,
               bool enableBonjour);
    // Stops listening and ends every session.
    void stop();
    // Time and size limits for connections of later starts.
    void setLimits(const PortalLimits& limits);
    // Told each time too many wrong PINs from all clients together make the
    // portal refuse new logins for a while (see PortalAuthentication): the
    // application shows it so that the PIN can be changed (regeneratePIN
    // ends every lockout). Called on a portal worker thread; the observer
    // must move the event to its own thread (a queued Qt signal, say).
    void setPINLockoutObserver(std::function<void(const PINLockout&)> observer);
    bool isPINLockedOut() const;
    // A new PIN; every session and wrong-PIN record ends with the old one.
    std::string regeneratePIN();

    std::string pinCode() const;
    bool isRunning() const;
    std::uint16_t activePort() const;
    std::string currentAccessURL() const;
    void updateFirmSeal(const std::string& firmSeal);

    // Office address and QR code.
    static std::string detectLocalOfficeHost();
    static std::string localAccessURL(std::uint16_t port);
    // About `size` pixels wide; pointSize = pixel width.
    static std::optional<QRCodeBitmap> generateQRCodeCGImage(std::string_view text, double size);
    // The same pixels, meant to be shown at `size` x `size` points.
    static std::optional<QRCodeBitmap> generateQRCodeNSImage(std::string_view text, double size);

    static std::string generateRandomPIN();
    // Duration independent of where the texts differ.
    static bool constantTimeEqual(std::string_view a, std::string_view b);

    // The router: the whole reply to one parsed request from `clientKey`.
    // The transport calls it on the work thread.
    std::vector<std::uint8_t> routeRequest(const HTTPRequest& request, const std::string& clientKey);
    std::string renderPortalPage(bool authenticated) const;

    // Whether a Host header value names this machine: the office host, an
    // address of one of its interfaces, or localhost (any port).
    static bool isAllowedHost(std::string_view host);
    // Whether an Origin header value is "http://" or "https://" and an
    // allowed host.
    static bool isAllowedOrigin(std::string_view origin);

private:
    std::vector<std::uint8_t> handleSearch(const HTTPRequest& request);
    std::vector<std::uint8_t> handleEvidence(const HTTPRequest& request);

    mutable std::mutex lock_; // guards index_, firmSeal_ and limits_
    PortalLimits limits_;
    std::shared_ptr<HybridTreeIndex> index_;
    std::string firmSeal_;
    std::unique_ptr<PortalAuthentication> authentication_;
    // The work thread calls routeRequest; declared last so it stops first.
    std::unique_ptr<PortalListener> listener_;
};

} // namespace quillstone
