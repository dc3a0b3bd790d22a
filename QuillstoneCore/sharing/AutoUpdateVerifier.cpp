/*
 * Decides whether an offered update may be accepted, first from its signed manifest and then from
 * the downloaded image. A caller builds the request with makeNoStoreManifestRequest, passes the
 * received bytes to verifyManifest, and later gives the image and its expected digest to
 * verifyDownloadedArtifact. Both verify functions refuse by throwing, so a normal return means
 * that their checks passed. The host set is the one state kept between calls; other results depend
 * on the arguments, the settings and the file being read.
 */
#include "sharing/AutoUpdateVerifier.h"

#include "platform/UnicodeText.h"

#include "sharing/Ed25519Signature.h"
#include "platform/FileDigest.h"
#include "sharing/ParsedURL.h"
#include "sharing/SignatureVerifier.h"
#include "sharing/UpdateSettings.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <memory>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace quillstone::AutoUpdateVerifier {
namespace {


// Absolute URL with a scheme; what a request can be built from.
bool isAbsoluteURL(std::string_view text) { return ParsedURL::parse(text).has_value(); }

// A version piece: optional sign, then decimal digits only, within 64 bits.
std::int64_t versionPiece(std::string_view piece)
{
    // A piece that fails a test below counts as 0 instead of raising an error, so "2-beta" becomes
    // 0 and version "1.2-beta" ranks below "1.2".
    std::string_view digits = piece;
    bool negative = false;
    // from_chars takes a leading minus but refuses a plus, so the sign is stripped here and just
    // the minus is put back before parsing.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    // Parse with the sign attached so -9223372036854775808 stays in range.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    // A digit run beyond the 64-bit range, such as 9223372036854775808, ends here with an error
    // and also counts as 0.
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return 0;
    return value;
}

// Splits at dots and skips empty pieces, so "1..2" and "1.2" both give {1, 2}, and an empty text
// gives no pieces.
std::vector<std::int64_t> versionPieces(std::string_view version)
{
    std::vector<std::int64_t> pieces;
    std::size_t start = 0;
    while (start <= version.size()) {
        // find returns npos after the last dot. Clamping it to the size turns the tail into an
        // ordinary piece, and start then becomes size + 1, which ends the loop.
        const std::size_t dot = std::min(version.find('.', start), version.size());
        if (dot > start) pieces.push_back(versionPiece(version.substr(start, dot - start)));
        start = dot + 1;
    }
    return pieces;
}


// Matches the whole host name, so a subdomain of a listed host needs its own entry. Both sides are
// lower-cased because the set holds lower-case names.
bool isOnAllowedHost(const std::string& dmgUrl)
{
    const auto url = ParsedURL::parse(dmgUrl);
    if (!url || UnicodeText::asciiLowercased(url->scheme) != "https") return false;
    if (!url->host || url->host->empty()) return false;
    return allowedHosts().count(UnicodeText::asciiLowercased(*url->host)) == 1;
}

} // namespace

// The text becomes what(), while kind_ keeps the case for callers that branch on it. description
// is static, so it can be called before the base class is built.
UpdateError::UpdateError(Kind kind) : std::runtime_error(description(kind)), kind_(kind) {}

const char* UpdateError::description(Kind kind)
{
    switch (kind) {
    case Kind::invalidEndpoint: return "Invalid update endpoint";
    case Kind::downgradeBlocked: return "Update rejected: version/build must be strictly greater (N > N-1)";
    case Kind::missingOrInvalidSignature: return "Ed25519 manifest signature invalid";
    case Kind::invalidBundleId: return "Manifest bundleId mismatch";
    case Kind::disallowedHost: return "Untrusted update host";
    case Kind::dmgHashMismatch: return "Downloaded update package SHA-256 checksum mismatch";
    case Kind::invalidAppleCodeSignature: return "Downloaded application failed the Ed25519 signature check of its files";
    }
    return "Unknown update error";
}

std::string latestManifestURL()
{
    std::string text = UpdateSettings::latestManifestURLText();
    if (!isAbsoluteURL(text)) throw UpdateError(UpdateError::Kind::invalidEndpoint);
    return text;
}

