#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace quillstone {

// Code signing of a staged application tree. Linux has no signed-bundle
// check, so a staged tree carries a detached Ed25519 signature in a JSON file
// at its top: {"identifier": ..., "teamIdentifier": ..., "signature": <128
// hex digits>}. The signature covers the identifier, the team and one line
// per entry of the tree (mode, SHA-256, relative path), so a changed, added,
// removed or re-permissioned file breaks it. The file itself is not covered.
namespace BundleSignature {

inline constexpr std::string_view kSignatureFileName = "CodeSignature.json";

// The signature file's JSON; absent when it is missing, unreadable or not
// JSON.
std::optional<nlohmann::json> signingInformation(const std::filesystem::path& bundle);

// The exact bytes a signature covers. Absent when the tree cannot be read
// in full, holds anything but folders, regular files and symbolic links, or
// a name or identity with a line break (which would make lines ambiguous).
std::optional<std::vector<std::uint8_t>> signedContent(const std::filesystem::path& bundle,
                                                       std::string_view identifier,
                                                       std::string_view teamIdentifier);

} // namespace BundleSignature
} // namespace quillstone
