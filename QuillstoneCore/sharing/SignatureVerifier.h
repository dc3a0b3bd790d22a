#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillstone {

// Whether a staged application tree carries the official signature (Linux
// has no code signing of programs; this stands in for it):
// the detached signature of platform/BundleSignature.h, made with the update
// key (setting UPDATE_PUBLIC_KEY), by the official team, satisfying the
// designated requirement (setting DESIGNATED_REQUIREMENT).
namespace SignatureVerifier {

// True only when every check passes; never throws. Without an expected
// identifier the signing identifier is left to the requirement.
bool isValidOfficialBundle(const std::filesystem::path& at,
                           const std::optional<std::string>& expectedBundleID);

} // namespace SignatureVerifier
} // namespace quillstone
