/*
 * Builds the portal's JSON success and failure answers as HTTP response bytes through
 * PortalHttpTransport, so callers supply only status, texts and headers.
 */
#pragma once

#include "sharing/PortalHttpTransport.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The portal's small JSON replies, shared by its authentication and routes.
namespace quillstone::PortalReplies {

inline std::vector<std::uint8_t> literalOk(const std::map<std::string, std::string>& headers)
{
    // The body is built on first use and copied into the response on each call.
    static const std::string body = R"({"ok":true})";
    return PortalHttpTransport::buildHTTPResponse(200, "OK", "application/json", headers,
                                                  std::vector<std::uint8_t>(body.begin(), body.end()));
}

inline std::vector<std::uint8_t> failure(int status, const std::string& error)
{
    return PortalHttpTransport::jsonResponse(status, {{"ok", false}, {"error", error}});
}

// Two strings select this overload: failure(403, "a", "b") sends code a and error b, while
// failure(403, "b") sends no code.
inline std::vector<std::uint8_t> failure(int status, const std::string& code, const std::string& error,
                                         const std::map<std::string, std::string>& headers = {})
{
    return PortalHttpTransport::jsonResponse(status, {{"ok", false}, {"code", code}, {"error", error}}, headers);
}

} // namespace quillstone::PortalReplies
