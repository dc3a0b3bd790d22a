/*
 * Checks the portal PIN, hands out session cookies and limits both wrong PINs and requests.
 * handlePINAuth turns a correct PIN into a token that validSession later recognises and
 * allowSessionRequest counts hits for; logout, expiry, endSessions and a new PIN remove it. Wrong
 * PINs are counted per client and for the portal as a whole, and either count can start a lockout.
 * The maps, the PIN and the observer are shared between threads and guarded by lock_, which is not
 * held while the observer runs.
 */
#include "sharing/PortalAuthentication.h"

#include "platform/HexBytes.h"
#include "platform/JsonText.h"
#include "sharing/PortalReplies.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <stdexcept>

namespace quillstone {

using std::chrono::steady_clock;
using namespace PortalReplies;

namespace {

constexpr auto sessionLifetime = std::chrono::hours(8);
constexpr auto rateWindow = std::chrono::seconds(60);
// A browser replaces a cookie only when name and path match, so these must agree with the cookie
// set in handlePINAuth; Max-Age=0 then deletes it.
constexpr const char* clearedSessionCookie = "qs_session=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0";

void secureRandom(unsigned char* out, int count)
{
    // Throwing keeps callers from using a buffer that was never filled.
    if (RAND_bytes(out, count) != 1) throw std::runtime_error("Secure random source unavailable");
}

// Trimmed of white space and line breaks at both ends (Unicode white space).
std::string trimmedWhitespaceAndNewlines(const std::string& text)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        // U8_NEXT gives a negative value for malformed UTF-8; trimming stops there and leaves
        // those bytes in the text.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    // Walks backwards by whole characters and not past `begin`, so a text of only white space
    // becomes empty.
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

} // namespace

PortalAuthentication::PortalAuthentication(Clock clock) : clock_(std::move(clock)), currentPIN_(generateRandomPIN()) {}

steady_clock::time_point PortalAuthentication::now() const { return clock_ ? clock_() : steady_clock::now(); }

std::string PortalAuthentication::regeneratePIN()
{
    std::lock_guard guard(lock_);
    // The PIN is made before anything is cleared: if the random source throws, the old PIN and its
    // sessions remain in force.
    currentPIN_ = generateRandomPIN();
    activeSessions_.clear();
    rateHitsBySession_.clear();
    failedPinByIP_.clear();
    portalFailures_ = {};
    trustedClients_.clear();
    return currentPIN_;
}

std::string PortalAuthentication::pinCode() const
{
    std::lock_guard guard(lock_);
    return currentPIN_;
}

void PortalAuthentication::setLockoutObserver(LockoutObserver observer)
{
    std::lock_guard guard(lock_);
    lockoutObserver_ = std::move(observer);
}

bool PortalAuthentication::isPortalLockedOut() const
{
    // The time is read before locking, so a clock supplied by the caller does not run under lock_.
    const auto instant = now();
    std::lock_guard guard(lock_);
    return portalFailures_.lockedUntil > instant;
}

// Ends logins only: the PIN, the wrong-PIN records and the clients known from earlier logins stay.
void PortalAuthentication::endSessions()
{
    std::lock_guard guard(lock_);
    activeSessions_.clear();
    rateHitsBySession_.clear();
}

// The caller must hold lock_. Session and hit list go together, otherwise the hit list of a dead
// token would remain.
void PortalAuthentication::endSessionLocked(const std::string& token)
{
    activeSessions_.erase(token);
    rateHitsBySession_.erase(token);
}

// Doubles once per earlier lockout: none gives firstLockout, two give four times that, up to
// longestLockout. The loop stops at the cap, so a large count cannot overflow the duration.
std::chrono::seconds PortalAuthentication::lockoutLength(int earlierLockouts)
{
    auto length = firstLockout;
    for (int i = 0; i < earlierLockouts && length < longestLockout; ++i) length *= 2;
    return std::min(length, std::chrono::seconds(longestLockout));
}

// Counts one wrong PIN and tells whether it began a lockout; lock_ must be held. The count is not
// reset here, so in a client's record the next wrong PIN after a lockout locks again at once, for
// longer.
bool PortalAuthentication::recordFailure(FailedPins& record, int allowance, TimePoint instant)
{
    // TimePoint::min() marks a record without failures and is tested first because subtracting it
    // would overflow. After a quiet spell of failureMemory the record starts anew, lockout history
    // included.
    if (record.lastFailure != TimePoint::min() && instant - record.lastFailure >= failureMemory) record = {};
    record.lastFailure = instant;
    record.total += 1;
    if (++record.count < allowance) return false;
    record.lockedUntil = instant + lockoutLength(record.lockouts);
    record.lockouts += 1;
    return true;
}

// Records of clients that went quiet: without this, addresses that each
// sent one wrong PIN would pile up for the life of the process.
void PortalAuthentication::forgetStaleRecords(TimePoint instant)
{
    // Scanning the map costs time under the lock, so small maps are left alone. A record whose
    // lockout still runs is kept whatever its age.
    if (failedPinByIP_.size() < 256) return;
    std::erase_if(failedPinByIP_, [&](const auto& entry) {
        return instant - entry.second.lastFailure >= failureMemory && entry.second.lockedUntil <= instant;
    });
}

std::string PortalAuthentication::generateRandomPIN()
{
    unsigned char bytes[4];
    secureRandom(bytes, 4);
    const std::uint32_t v = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                            (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
    char text[16];
    // Six digits without a leading zero: a remainder of 0 gives 100000 and the largest, 899999,
    // gives 999999.
    const auto result = std::to_chars(text, text + sizeof text, v % 900000u + 100000u);
    return std::string(text, result.ptr);
}

bool PortalAuthentication::constantTimeEqual(std::string_view a, std::string_view b)
{
    const std::size_t m = a.size(), n = b.size();
    // Unequal lengths set a bit that the OR below can never clear, so a text padded with zero
    // bytes does not match. The loop runs over the longer text without an early exit, and volatile
    // keeps the compiler from adding one.
    volatile std::uint8_t accumulator = m != n ? 1 : 0;
    const std::size_t longest = m > n ? m : n;
    for (std::size_t i = 0; i < longest; ++i) {
        const auto x = i < m ? static_cast<std::uint8_t>(a[i]) : std::uint8_t{0};
        const auto y = i < n ? static_cast<std::uint8_t>(b[i]) : std::uint8_t{0};
        accumulator = accumulator | static_cast<std::uint8_t>(x ^ y);
    }
    return accumulator == 0;
}

std::vector<std::uint8_t> PortalAuthentication::handlePINAuth(const HTTPRequest& request, const std::string& clientKey)
{
    const auto instant = now();
    {
        std::lock_guard guard(lock_);
        auto lockedUntil = TimePoint::min();
        if (const auto it = failedPinByIP_.find(clientKey); it != failedPinByIP_.end())
            lockedUntil = it->second.lockedUntil;
        // A client that has logged in under this PIN is exempt from the portal-wide lockout, so
        // wrong PINs from others do not keep it out. Its own lockout still applies.
        if (!trustedClients_.contains(clientKey)) lockedUntil = std::max(lockedUntil, portalFailures_.lockedUntil);
        // Decided before the PIN is looked at: during a lockout even the correct PIN gets 429, and
        // attempts are not counted, so they do not prolong it.
        if (lockedUntil > instant) {
            // Whole seconds, rounded up: a client that waits that long is let in.
            const auto wait = std::chrono::ceil<std::chrono::seconds>(lockedUntil - instant);
            return failure(429, "429_PIN_LOCKOUT", "Too many failed PIN attempts",
                           {{"Retry-After", std::to_string(wait.count())}});
        }
    }
    const std::string_view bodyText(reinterpret_cast<const char*>(request.body.data()), request.body.size());
    // Too deep a body becomes a null value and is refused below like broken JSON. Such a 400 reply
    // does not count as a wrong PIN.
    const auto body =
        JsonText::nestsDeeperThan(bodyText) ? nlohmann::json() : nlohmann::json::parse(bodyText, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("pin") || !body["pin"].is_string())
        return failure(400, "Missing PIN");
    const std::string pin = trimmedWhitespaceAndNewlines(body["pin"].get<std::string>());
    std::string expected;
    {
        std::lock_guard guard(lock_);
        // Copied so that the comparison runs without the lock; the copy is checked against the
        // current PIN again before a session is made.
        expected = currentPIN_;
    }
    if (constantTimeEqual(pin, expected)) {
        unsigned char bytes[24];
        secureRandom(bytes, 24);
        const std::string token = HexBytes::encode(std::vector<std::uint8_t>(bytes, bytes + sizeof bytes));
        {
            std::lock_guard guard(lock_);
            // A PIN changed meanwhile: this one opens nothing any more.
            if (currentPIN_ != expected) return failure(401, "Invalid PIN");
            failedPinByIP_.erase(clientKey);
            trustedClients_.insert(clientKey);
            // The lifetime is fixed at login: validSession does not extend it, so a session in
            // constant use also ends after 8 hours.
            activeSessions_[token] = instant + sessionLifetime;
        }
        return literalOk({{"Set-Cookie", "qs_session=" + token + "; HttpOnly; SameSite=Strict; Path=/"}});
    }
    std::optional<PINLockout> began;
    LockoutObserver observer;
    {
        std::lock_guard guard(lock_);
        // Runs before the new failure is recorded, so the reference made by
        // failedPinByIP_[clientKey] cannot be erased under it.
        forgetStaleRecords(instant);
        recordFailure(failedPinByIP_[clientKey], maxFailedPINAttempts, instant);
        if (recordFailure(portalFailures_, portalFailureAllowance, instant)) {
            // The next lockout takes as many wrong PINs again.
            portalFailures_.count = 0;
            began = PINLockout{portalFailures_.total, portalFailures_.lockedUntil};
            // Copied under the lock and called after it is released, so an observer that asks this
            // object for its state does not deadlock.
            observer = lockoutObserver_;
        }
    }
    if (began && observer) observer(*began);
    return failure(401, "Invalid PIN");
}

std::vector<std::uint8_t> PortalAuthentication::handleLogout(const HTTPRequest& request)
{
    if (const auto token = sessionTokenFromCookies(request.headers)) {
        std::lock_guard guard(lock_);
        endSessionLocked(*token);
    }
    // The reply is the same without a cookie or with an unknown token, so logging out twice does
    // no harm.
    return literalOk({{"Set-Cookie", clearedSessionCookie}});
}

std::optional<std::string> PortalAuthentication::sessionTokenFromCookies(const std::map<std::string, std::string>& headers)
{
    // Expects header names in lower case, since the map is searched for the exact key.
    const auto it = headers.find("cookie");
    if (it == headers.end()) return std::nullopt;
    const std::string_view value = it->second;
    std::size_t start = 0;
    while (start <= value.size()) {
        auto end = value.find(';', start);
        if (end == std::string_view::npos) end = value.size();
        std::string_view crumb = value.substr(start, end - start);
        // One past the separator. At the end of the text this is size + 1, which ends the loop
        // even for the crumbs skipped with continue.
        start = end + 1;
        const auto first = crumb.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        crumb = crumb.substr(first, crumb.find_last_not_of(" \t") - first + 1);
        // Splits at the first "=", so a value may contain more of them. In "a=1; qs_session=ab"
        // the first crumb is passed over and "ab" returned.
        const auto equals = crumb.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view name = crumb.substr(0, equals);
        const std::string_view token = crumb.substr(equals + 1);
        if (name.empty() || token.empty()) continue; // fewer than two parts
        if (name == "qs_session") return std::string(token);
    }
    return std::nullopt;
}

std::optional<std::string> PortalAuthentication::validSession(const std::map<std::string, std::string>& headers)
{
    auto token = sessionTokenFromCookies(headers);
    if (!token) return std::nullopt;
    const auto instant = now();
    std::lock_guard guard(lock_);
    const auto it = activeSessions_.find(*token);
    // The session ends exactly at its expiry time. An expired one is removed here when its token
    // is next presented.
    if (it != activeSessions_.end() && it->second > instant) return token;
    if (it != activeSessions_.end()) endSessionLocked(*token);
    return std::nullopt;
}

bool PortalAuthentication::allowSessionRequest(const std::string& sessionToken)
{
    const auto instant = now();
    // Sliding window: hits that are 60 seconds old or older fall off the front, which works
    // because new ones are added at the back.
    const auto cutoff = instant - rateWindow;
    std::lock_guard guard(lock_);
    auto& hits = rateHitsBySession_[sessionToken];
    while (!hits.empty() && !(hits.front() > cutoff)) hits.pop_front();
    // A refused request is not recorded, so a client that keeps trying gets through once its
    // oldest counted hit leaves the window.
    if (hits.size() < static_cast<std::size_t>(maxRequestsPerMinute)) {
        hits.push_back(instant);
        return true;
    }
    return false;
}

} // namespace quillstone
