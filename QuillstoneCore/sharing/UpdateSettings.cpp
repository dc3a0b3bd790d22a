#include "sharing/UpdateSettings.h"

#include "platform/AppIdentity.h"
#include "platform/Settings.h"
#include "platform/HexBytes.h"

namespace quillstone::UpdateSettings {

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
    return Settings::stringValue("OFFICIAL_TEAM_ID", "Q4ZT8NX2WL");
}

std::string designatedRequirementString()
{
    return Settings::stringValue("DESIGNATED_REQUIREMENT",
                                 R"(identifier "com.glimmerfen.quillstone" and team "Q4ZT8NX2WL")");
}

std::vector<std::uint8_t> publicKeyData()
{
    const auto text = Settings::value("UPDATE_PUBLIC_KEY");
    if (!text) return {};
    auto bytes = HexBytes::decode(*text);
    if (!bytes || bytes->size() != 32) return {};
    return *bytes;
}

} // namespace quillstone::UpdateSettings
