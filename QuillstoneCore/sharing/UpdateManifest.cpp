/*
 * Converts a manifest to and from JSON through two free functions that the JSON library finds by
 * argument-dependent lookup. The byte form is built on the same encoder, so a field added there
 * also changes those bytes.
 */
#include "sharing/UpdateManifest.h"

#include "platform/JsonFields.h"

namespace quillstone {

std::vector<std::uint8_t> UpdateManifest::canonicalJSONData() const
{
    // The library's default object sorts its keys, so buildNumber is written before bundleId
    // although to_json assigns it third.
    const std::string text = nlohmann::json(*this).dump();
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

void to_json(nlohmann::json& out, const UpdateManifest& m)
{
    out = nlohmann::json::object();
    out["bundleId"] = m.bundleId;
    out["version"] = m.version;
    out["buildNumber"] = m.buildNumber;
    out["dmgUrl"] = m.dmgUrl;
    out["notesUrl"] = m.notesUrl;
    out["sha256"] = m.sha256;
    out["publishedAt"] = m.publishedAt;
}

void from_json(const nlohmann::json& in, UpdateManifest& m)
{
    // Decode into a fresh value so a failure leaves the target untouched.
    UpdateManifest decoded;
    decoded.bundleId = JsonFields::text(in, "bundleId");
    decoded.version = JsonFields::text(in, "version");
    decoded.buildNumber = JsonFields::integer(in, "buildNumber");
    decoded.dmgUrl = JsonFields::text(in, "dmgUrl");
    decoded.notesUrl = JsonFields::text(in, "notesUrl");
    decoded.sha256 = JsonFields::text(in, "sha256");
    decoded.publishedAt = JsonFields::text(in, "publishedAt");
    m = std::move(decoded);
}

} // namespace quillstone
