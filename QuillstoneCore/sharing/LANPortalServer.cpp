/*
 * Serves the office portal by joining a listener, which delivers parsed requests, to an
 * authentication object and a search index. routeRequest passes each request through host, origin,
 * session and rate checks in a fixed order before a handler touches the index. The index, the firm
 * seal and the limits are shared between the owner's calls and the request handlers, so they are
 * read and written under lock_. Handlers copy what they need and release the lock before slow
 * work. start and stop may be repeated on one object, and each ends the existing sessions.
 */
#include "sharing/LANPortalServer.h"

#include "index/HybridTreeIndex.h"
#include "index/ZeroKnowledgeGuard.h"
#include "platform/NetworkInterfaces.h"
#include "platform/UnicodeText.h"
#include "sharing/OfficeAddress.h"
#include "reading/ForensicExporter.h"
#include "sharing/PortalAuthentication.h"
#include "sharing/PortalListener.h"
#include "sharing/PortalReplies.h"
#include "sharing/PortalEvidence.h"
#include "sharing/PortalHttpTransport.h"
#include "sharing/PortalPage.h"

#include <nlohmann/json.hpp>

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/ip/address.hpp>

namespace quillstone {

using Bytes = std::vector<std::uint8_t>;
using namespace PortalReplies;

// Both callbacks capture this and use authentication_, so the server has to stay at one address
// and outlive the listener's work.
LANPortalServer::LANPortalServer(Clock clock)
    : authentication_(std::make_unique<PortalAuthentication>(std::move(clock))),
      listener_(std::make_unique<PortalListener>(
          [this](const HTTPRequest& request, const std::string& clientKey) { return routeRequest(request, clientKey); },
          // Certificates hash and draw the original: kept apart so that they
          // never hold up health checks, logins and searches. Requests that
          // will be refused at once stay with the quick ones and take no
          // client's turn.
          [this](const HTTPRequest& request) {
              return request.method == "GET" && request.path == "/api/evidence" &&
                     authentication_->hasValidSession(request.headers);
          },
          defaultPort))
{
}

LANPortalServer::~LANPortalServer()
{
    stop();
    listener_.reset(); // joins the work thread before anything it calls goes
}

// ------------------------------------------------------------ lifecycle

void LANPortalServer::start(std::uint16_t port, std::shared_ptr<HybridTreeIndex> index, const std::string& firmSeal,
                            bool enableBonjour)
{
    // Stopping first ends a previous run and its sessions, so nobody stays logged in across a
    // restart with another index.
    stop();
    {
        std::lock_guard guard(lock_);
        // The index and the seal are in place before the listener starts, so the first request
        // already finds them.
        index_ = std::move(index);
        firmSeal_ = firmSeal;
    }
    PortalLimits limits;
    {
        std::lock_guard guard(lock_);
        // The limits are copied so that the listener starts without lock_ held; request handlers
        // take that same lock.
        limits = limits_;
    }
    listener_->start(port, enableBonjour, limits);
}

// Stores the limits for the next start; a listener that is already running keeps the copy it was
// given.
void LANPortalServer::setLimits(const PortalLimits& limits)
{
    std::lock_guard guard(lock_);
    limits_ = limits;
}

void LANPortalServer::setPINLockoutObserver(std::function<void(const PINLockout&)> observer)
{
    authentication_->setLockoutObserver(std::move(observer));
}

bool LANPortalServer::isPINLockedOut() const { return authentication_->isPortalLockedOut(); }

// The listener is stopped before the sessions end; in the other order, a login still being served
// could open a session after the sweep. The index stays referenced until the next start replaces
// it or the server is destroyed.
void LANPortalServer::stop()
{
    if (listener_) listener_->stop();
    authentication_->endSessions();
}

std::string LANPortalServer::regeneratePIN() { return authentication_->regeneratePIN(); }
std::string LANPortalServer::pinCode() const { return authentication_->pinCode(); }
bool LANPortalServer::isRunning() const { return listener_->isRunning(); }
std::uint16_t LANPortalServer::activePort() const { return listener_->activePort(); }

std::string LANPortalServer::currentAccessURL() const { return localAccessURL(activePort()); }

// Pages and certificates copy the seal for each request, so the change shows in later requests
// without a restart.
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

// Differs from generateQRCodeCGImage in one point: the requested size is also recorded as
// pointSize. An empty result is passed on unchanged.
std::optional<QRCodeBitmap> LANPortalServer::generateQRCodeNSImage(std::string_view text, double size)
{
    auto image = OfficeAddress::qrCode(text, size);
    if (image) image->pointSize = size;
    return image;
}

std::string LANPortalServer::generateRandomPIN() { return PortalAuthentication::generateRandomPIN(); }

bool LANPortalServer::constantTimeEqual(std::string_view a, std::string_view b)
{
    return PortalAuthentication::constantTimeEqual(a, b);
}

// ------------------------------------------------------------ host and origin

namespace {

// The host part of "host", "host:port", "[v6]" or "[v6]:port", lower-cased,
// without a final dot; empty when malformed.
std::string hostPart(std::string_view value)
{
    std::string_view host = value;
    if (!host.empty() && host.front() == '[') {
        // For "[::1]:8080" the bracket closes at index 4, the rest is ":8080" and the host becomes
        // "::1". Text other than a port after the bracket, as in "[::1]x", makes the value
        // malformed.
        const auto close = host.find(']');
        if (close == std::string_view::npos) return {};
        const std::string_view rest = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!rest.empty() && rest.front() != ':') return {};
    } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        // "Office.local.:8080" is cut to "Office.local." here and ends as "office.local". An IPv6
        // address without brackets is cut at its first colon, so "::1" comes out empty and is
        // refused.
        host = host.substr(0, colon);
    }
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    return UnicodeText::asciiLowercased(host);
}

} // namespace

