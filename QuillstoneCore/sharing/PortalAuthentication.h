#pragma once

#include "sharing/HTTPRequest.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillstone {

// Who may use the portal: the 6-digit PIN, the session cookies it hands out,
// the lockouts after repeated wrong PINs and the per-client rate limit. Safe
// to call from any thread.
//
// Two lockouts: a client (an IPv4 address or an IPv6 /64) is refused for
// 5 minutes after 5 wrong PINs; and the whole portal refuses every PIN for an
// hour once 20 wrong PINs arrived within an hour from all clients together,
// so that changing source addresses buys nothing. That caps guessing at 20
// PINs an hour: finding one of 900,000 PINs takes about two and a half years
// on average. A new PIN ends both lockouts.
class PortalAuthentication {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int maxFailedPINAttempts = 5;
    static constexpr int maxRequestsPerMinute = 30;
    static constexpr int maxPortalFailedPINAttempts = 20;
    static constexpr std::chrono::seconds portalFailureWindow{3600};
    static constexpr std::chrono::seconds portalLockoutDuration{3600};

    // The whole portal stopped taking PINs: the event the desktop
    // application shows so that the PIN can be changed.
    struct PINLockout {
        int failedAttempts = 0;                          // wrong PINs that led to it
        std::chrono::steady_clock::time_point lockedUntil; // on the portal's clock
    };
    using LockoutObserver = std::function<void(const PINLockout&)>;

    // A fresh PIN. `clock` defaults to steady_clock::now.
    explicit PortalAuthentication(Clock clock = {});

    // A new PIN; every session and wrong-PIN record ends with the old one.
    std::string regeneratePIN();
    std::string pinCode() const;
    // Ends every session (the PIN stays).
    void endSessions();

    // POST /api/auth and /api/logout: the whole reply.
    std::vector<std::uint8_t> handlePINAuth(const HTTPRequest& request, const std::string& clientKey);
    std::vector<std::uint8_t> handleLogout(const HTTPRequest& request);
    bool hasValidSession(const std::map<std::string, std::string>& headers);
    // Counts the request; false once the client has used up its minute.
    bool allowClientRequest(const std::string& clientKey);

    // Called once each time the portal-wide lockout begins, on the thread
    // that handled the last wrong PIN (a portal worker, never the caller's);
    // the observer must hand the event to its own thread. Replaces any
    // earlier observer; an empty function removes it.
    void setLockoutObserver(LockoutObserver observer);
    // Whether every PIN is refused right now.
    bool isPortalLockedOut() const;

    static std::string generateRandomPIN();
    // Duration independent of where the texts differ.
    static bool constantTimeEqual(std::string_view a, std::string_view b);
    static std::optional<std::string> sessionTokenFromCookies(const std::map<std::string, std::string>& headers);

private:
    struct FailedPins {
        int count = 0;
        std::chrono::steady_clock::time_point lockedUntil = std::chrono::steady_clock::time_point::min();
    };

    std::chrono::steady_clock::time_point now() const;

    Clock clock_;
    mutable std::mutex lock_;
    std::string currentPIN_;
    std::map<std::string, std::chrono::steady_clock::time_point> activeSessions_;
    std::map<std::string, FailedPins> failedPinByIP_;
    std::deque<std::chrono::steady_clock::time_point> portalFailures_;
    std::chrono::steady_clock::time_point portalLockedUntil_ = std::chrono::steady_clock::time_point::min();
    LockoutObserver lockoutObserver_;
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> rateHitsByIP_;
};

} // namespace quillstone
