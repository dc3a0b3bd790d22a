#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillstone {

// Build configuration of update verification. Each value is a core setting
// (environment variable QUILLSTONE_<NAME>) with the default shown, so no
// host, identity or key is a literal at the place it is checked.
namespace UpdateSettings {

// LATEST_MANIFEST_URL: where the newest manifest is published.
std::string latestManifestURLText();

// UPDATE_ALLOWED_HOSTS: comma-separated host names from which update packages
// may be downloaded.
std::string allowedHostsText();

// OFFICIAL_BUNDLE_ID: the identifier a genuine update carries.
std::string officialBundleID();

// OFFICIAL_TEAM_ID: the signing team a staged application must carry.
std::string officialTeamID();

// DESIGNATED_REQUIREMENT: what a staged application's signature must
// satisfy, in the form `identifier "<id>" and team "<team>"` (terms joined by
// "and", each optional).
std::string designatedRequirementString();

// UPDATE_PUBLIC_KEY: the raw 32-byte Ed25519 key, written as 64 hexadecimal
// digits. There is no built-in key: unset or malformed gives an empty
// vector, which no signature check accepts.
std::vector<std::uint8_t> publicKeyData();

} // namespace UpdateSettings
} // namespace quillstone
