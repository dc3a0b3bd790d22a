#pragma once

#include "sharing/HTTPRequest.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillstone {

// Who may use the portal: the 6-digit PIN, the session cookies it hands out,
// the lockouts after wrong PINs and the per-session rate limit. Safe to call
// from any thread.
//
// Wrong PINs lead to short lockouts that grow and stop at a cap, so that
// nobody, an attacker least of all, can keep colleagues out for long:
// - a client (an IPv4 address, an IPv6 /64, a link-local IPv6 address) that
//   sent 5 wrong PINs is refused for a minute; each further wrong PIN
//   locks it again for twice as long, at most 15 minutes;
// - 10 wrong PINs from all clients together refuse every new login for a
//   minute, the next 10 for two, and so on up to 15 minutes, so that
//   changing source addresses buys nothing. Clients that logged in with the
//   current PIN are not held back by this one (their own lockout still
//   applies), and logged-in sessions are never touched by either.
// A client's record and the portal's count are forgotten after an hour
// without a wrong PIN, and a new PIN ends every lockout. Under a sustained
// attack that leaves 10 guesses per 15 minutes: finding one of 900,000 PINs
// takes 450,000 / 10 * 15 minutes, about fifteen months, on average.
class PortalAuthentication {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr int maxFailedPINAttempts = 5;
    static constexpr int maxRequestsPerMinute = 30;
    static constexpr int portalFailureAllowance = 10;
    static constexpr std::chrono::seconds firstLockout{60};
    static constexpr std::chrono::seconds longestLockout{900};
    static constexpr std::chrono::seconds failureMemory{3600};

    // The length of the lockout that follows `earlierLockouts` others in a row.
    static std::chrono::seconds lockoutLength(int earlierLockouts);

    // The whole portal stopped taking new logins for a while: the event the
    // desktop application shows so that the PIN can be changed.
    struct PINLockout {
        int failedAttempts = 0; // wrong PINs from all clients since they were last forgotten
        TimePoint lockedUntil;  // on the portal's clock
    };
    using LockoutObserver = std::function<void(const PINLockout&)>;

    // A fresh PIN. `clock` defaults to steady_clock::now.
    explicit PortalAuthentication(Clock clock = {});

    // A new PIN; every session, lockout and wrong-PIN record ends with the old one.
    std::string regeneratePIN();
    std::string pinCode() const;
    // Ends every session (the PIN stays).
    void endSessions();

    // POST /api/auth and /api/logout: the whole reply.
    std::vector<std::uint8_t> handlePINAuth(const HTTPRequest& request, const std::string& clientKey);
    std::vector<std::uint8_t> handleLogout(const HTTPRequest& request);
    // The session token the headers carry, when its session is open.
    std::optional<std::string> validSession(const std::map<std::string, std::string>& headers);
    bool hasValidSession(const std::map<std::string, std::string>& headers)
    {
        return validSession(headers).has_value();
    }
    // Counts the request; false once the session has used up its minute,
    // from whichever addresses its requests came.
    bool allowSessionRequest(const std::string& sessionToken);

    // Called once each time a portal-wide lockout begins, on the thread
    // that handled the last wrong PIN (a portal worker, never the caller's);
    // the observer must hand the event to its own thread. Replaces any
    // earlier observer; an empty function removes it.
    void setLockoutObserver(LockoutObserver observer);
    // Whether new logins are refused portal-wide right now.
    bool isPortalLockedOut() const;

    static std::string generateRandomPIN();
    // Duration independent of where the texts differ.
    static bool constantTimeEqual(std::string_view a, std::string_view b);
    static std::optional<std::string> sessionTokenFromCookies(const std::map<std::string, std::string>& headers);

private:
    // Wrong PINs since they were last forgotten, and the lockouts they led to.
    struct FailedPins {
        int count = 0; // towards the next lockout
        int total = 0;
        int lockouts = 0;
        TimePoint lastFailure = TimePoint::min();
        TimePoint lockedUntil = TimePoint::min();
    };

    TimePoint now() const;
    // One more wrong PIN on `record`; true when it starts a lockout (from the
    // `allowance`-th on).
    static bool recordFailure(FailedPins& record, int allowance, TimePoint instant);
    void forgetStaleRecords(TimePoint instant);
    void endSessionLocked(const std::string& token);

    Clock clock_;
    mutable std::mutex lock_;
    std::string currentPIN_;
    std::map<std::string, TimePoint> activeSessions_;
    std::map<std::string, FailedPins> failedPinByIP_;
    FailedPins portalFailures_;
    std::set<std::string> trustedClients_; // logged in with the current PIN
    LockoutObserver lockoutObserver_;
    std::map<std::string, std::deque<TimePoint>> rateHitsBySession_;
};

} // namespace quillstone
