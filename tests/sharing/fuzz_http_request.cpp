// libFuzzer harness for the portal's request reading: any bytes in as a
// connection's buffer, never a crash or a hang; a request read from them
// keeps the parser's promises, and the router answers it with one HTTP reply.

#include "sharing/LANPortalServer.h"
#include "sharing/PortalHttpTransport.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace quillstone;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Not listening: only the router is used. Each input a minute later, so
    // rate limits and lockouts keep opening again.
    static std::chrono::steady_clock::time_point now{};
    static LANPortalServer server([] { return now += std::chrono::seconds(61); });

    const std::string_view buffer(reinterpret_cast<const char*>(data), size);
    const auto headEnd = buffer.find("\r\n\r\n");
    const std::size_t announced =
        headEnd == std::string_view::npos ? 0 : PortalHttpTransport::announcedBodyLength(buffer.substr(0, headEnd));
    const auto request = PortalHttpTransport::parseHTTPRequest(buffer);
    if (!request) return 0;
    if (headEnd == std::string_view::npos) std::abort();
    if (request->body.size() != announced || headEnd + 4 + announced > size) std::abort();
    for (const char c : request->method)
        if (c >= 'a' && c <= 'z') std::abort();
    for (const auto& [name, value] : request->headers)
        for (const char c : name)
            if (c >= 'A' && c <= 'Z') std::abort();

    const std::vector<std::uint8_t> reply = server.routeRequest(*request, "192.0.2.7");
    const std::string_view text(reinterpret_cast<const char*>(reply.data()), reply.size());
    if (text.substr(0, 9) != "HTTP/1.1 " || text.find("\r\n\r\n") == std::string_view::npos) std::abort();
    return 0;
}