// The set lives as long as the process, so a setting changed after the first call has no effect
// here. "One.example, two.example" yields "one.example" and "two.example"; empty entries are
// dropped.
const std::set<std::string>& allowedHosts()
{
    // A function-local static is initialised exactly once, even when first
    // used from several threads.
    static const std::set<std::string> hosts = [] {
        std::set<std::string> result;
        const std::string text = UpdateSettings::allowedHostsText();
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t comma = std::min(text.find(',', start), text.size());
            std::string host = UnicodeText::asciiLowercased(UnicodeText::trim(std::string_view(text).substr(start, comma - start)));
            if (!host.empty()) result.insert(std::move(host));
            start = comma + 1;
        }
        return result;
    }();
    return hosts;
}

HTTPRequestDescription makeNoStoreManifestRequest(const std::string& url)
{
    if (!isAbsoluteURL(url)) throw UpdateError(UpdateError::Kind::invalidEndpoint);
    HTTPRequestDescription request;
    request.url = url;
    request.method = "GET";
    request.headers = {{"Cache-Control", "no-store"}, {"Pragma", "no-cache"}};
    request.timeout = std::chrono::seconds(15);
    request.ignoresLocalAndRemoteCache = true;
    return request;
}

UpdateManifest verifyManifest(const std::vector<std::uint8_t>& data,
                              const std::vector<std::uint8_t>& rawSignature64,
                              const std::string& currentVersion, std::int64_t currentBuild,
                              const std::vector<std::uint8_t>& publicKeyData)
{
    // The signature covers the raw bytes, so it is checked before parsing; the JSON decoder and
    // the checks below then work on signed content alone.
    if (!Ed25519Signature::isValid(data, rawSignature64, publicKeyData)) {
        throw UpdateError(UpdateError::Kind::missingOrInvalidSignature);
    }
    const UpdateManifest manifest = nlohmann::json::parse(data.begin(), data.end()).get<UpdateManifest>();
    if (manifest.bundleId != UpdateSettings::officialBundleID()) {
        throw UpdateError(UpdateError::Kind::invalidBundleId);
    }
    if (!isOnAllowedHost(manifest.dmgUrl)) {
        throw UpdateError(UpdateError::Kind::disallowedHost);
    }
    if (!isStrictlyNewer(manifest.version, manifest.buildNumber, currentVersion, currentBuild)) {
        throw UpdateError(UpdateError::Kind::downgradeBlocked);
    }
    return manifest;
}

bool isStrictlyNewer(std::string_view candidateVersion, std::int64_t candidateBuild,
                     std::string_view currentVersion, std::int64_t currentBuild)
{
    return candidateBuild > currentBuild && compareVersions(candidateVersion, currentVersion) >= 0;
}

void verifyDownloadedArtifact(const std::filesystem::path& dmgFileURL, const std::string& expectedSHA256,
                              const std::optional<std::filesystem::path>& stagedAppBundleURL)
{
    const std::string actual = streamingSHA256(dmgFileURL);
    // The computed digest is ASCII hex, so ASCII case folding decides equality.
    if (UnicodeText::asciiLowercased(UnicodeText::trim(expectedSHA256)) != actual) {
        throw UpdateError(UpdateError::Kind::dmgHashMismatch);
    }
    // Without a staged bundle the digest match is the whole check.
    if (!stagedAppBundleURL) return;
    if (!SignatureVerifier::isValidOfficialBundle(*stagedAppBundleURL, UpdateSettings::officialBundleID())) {
        throw UpdateError(UpdateError::Kind::invalidAppleCodeSignature);
    }
}

int compareVersions(std::string_view a, std::string_view b)
{
    const std::vector<std::int64_t> left = versionPieces(a);
    const std::vector<std::int64_t> right = versionPieces(b);
    const std::size_t count = std::max(left.size(), right.size());
    // The shorter list is padded with zeros, so "1.2" equals "1.2.0". The first differing piece
    // decides and later ones are not looked at.
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t x = i < left.size() ? left[i] : 0;
        const std::int64_t y = i < right.size() ? right[i] : 0;
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

std::string streamingSHA256(const std::filesystem::path& fileURL)
{
    return FileDigest::sha256Hex(fileURL);
}

} // namespace quillstone::AutoUpdateVerifier
