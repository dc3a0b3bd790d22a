#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quillstone {

// One request read by the portal's transport.
struct HTTPRequest {
    std::string method;                               // upper-cased
    std::string path;                                 // percent-decoded; "/" when the target is unreadable
    std::map<std::string, std::string> queryItems;    // decoded; last repeated name wins
    std::map<std::string, std::string> headers;       // names lower-cased; values trimmed
    std::vector<std::uint8_t> body;                   // exactly Content-Length bytes, or empty
};

} // namespace quillstone
