#pragma once

#include "sharing/HTTPRequest.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillstone {

// The office portal's HTTP/1.1 subset: one request per connection, a head
// ended by an empty line, an optional body of exactly Content-Length bytes,
// one reply, then the connection closes. No keep-alive, chunking or TLS.
namespace PortalHttpTransport {

// Each receive takes at most this much. How long a head and body may be is
// set by PortalLimits; a request over them is dropped unanswered.
inline constexpr std::size_t maxReceiveBytes = 65536;

// Turns one complete request into the whole reply. Called on the portal's
// work thread with the request and the client key of its connection.
using Router = std::function<std::vector<std::uint8_t>(const HTTPRequest&, const std::string& clientKey)>;

// One complete request, or nothing when `buffer` does not (yet) hold one:
// no CR LF CR LF, a head that is not UTF-8, a request line with fewer than
// two words, or fewer body bytes than announced.
std::optional<HTTPRequest> parseHTTPRequest(std::string_view buffer);

// The body length a complete head (without its CR LF CR LF) announces with
// Content-Length, read as parseHTTPRequest reads it (0 when absent or
// unreadable), so the body can be refused before it is received.
std::size_t announcedBodyLength(std::string_view head);

// Status line, the fixed headers in their fixed order, the extra headers,
// an empty line, then the body. Line breaks and NULs are removed from every
// header name and value so nothing from outside can add a header.
std::vector<std::uint8_t> buildHTTPResponse(int status, std::string_view reason, std::string_view contentType,
                                            const std::map<std::string, std::string>& headers,
                                            const std::vector<std::uint8_t>& body);

// A compact JSON reply with sorted keys ("{}" when it cannot be written).
std::vector<std::uint8_t> jsonResponse(int status, const nlohmann::json& object,
                                       const std::map<std::string, std::string>& headers = {});

// "OK", "Unauthorized", "Forbidden", "Too Many Requests", else "Error".
std::string reasonPhrase(int status);

} // namespace PortalHttpTransport
} // namespace quillstone
