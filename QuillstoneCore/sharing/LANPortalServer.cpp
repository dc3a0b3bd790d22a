#include "sharing/LANPortalServer.h"
#include "platform/HexBytes.h"

#include "index/HybridTreeIndex.h"
#include "index/ZeroKnowledgeGuard.h"
#include "platform/NetworkInterfaces.h"
#include "platform/ServiceAdvertiser.h"
#include "sharing/OfficeAddress.h"
#include "reading/ForensicExporter.h"
#include "sharing/PortalConnection.h"
#include "sharing/PortalEvidence.h"
#include "sharing/PortalHttpTransport.h"
#include "sharing/PortalPage.h"

#include <openssl/rand.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace quillstone {

using std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr auto sessionLifetime = std::chrono::hours(8);
constexpr auto lockoutDuration = std::chrono::seconds(300);
constexpr auto rateWindow = std::chrono::seconds(60);
constexpr const char* clearedSessionCookie = "qs_session=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0";

void secureRandom(unsigned char* out, int count)
{
    if (RAND_bytes(out, count) != 1) throw std::runtime_error("Secure random source unavailable");
}

Bytes literalOk(std::map<std::string, std::string> headers)
{
    static const std::string body = R"({"ok":true})";
    return PortalHttpTransport::buildHTTPResponse(200, "OK", "application/json", headers, Bytes(body.begin(), body.end()));
}

Bytes failure(int status, const std::string& error)
{
    return PortalHttpTransport::jsonResponse(status, {{"ok", false}, {"error", error}});
}

