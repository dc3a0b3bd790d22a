#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillstone {

// An absolute URL split into its parts by the generic URI grammar. Parsing is
// strict on purpose: a text that a browser would "repair" (spaces, back
// slashes, a second "@") is not a URL here, so the host we check is the host
// a client would connect to.
struct ParsedURL {
    std::string scheme;                  // as written
    std::optional<std::string> userInfo; // text before "@" in the authority
    std::optional<std::string> host;     // absent without an authority; may be empty
    std::optional<std::string> port;     // digits after ":", possibly empty
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // Absent when the text is not an absolute URL (scheme ":" ...).
    static std::optional<ParsedURL> parse(std::string_view text);
};

} // namespace quillstone
