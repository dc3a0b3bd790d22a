#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace quillstone {

// An HTTP request as plain data, for whichever client sends it.
struct HTTPRequestDescription {
    std::string url;
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers; // in sending order
    std::chrono::seconds timeout{0};
    bool ignoresLocalAndRemoteCache = false;

    bool operator==(const HTTPRequestDescription&) const = default;
};

} // namespace quillstone
