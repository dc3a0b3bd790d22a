/*
 * Reads the update-verification settings by name at each call and keeps no copy here. The text
 * values are passed on unparsed; only the public key is decoded and checked.
 */
#include "sharing/UpdateSettings.h"

#include "platform/AppIdentity.h"
#include "platform/Settings.h"
#include "platform/HexBytes.h"

namespace quillstone::UpdateSettings {
namespace {

constexpr const char* kOfficialTeamID = "Q4ZT8NX2WL";

} // namespace

std::string latestManifestURLText()
{
    return Settings::stringValue("LATEST_MANIFEST_URL", "https://updates.glimmerfen.com/quillstone/manifest.json");
}

std::string allowedHostsText()
{
    return Settings::stringValue("UPDATE_ALLOWED_HOSTS", "updates.glimmerfen.com,downloads.glimmerfen.com");
}

std::string officialBundleID()
{
    return Settings::stringValue("OFFICIAL_BUNDLE_ID", AppIdentity::identifier);
}

std::string officialTeamID()
{
    return Settings::stringValue("OFFICIAL_TEAM_ID", kOfficialTeamID);
}

std::string designatedRequirementString()
{
    // The default is built from the constants, not from officialTeamID(): overriding
    // OFFICIAL_TEAM_ID alone leaves this text naming the built-in team.
    return Settings::stringValue("DESIGNATED_REQUIREMENT", std::string("identifier \"") + AppIdentity::identifier +
                                                               "\" and team \"" + kOfficialTeamID + "\"");
}

std::vector<std::uint8_t> publicKeyData()
{
    const auto text = Settings::value("UPDATE_PUBLIC_KEY");
    if (!text) return {};
    auto bytes = HexBytes::decode(*text);
    // Text can decode and still have the wrong length: 62 digits make 31 bytes, which end as an
    // empty vector just like undecodable text.
    if (!bytes || bytes->size() != 32) return {};
    return *bytes;
}

} // namespace quillstone::UpdateSettings