// Accepts the names and addresses of this machine: loopback, the detected office host and the IPv4
// addresses of its interfaces. The test is on the text of the header, so a foreign name that
// resolves to this machine is still refused.
bool LANPortalServer::isAllowedHost(std::string_view value)
{
    const std::string host = hostPart(value);
    if (host.empty()) return false;
    if (host == "localhost" || host == "::1") return true;
    asio::error_code error;
    // make_address parses literals and does no name lookup, so an error means that the host is a
    // name. It is not a refusal yet, because the office host may be a name.
    const auto address = asio::ip::make_address(host, error);
    if (!error && address.is_loopback()) return true;
    if (host == UnicodeText::asciiLowercased(detectLocalOfficeHost())) return true;
    // A name that matched nothing so far cannot equal an interface address, and address holds no
    // usable value to compare.
    if (error) return false;
    const std::string literal = address.to_string();
    for (const auto& interfaceAddress : NetworkInterfaces::ipv4Addresses())
        if (interfaceAddress.address == literal) return true;
    return false;
}

bool LANPortalServer::isAllowedOrigin(std::string_view origin)
{
    for (const std::string_view scheme : {"http://", "https://"}) {
        // An origin without either scheme, including the "null" that browsers send for opaque
        // origins, falls through to the refusal at the end.
        if (origin.substr(0, scheme.size()) != scheme) continue;
        const std::string_view authority = origin.substr(scheme.size());
        if (authority.find_first_of("/@?#") != std::string_view::npos) return false;
        return isAllowedHost(authority);
    }
    return false;
}

// ------------------------------------------------------------ router

std::vector<std::uint8_t> LANPortalServer::routeRequest(const HTTPRequest& request, const std::string& clientKey)
{
    // The order of the checks below matters. The host test covers each route, the health reply
    // comes before the origin test, and the page, login and logout must be reachable without a
    // session. Whatever follows the session check needs a login.
    const bool isGet = request.method == "GET";
    const bool isPost = request.method == "POST";
    // Browsers always send Host; a rebound DNS name shows in it.
    const auto host = request.headers.find("host");
    if (host != request.headers.end() && !isAllowedHost(host->second))
        return failure(403, "403_HOST", "Host not allowed");
    if (isGet && request.path == "/api/health")
        return PortalHttpTransport::jsonResponse(200, {{"ok", true}, {"readonly", true}, {"service", "quillstone-lan"}});
    // Browsers name the page behind every request but a plain navigation;
    // a page elsewhere may neither log in nor use a colleague's session
    // through the cookie the browser would attach.
    const auto origin = request.headers.find("origin");
    if (origin != request.headers.end() && !isAllowedOrigin(origin->second))
        return failure(403, "403_ORIGIN", "Origin not allowed");
    if (isGet && request.path == "/") {
        // The page is served with or without a session; the flag selects which form is rendered.
        const std::string page = renderPortalPage(authentication_->hasValidSession(request.headers));
        return PortalHttpTransport::buildHTTPResponse(200, "OK", "text/html; charset=utf-8", {},
                                                      Bytes(page.begin(), page.end()));
    }
    if (isPost && request.path == "/api/auth") return authentication_->handlePINAuth(request, clientKey);
    if (isPost && request.path == "/api/logout") return authentication_->handleLogout(request);
    // The session itself is fetched, not just a yes or no, because the rate limit below is applied
    // to it.
    const auto session = authentication_->validSession(request.headers);
    if (!session) return failure(401, "PIN authentication required");
    if (!authentication_->allowSessionRequest(*session))
        return failure(429, "429_RATE_LIMIT", "Rate limit exceeded (30 req/min)");
    if (isGet && request.path == "/api/search") return handleSearch(request);
    if (isGet && request.path == "/api/evidence") return handleEvidence(request);
    // Unknown paths get this reply only with a valid session; without one they end at the 401
    // above. They also pass the rate check first.
    return failure(404, "Endpoint not found");
}