Bytes failure(int status, const std::string& code, const std::string& error)
{
    return PortalHttpTransport::jsonResponse(status, {{"ok", false}, {"code", code}, {"error", error}});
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
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    std::int32_t end = length;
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

// ------------------------------------------------------------ work thread

struct LANPortalServer::Runtime {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::shared_ptr<const PortalHttpTransport::Router> router;
    std::thread thread;

    Runtime() : thread([this] { io.run(); }) {}
    ~Runtime()
    {
        router.reset(); // connections hold it weakly: they close from now on
        work.reset();
        io.stop();
        if (thread.joinable()) thread.join();
    }
};

struct LANPortalServer::Listener {
    explicit Listener(asio::io_context& io) : acceptor(io), retryTimer(io) {}
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer retryTimer;
    bool enableBonjour = false;
    std::unique_ptr<ServiceAdvertiser> advertiser;
};

namespace {

template <typename ListenerPtr>
void acceptNext(ListenerPtr listener, std::weak_ptr<const PortalHttpTransport::Router> router)
{
    listener->acceptor.async_accept([listener, router](const asio::error_code& error, asio::ip::tcp::socket socket) {
        if (error == asio::error::operation_aborted || !listener->acceptor.is_open()) return;
        if (!error) {
            PortalConnection::acceptConnection(std::move(socket), router);
            acceptNext(listener, router);
            return;
        }
        // Out of descriptors and the like: try again shortly instead of spinning.
        listener->retryTimer.expires_after(std::chrono::milliseconds(50));
        listener->retryTimer.async_wait([listener, router](const asio::error_code& waitError) {
            if (!waitError) acceptNext(listener, router);
        });
    });
}

} // namespace

LANPortalServer::LANPortalServer(Clock clock)
    : clock_(std::move(clock)), currentPIN_(generateRandomPIN()), runtime_(std::make_unique<Runtime>())
{
    runtime_->router = std::make_shared<const PortalHttpTransport::Router>(
        [this](const HTTPRequest& request, const std::string& clientKey) { return routeRequest(request, clientKey); });
}

LANPortalServer::~LANPortalServer()
{
    stop();
    runtime_.reset();
}

steady_clock::time_point LANPortalServer::now() const { return clock_ ? clock_() : steady_clock::now(); }

// ------------------------------------------------------------ lifecycle

void LANPortalServer::start(std::uint16_t port, std::shared_ptr<HybridTreeIndex> index, const std::string& firmSeal,
                            bool enableBonjour)
{
    stop();

    auto listener = std::make_shared<Listener>(runtime_->io);
    // Dual-stack where the system has IPv6, plain IPv4 otherwise. Throws
    // when no socket can be made at all.
    asio::error_code openError;
    listener->acceptor.open(asio::ip::tcp::v6(), openError);
    if (openError) listener->acceptor.open(asio::ip::tcp::v4());
    listener->acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    listener->enableBonjour = enableBonjour;

    {
        std::lock_guard guard(lock_);
        index_ = std::move(index);
        firmSeal_ = firmSeal;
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
    auto signal = std::make_shared<Signal>();
    std::weak_ptr<const PortalHttpTransport::Router> router = runtime_->router;

    asio::post(runtime_->io, [this, listener, port, signal, router] {
        asio::error_code error;
        auto& acceptor = listener->acceptor;
        const bool isV6 = acceptor.local_endpoint(error).protocol() == asio::ip::tcp::v6();
        error.clear();
        if (isV6) {
            acceptor.set_option(asio::ip::v6_only(false), error);
            error.clear();
            acceptor.bind({asio::ip::address_v6::any(), port}, error);
            if (error == asio::error::address_family_not_supported || error == std::errc::address_not_available) {
                error.clear();
                asio::error_code ignored;
                acceptor.close(ignored);
                acceptor.open(asio::ip::tcp::v4(), error);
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
            const std::uint16_t actual = acceptor.local_endpoint(error).port();
            handleListenerState(listener, ListenerState::ready, error ? std::uint16_t{0} : actual);
            acceptNext(listener, router);
        }
        signal->raise();
    });

    std::unique_lock wait(signal->mutex);
    signal->condition.wait_for(wait, std::chrono::seconds(2), [&] { return signal->signalled; });
}

void LANPortalServer::handleListenerState(const std::shared_ptr<Listener>& listener, ListenerState state,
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
            advertise = listener->enableBonjour;
            port = activePort_;
        } else {
            isRunning_ = false;
        }
    }
    if (advertise) listener->advertiser = std::make_unique<ServiceAdvertiser>("quillstone", "_http._tcp", port);
}

void LANPortalServer::stop()
{
    std::shared_ptr<Listener> listener;
    {
        std::lock_guard guard(lock_);
        listener = std::move(listener_);
        listener_.reset();
        isRunning_ = false;
        activeSessions_.clear();
    }
    if (!listener || !runtime_) return;
    asio::post(runtime_->io, [listener] {
        asio::error_code ignored;
        listener->acceptor.close(ignored);
        listener->retryTimer.cancel();
        listener->advertiser.reset();
    });
}

std::string LANPortalServer::regeneratePIN()
{
    std::lock_guard guard(lock_);
    currentPIN_ = generateRandomPIN();
    activeSessions_.clear();
    failedPinByIP_.clear();
    return currentPIN_;
}

std::string LANPortalServer::pinCode() const
{
    std::lock_guard guard(lock_);
    return currentPIN_;
}

bool LANPortalServer::isRunning() const
{
    std::lock_guard guard(lock_);
    return isRunning_;
}

std::uint16_t LANPortalServer::activePort() const
{
    std::lock_guard guard(lock_);
    return activePort_;
}

std::string LANPortalServer::currentAccessURL() const { return localAccessURL(activePort()); }

void LANPortalServer::updateFirmSeal(const std::string& firmSeal)
{
    std::lock_guard guard(lock_);
    firmSeal_ = firmSeal;
}

// ------------------------------------------------------------ address, QR, PIN

std::string LANPortalServer::detectLocalOfficeHost()
{
    return OfficeAddress::officeHost(NetworkInterfaces::ipv4Addresses(), NetworkInterfaces::hostName());
}

std::string LANPortalServer::localAccessURL(std::uint16_t port)
{
    return "http://" + detectLocalOfficeHost() + ":" + std::to_string(port);
}

std::optional<QRCodeBitmap> LANPortalServer::generateQRCodeCGImage(std::string_view text, double size)
{
    return OfficeAddress::qrCode(text, size);
}

std::optional<QRCodeBitmap> LANPortalServer::generateQRCodeNSImage(std::string_view text, double size)
{
    auto image = OfficeAddress::qrCode(text, size);
    if (image) image->pointSize = size;
    return image;
}

std::string LANPortalServer::generateRandomPIN()
{
    unsigned char bytes[4];
    secureRandom(bytes, 4);
    const std::uint32_t v = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                            (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
    char text[16];
    const auto result = std::to_chars(text, text + sizeof text, v % 900000u + 100000u);
    return std::string(text, result.ptr);
}

bool LANPortalServer::constantTimeEqual(std::string_view a, std::string_view b)
{
    const std::size_t m = a.size(), n = b.size();
    volatile std::uint8_t accumulator = m != n ? 1 : 0;
    const std::size_t longest = m > n ? m : n;
    for (std::size_t i = 0; i < longest; ++i) {
        const auto x = i < m ? static_cast<std::uint8_t>(a[i]) : std::uint8_t{0};
        const auto y = i < n ? static_cast<std::uint8_t>(b[i]) : std::uint8_t{0};
        accumulator = accumulator | static_cast<std::uint8_t>(x ^ y);
    }
    return accumulator == 0;
}

// ------------------------------------------------------------ router

std::vector<std::uint8_t> LANPortalServer::routeRequest(const HTTPRequest& request, const std::string& clientKey)
{
    const bool isGet = request.method == "GET";
    const bool isPost = request.method == "POST";
    if (isGet && request.path == "/api/health")
        return PortalHttpTransport::jsonResponse(200, {{"ok", true}, {"readonly", true}, {"service", "quillstone-lan"}});
    if (isGet && request.path == "/") {
        const std::string page = renderPortalPage(hasValidSession(request.headers));
        return PortalHttpTransport::buildHTTPResponse(200, "OK", "text/html; charset=utf-8", {},
                                                      Bytes(page.begin(), page.end()));
    }
    if (isPost && request.path == "/api/auth") return handlePINAuth(request, clientKey);
    if (isPost && request.path == "/api/logout") return handleLogout(request);
    if (!hasValidSession(request.headers)) return failure(401, "PIN authentication required");
    if (!allowClientRequest(clientKey)) return failure(429, "429_RATE_LIMIT", "Rate limit exceeded (30 req/min)");
    if (isGet && request.path == "/api/search") return handleSearch(request);
    if (isGet && request.path == "/api/evidence") return handleEvidence(request);
    return failure(404, "Endpoint not found");
}

std::string LANPortalServer::renderPortalPage(bool authenticated) const
{
    std::string seal;
    std::uint16_t port;
    {
        std::lock_guard guard(lock_);
        seal = firmSeal_;
        port = activePort_;
    }
    return PortalPage::render(authenticated, seal, port, authenticated ? std::string() : detectLocalOfficeHost());
}

std::vector<std::uint8_t> LANPortalServer::handlePINAuth(const HTTPRequest& request, const std::string& clientKey)
{
    const auto instant = now();
    {
        std::lock_guard guard(lock_);
        const auto it = failedPinByIP_.find(clientKey);
        if (it != failedPinByIP_.end() && it->second.lockedUntil > instant)
            return failure(429, "429_PIN_LOCKOUT", "Too many failed PIN attempts");
    }
    const auto body = nlohmann::json::parse(request.body.begin(), request.body.end(), nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("pin") || !body["pin"].is_string())
        return failure(400, "Missing PIN");
    const std::string pin = trimmedWhitespaceAndNewlines(body["pin"].get<std::string>());
    std::string expected;
    {
        std::lock_guard guard(lock_);
        expected = currentPIN_;
    }
    if (constantTimeEqual(pin, expected)) {
        unsigned char bytes[24];
        secureRandom(bytes, 24);
        const std::string token = HexBytes::encode(std::vector<std::uint8_t>(bytes, bytes + sizeof bytes));
        {
            std::lock_guard guard(lock_);
            failedPinByIP_.erase(clientKey);
            activeSessions_[token] = instant + sessionLifetime;
        }
        return literalOk({{"Set-Cookie", "qs_session=" + token + "; HttpOnly; SameSite=Strict; Path=/"}});
    }
    {
        std::lock_guard guard(lock_);
        auto& record = failedPinByIP_[clientKey];
        record.count += 1;
        if (record.count >= maxFailedPINAttempts) record.lockedUntil = instant + lockoutDuration;
    }
    return failure(401, "Invalid PIN");
}

std::vector<std::uint8_t> LANPortalServer::handleLogout(const HTTPRequest& request)
{
    if (const auto token = sessionTokenFromCookies(request.headers)) {
        std::lock_guard guard(lock_);
        activeSessions_.erase(*token);
    }
    return literalOk({{"Set-Cookie", clearedSessionCookie}});
}

std::optional<std::string> LANPortalServer::sessionTokenFromCookies(const std::map<std::string, std::string>& headers)
{
    const auto it = headers.find("cookie");
    if (it == headers.end()) return std::nullopt;
    const std::string_view value = it->second;
    std::size_t start = 0;
    while (start <= value.size()) {
        auto end = value.find(';', start);
        if (end == std::string_view::npos) end = value.size();
        std::string_view crumb = value.substr(start, end - start);
        start = end + 1;
        const auto first = crumb.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        crumb = crumb.substr(first, crumb.find_last_not_of(" \t") - first + 1);
        const auto equals = crumb.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view name = crumb.substr(0, equals);
        const std::string_view token = crumb.substr(equals + 1);
        if (name.empty() || token.empty()) continue; // fewer than two parts
        if (name == "qs_session") return std::string(token);
    }
    return std::nullopt;
}

bool LANPortalServer::hasValidSession(const std::map<std::string, std::string>& headers)
{
    const auto token = sessionTokenFromCookies(headers);
    if (!token) return false;
    const auto instant = now();
    std::lock_guard guard(lock_);
    const auto it = activeSessions_.find(*token);
    if (it != activeSessions_.end() && it->second > instant) return true;
    if (it != activeSessions_.end()) activeSessions_.erase(it);
    return false;
}

bool LANPortalServer::allowClientRequest(const std::string& clientKey)
{
    const auto instant = now();
    const auto cutoff = instant - rateWindow;
    std::lock_guard guard(lock_);
    auto& hits = rateHitsByIP_[clientKey];
    while (!hits.empty() && !(hits.front() > cutoff)) hits.pop_front();
    if (hits.size() < static_cast<std::size_t>(maxRequestsPerMinute)) {
        hits.push_back(instant);
        return true;
    }
    return false;
}

// ------------------------------------------------------------ search and evidence

std::vector<std::uint8_t> LANPortalServer::handleSearch(const HTTPRequest& request)
{
    const auto q = request.queryItems.find("q");
    const std::string query = q == request.queryItems.end() ? std::string() : q->second;
    std::shared_ptr<HybridTreeIndex> index;
    {
        std::lock_guard guard(lock_);
        index = index_;
    }
    if (!index) return failure(503, "Index unavailable");
    const SearchOutcome outcome = index->search(query, std::nullopt, 20);
    if (outcome.isFailClosedBlocked)
        return failure(403, outcome.blockCode.value_or("403_FAIL_CLOSED"), outcome.blockReason.value_or("Query rejected"));
    nlohmann::json results = nlohmann::json::array();
    for (const CitationHit& hit : outcome.hits) results.push_back(hit.mcpJSONObject());
    return PortalHttpTransport::jsonResponse(
        200, {{"ok", true}, {"latencyMs", outcome.latencyMs}, {"results", std::move(results)}});
}

std::vector<std::uint8_t> LANPortalServer::handleEvidence(const HTTPRequest& request)
{
    auto item = [&](const char* name) {
        const auto it = request.queryItems.find(name);
        return it == request.queryItems.end() ? std::string() : it->second;
    };
    const std::string doc = item("doc");
    const std::string node = item("node_id");
    std::shared_ptr<HybridTreeIndex> index;
    {
        std::lock_guard guard(lock_);
        index = index_;
    }
    if (!ZeroKnowledgeGuard::isPathTraversalSafe(doc) || !ZeroKnowledgeGuard::isPathTraversalSafe(node) || !index)
        return failure(403, "403_FAIL_CLOSED", "Invalid evidence target");

    const std::optional<CitationHit> hit = PortalEvidence::citationHitForNode(*index, doc, node);
    if (!hit) return failure(404, "Node not found");

    std::string seal;
    {
        std::lock_guard guard(lock_);
        seal = firmSeal_;
    }
    ForensicCertificateArtifacts artifacts;
    try {
        artifacts = ForensicExporter::generateArtifacts(*hit, seal, std::chrono::system_clock::now());
    } catch (...) {
        return failure(500, "Failed to generate forensic certificate");
    }
    return PortalHttpTransport::buildHTTPResponse(
        200, "OK", "application/pdf",
        {{"Content-Disposition", PortalEvidence::contentDisposition(PortalEvidence::downloadFileName(hit->doc, hit->page))},
         {"X-Quillstone-SHA256", artifacts.computedSHA256}},
        artifacts.pdfData);
}

} // namespace quillstone
