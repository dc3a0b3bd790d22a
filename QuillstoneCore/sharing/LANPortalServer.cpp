#include "sharing/LANPortalServer.h"

#include "index/HybridTreeIndex.h"
#include "index/ZeroKnowledgeGuard.h"
#include "platform/NetworkInterfaces.h"
#include "sharing/OfficeAddress.h"
#include "reading/ForensicExporter.h"
#include "sharing/PortalAuthentication.h"
#include "sharing/PortalListener.h"
#include "sharing/PortalReplies.h"
#include "sharing/PortalEvidence.h"
#include "sharing/PortalHttpTransport.h"
#include "sharing/PortalPage.h"

#include <nlohmann/json.hpp>

namespace quillstone {

using Bytes = std::vector<std::uint8_t>;
using namespace PortalReplies;

LANPortalServer::LANPortalServer(Clock clock)
    : authentication_(std::make_unique<PortalAuthentication>(std::move(clock))),
      listener_(std::make_unique<PortalListener>(
          [this](const HTTPRequest& request, const std::string& clientKey) { return routeRequest(request, clientKey); },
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
    stop();
    {
        std::lock_guard guard(lock_);
        index_ = std::move(index);
        firmSeal_ = firmSeal;
    }
    listener_->start(port, enableBonjour);
}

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

std::string LANPortalServer::generateRandomPIN() { return PortalAuthentication::generateRandomPIN(); }

bool LANPortalServer::constantTimeEqual(std::string_view a, std::string_view b)
{
    return PortalAuthentication::constantTimeEqual(a, b);
}

// ------------------------------------------------------------ router

std::vector<std::uint8_t> LANPortalServer::routeRequest(const HTTPRequest& request, const std::string& clientKey)
{
    const bool isGet = request.method == "GET";
    const bool isPost = request.method == "POST";
    if (isGet && request.path == "/api/health")
        return PortalHttpTransport::jsonResponse(200, {{"ok", true}, {"readonly", true}, {"service", "quillstone-lan"}});
    if (isGet && request.path == "/") {
        const std::string page = renderPortalPage(authentication_->hasValidSession(request.headers));
        return PortalHttpTransport::buildHTTPResponse(200, "OK", "text/html; charset=utf-8", {},
                                                      Bytes(page.begin(), page.end()));
    }
    if (isPost && request.path == "/api/auth") return authentication_->handlePINAuth(request, clientKey);
    if (isPost && request.path == "/api/logout") return authentication_->handleLogout(request);
    if (!authentication_->hasValidSession(request.headers)) return failure(401, "PIN authentication required");
    if (!authentication_->allowClientRequest(clientKey)) return failure(429, "429_RATE_LIMIT", "Rate limit exceeded (30 req/min)");
    if (isGet && request.path == "/api/search") return handleSearch(request);
    if (isGet && request.path == "/api/evidence") return handleEvidence(request);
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
    return PortalPage::render(authenticated, seal, port, authenticated ? std::string() : detectLocalOfficeHost());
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