std::string LANPortalServer::renderPortalPage(bool authenticated) const
{
    std::string seal;
    {
        std::lock_guard guard(lock_);
        seal = firmSeal_;
    }
    const std::uint16_t port = activePort();
    // The office host is looked up just for the logged-out page; a logged-in page gets an empty
    // text and skips the interface query.
    return PortalPage::render(authenticated, seal, port, authenticated ? std::string() : detectLocalOfficeHost());
}

// ------------------------------------------------------------ search and evidence

std::vector<std::uint8_t> LANPortalServer::handleSearch(const HTTPRequest& request)
{
    const auto q = request.queryItems.find("q");
    // A missing "q" is searched as an empty text, leaving the index to decide how to answer it.
    const std::string query = q == request.queryItems.end() ? std::string() : q->second;
    std::shared_ptr<HybridTreeIndex> index;
    {
        std::lock_guard guard(lock_);
        // Copying the shared pointer keeps this index alive through the search even if start puts
        // another in its place, and the lock is not held meanwhile.
        index = index_;
    }
    if (!index) return failure(503, "Index unavailable");
    const SearchOutcome outcome = index->search(query, std::nullopt, 20);
    // A blocked query is answered as a refusal, not as an empty result list, so the client can
    // tell it from a search without hits.
    if (outcome.isFailClosedBlocked)
        return failure(403, outcome.blockCode.value_or("403_FAIL_CLOSED"), outcome.blockReason.value_or("Query rejected"));
    nlohmann::json results = nlohmann::json::array();
    for (const CitationHit& hit : outcome.hits) results.push_back(hit.mcpJSONObject());
    return PortalHttpTransport::jsonResponse(
        200, {{"ok", true}, {"latencyMs", outcome.latencyMs}, {"results", std::move(results)}});
}

std::vector<std::uint8_t> LANPortalServer::handleEvidence(const HTTPRequest& request)
{
    // An absent parameter becomes an empty text, so both values go through the same checks below.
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
    // Both values are checked before they are used for a lookup. A server without an index gives
    // the same reply as an unsafe value.
    if (!ZeroKnowledgeGuard::isPathTraversalSafe(doc) || !ZeroKnowledgeGuard::isPathTraversalSafe(node) || !index)
        return failure(403, "403_FAIL_CLOSED", "Invalid evidence target");

    // The hit is looked up in the index from the two identifiers, so the document, page and vault
    // used below come from the index and not from the request.
    const std::optional<CitationHit> hit = PortalEvidence::citationHitForNode(*index, doc, node);
    if (!hit) return failure(404, "Node not found");

    std::string seal;
    {
        std::lock_guard guard(lock_);
        seal = firmSeal_;
    }
    // The original is read only from inside its own vault's folder.
    std::optional<std::filesystem::path> vaultRoot;
    for (const VaultMount& vault : index->listVaults())
        if (vault.id == hit->vaultId) vaultRoot = std::filesystem::path(vault.rootPath);
    // When no mounted vault has the hit's id, for instance after it was removed, the request ends
    // here instead of generating a certificate with no folder to confine the read.
    if (!vaultRoot) return failure(500, "Failed to generate forensic certificate");
    ForensicCertificateArtifacts artifacts;
    // Any exception from the generator becomes a plain 500 reply, so it does not escape into the
    // listener and its text is not sent to the client.
    try {
        artifacts = ForensicExporter::generateArtifacts(*hit, seal, std::chrono::system_clock::now(), vaultRoot);
    } catch (...) {
        return failure(500, "Failed to generate forensic certificate");
    }
    // The digest travels in a header beside the PDF, so a client can read it without opening the
    // document.
    return PortalHttpTransport::buildHTTPResponse(
        200, "OK", "application/pdf",
        {{"Content-Disposition", PortalEvidence::contentDisposition(PortalEvidence::downloadFileName(hit->doc, hit->page))},
         {"X-Quillstone-SHA256", artifacts.computedSHA256}},
        artifacts.pdfData);
}

} // namespace quillstone
