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
// the lockout after repeated wrong PINs and the per-client rate limit. Safe to
// call from any thread.
class PortalAuthentication {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int maxFailedPINAttempts = 5;
    static constexpr int maxRequestsPerMinute = 30;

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
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> rateHitsByIP_;
};

} // namespace quillstone
