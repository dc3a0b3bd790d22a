#pragma once

#include "sharing/HTTPRequestDescription.h"
#include "sharing/UpdateManifest.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillstone {

// Update verification: manifest signature, allowed hosts, versions, disk
// image digest. Also home of the file digest that indexing and certificates
// use. Fetching, staging and installing are left to the caller; nothing here
// writes, retries or logs.
namespace AutoUpdateVerifier {

class UpdateError : public std::runtime_error {
public:
    enum class Kind {
        invalidEndpoint,
        downgradeBlocked,
        missingOrInvalidSignature,
        invalidBundleId,
        disallowedHost,
        dmgHashMismatch,
        invalidAppleCodeSignature,
    };

    explicit UpdateError(Kind kind);
    Kind kind() const noexcept { return kind_; }
    static const char* description(Kind kind);

private:
    Kind kind_;
};

// The configured manifest location; UpdateError(invalidEndpoint) when the
// setting is not an absolute URL.
std::string latestManifestURL();

// The configured download hosts in lower case, read once on first use.
const std::set<std::string>& allowedHosts();

// GET of `url` bypassing every cache, 15-second time-out, "Cache-Control:
// no-store" and "Pragma: no-cache". UpdateError(invalidEndpoint) when `url`
// is not an absolute URL (it is then unfit to go on a request line).
HTTPRequestDescription makeNoStoreManifestRequest(const std::string& url);

// Checks the signature over `data` exactly as downloaded, then decodes it
// and checks bundle identifier, download host and version, in that order.
// Throws UpdateError, or the JSON library's error when the signed bytes are
// not a manifest.
UpdateManifest verifyManifest(const std::vector<std::uint8_t>& data,
                              const std::vector<std::uint8_t>& rawSignature64,
                              const std::string& currentVersion, std::int64_t currentBuild,
                              const std::vector<std::uint8_t>& publicKeyData);

// Build strictly greater and version not lower.
bool isStrictlyNewer(std::string_view candidateVersion, std::int64_t candidateBuild,
                     std::string_view currentVersion, std::int64_t currentBuild);

// The image's digest must match `expectedSHA256` (case and surrounding white
// space ignored), and a staged application, when given, must carry the
// official signature. Throws UpdateError, or std::system_error when the image
// cannot be read.
void verifyDownloadedArtifact(const std::filesystem::path& dmgFileURL, const std::string& expectedSHA256,
                              const std::optional<std::filesystem::path>& stagedAppBundleURL);

// SHA-256 of a whole file as 64 lower-case hexadecimal digits, read in
// 256 KiB chunks so memory stays constant. Throws std::system_error when the
// file cannot be opened, and also when a read fails part-way: a digest of a
// truncated read must never pass for the file's digest.
std::string streamingSHA256(const std::filesystem::path& fileURL);

// Dotted versions compared piece by piece as 64-bit integers (a piece that
// is not one counts as 0, missing pieces as 0): -1, 0 or 1.
int compareVersions(std::string_view a, std::string_view b);

} // namespace AutoUpdateVerifier
} // namespace quillstone
