#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace quillstone {

// A published update: the newest version and where its update package lies.
struct UpdateManifest {
    std::string bundleId;
    std::string version;
    std::int64_t buildNumber = 0;
    std::string dmgUrl;
    std::string notesUrl;
    std::string sha256;
    std::string publishedAt;

    bool operator==(const UpdateManifest&) const = default;

    // Compact JSON with sorted keys and "/" left unescaped. Signatures are
    // never checked against this: only against the bytes as received.
    // Throws the JSON library's error for text that is not UTF-8.
    std::vector<std::uint8_t> canonicalJSONData() const;
};

// Every key is required with its JSON type (buildNumber a whole number);
// other keys are ignored. Failures throw the JSON library's error.
void to_json(nlohmann::json& out, const UpdateManifest& manifest);
void from_json(const nlohmann::json& in, UpdateManifest& manifest);

} // namespace quillstone
