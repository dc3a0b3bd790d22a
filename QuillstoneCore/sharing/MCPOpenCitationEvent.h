#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillstone {

// A request from the MCP server to show a citation in the desktop viewer.
// Travels as one compact JSON text: "doc", "page" and, only when present,
// "bbox".
struct MCPOpenCitationEvent {
    std::string doc;
    std::int64_t page = 0;
    std::optional<std::vector<double>> bbox;

    nlohmann::json jsonObject() const;

    // The compact JSON text, or nothing when it cannot be written (a box
    // value that JSON cannot express).
    std::optional<std::string> encoded() const;

    // Needs "doc" as text and "page" as integer; "bbox" may be missing, null
    // or a list of numbers (its length is not checked); other keys are
    // ignored. Any wrong type fails the decoding.
    static std::optional<MCPOpenCitationEvent> decode(std::string_view jsonText);

    bool operator==(const MCPOpenCitationEvent&) const = default;
};

} // namespace quillstone
