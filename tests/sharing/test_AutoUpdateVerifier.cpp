#include "sharing/AutoUpdateVerifier.h"

#include "platform/HexBytes.h"
#include "support/Ed25519TestKey.h"
#include "support/SignedTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <unistd.h>

using namespace quillstone;
using namespace quillstone::AutoUpdateVerifier;
using Kind = UpdateError::Kind;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The host list is read once per process, so it is configured before any
// test runs; written with odd case and spacing to show how it is read.
const bool kHostsConfigured = [] {
    ::setenv("QUILLSTONE_UPDATE_ALLOWED_HOSTS", " Updates.Test.Example ,downloads.test.example,", 1);
    return true;
}();

constexpr const char* kBundleId = "org.test.quillstone";
constexpr const char* kTeam = "TEAM123456";

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string manifestText(const std::string& dmgUrl = "https://downloads.test.example/Quillstone-1.5.dmg",
                         const std::string& version = "1.5", long long build = 50,
                         const std::string& bundleId = kBundleId)
{
    return R"({"bundleId":")" + bundleId + R"(","version":")" + version + R"(","buildNumber":)" +
           std::to_string(build) + R"(,"dmgUrl":")" + dmgUrl +
           R"(","notesUrl":"https://updates.test.example/notes/1.5","sha256":"ab12","publishedAt":"2026-12-01T09:00:00Z"})";
}

class AutoUpdateVerifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kHostsConfigured);
        ::setenv("QUILLSTONE_OFFICIAL_BUNDLE_ID", kBundleId, 1);
        ::setenv("QUILLSTONE_OFFICIAL_TEAM_ID", kTeam, 1);
        ::setenv("QUILLSTONE_DESIGNATED_REQUIREMENT", (std::string("identifier \"") + kBundleId + "\" and team \"" + kTeam + "\"").c_str(), 1);
        ::setenv("QUILLSTONE_UPDATE_PUBLIC_KEY", HexBytes::encode(key.publicKey()).c_str(), 1);
        dir = fs::temp_directory_path() / ("qs-update-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        for (const char* name : {"QUILLSTONE_OFFICIAL_BUNDLE_ID", "QUILLSTONE_OFFICIAL_TEAM_ID",
                                 "QUILLSTONE_DESIGNATED_REQUIREMENT", "QUILLSTONE_UPDATE_PUBLIC_KEY",
                                 "QUILLSTONE_LATEST_MANIFEST_URL"}) {
            ::unsetenv(name);
        }
    }

    // Verifies `text` signed by the test key, running 1.4 build 40.
    UpdateManifest verifySigned(const std::string& text)
    {
        return verifyManifest(bytes(text), key.sign(text), "1.4", 40, key.publicKey());
    }

    test::Ed25519TestKey key;
    fs::path dir;
};

void expectRefusal(const std::function<void()>& action, Kind kind, const std::string& label)
{
    try {
        action();
        ADD_FAILURE() << label << ": accepted";
    } catch (const UpdateError& error) {
        EXPECT_EQ(error.kind(), kind) << label << ": " << error.what();
        EXPECT_STREQ(error.what(), UpdateError::description(kind)) << label;
    } catch (const std::exception& error) {
        ADD_FAILURE() << label << ": unexpected " << error.what();
    }
}

} // namespace

TEST(CompareVersions, NumericPiecesWithMissingAndUnreadablePiecesAsZero)
{
    struct Case { const char* a; const char* b; int expected; };
    const Case cases[] = {
        {"1.10", "1.9", 1},
        {"1.9", "1.10", -1},
        {"1", "1.0.0", 0},
        {"1.0", "1", 0},
        {"1.2", "1.2.1", -1},
        {"2.0.1", "2", 1},
        {"1..2", "1.2", 0},           // empty pieces are dropped
        {".1.", "1", 0},
        {"", "0.0", 0},
        {"007.1", "7.1", 0},
        {"+3", "3", 0},
        {"-1", "0", -1},
        {"1.2-beta", "1.2", -1},      // "2-beta" reads as 0
        {"1.2-beta", "1", 0},
        {"1.a", "1.0", 0},
        {"1. 2", "1", 0},             // a space makes the piece unreadable
        {"1.+-2", "1", 0},
        {"1.-", "1", 0},
        {"1.0x10", "1", 0},
        {"\xEF\xBC\x91", "1", -1},    // full-width digit one is not a digit here
        {"9223372036854775807", "9223372036854775806", 1},
        {"9223372036854775808", "0", 0}, // beyond 64 bits reads as 0
        {"-9223372036854775808", "0", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
        EXPECT_EQ(compareVersions(c.b, c.a), -c.expected) << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

TEST(IsStrictlyNewer, BuildMustGrowAndVersionMustNotFall)
{
    struct Case { const char* version; std::int64_t build; bool newer; };
    const Case cases[] = {
        {"1.4", 41, true},    // equal version, greater build
        {"1.4.0", 41, true},
        {"2.0", 41, true},
        {"1.4", 40, false},   // equal build is never newer
        {"1.5", 40, false},
        {"1.5", 39, false},
        {"1.3.9", 45, false}, // greater build, lower version
        {"1.4-rc1", 41, false}, // "4-rc1" reads as 0, so 1.0 against 1.4
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isStrictlyNewer(c.version, c.build, "1.4", 40), c.newer) << c.version << " (" << c.build << ")";
    }
}

TEST_F(AutoUpdateVerifierTest, DiskImageHostMustBeAnAllowedHttpsHost)
{
    EXPECT_EQ(allowedHosts(), (std::set<std::string>{"updates.test.example", "downloads.test.example"}));

    struct Case { const char* dmgUrl; bool accepted; };
    const Case cases[] = {
        {"https://downloads.test.example/Quillstone-1.5.dmg", true},
        {"https://updates.test.example/Quillstone-1.5.dmg", true},
        {"HTTPS://DOWNLOADS.Test.Example/Quillstone-1.5.dmg", true},   // case is ignored
        {"https://downloads.test.example:8443/q.dmg?x=1#top", true},  // the port is not the host
        {"https://mirror:secret@downloads.test.example/q.dmg", true}, // nor is the user information
        {"https://downloads.test.example./q.dmg", false},             // a trailing dot is another name
        {"http://downloads.test.example/q.dmg", false},
        {"ftp://downloads.test.example/q.dmg", false},
        {"//downloads.test.example/q.dmg", false},                    // no scheme
        {"downloads.test.example/q.dmg", false},
        {"https:downloads.test.example/q.dmg", false},                // no authority, no host
        {"https:///q.dmg", false},                                    // empty host
        {"https://evil.example/downloads.test.example/q.dmg", false},
        {"https://downloads.test.example.evil.example/q.dmg", false},
        {"https://downloads.test.example@evil.example/q.dmg", false},
        {"https://downloads.test.example:443@evil.example/q.dmg", false},
        {"https://downloads.test.example%40@evil.example/q.dmg", false},
        {"https://a@b@downloads.test.example/q.dmg", false},          // a second "@" is not a URL
        {"https://downloads.test.example\\\\@evil.example/q.dmg", false}, // back slash (JSON-escaped)
        {"https://downloads%2etest.example/q.dmg", false},
        {"https://downloads.test.example:80x/q.dmg", false},
        {"https://[::1]/q.dmg", false},
        {"https://downloads.test.example /q.dmg", false},
        {" https://downloads.test.example/q.dmg", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const std::string text = manifestText(c.dmgUrl);
        if (c.accepted) {
            EXPECT_NO_THROW(verifySigned(text)) << c.dmgUrl;
        } else {
            expectRefusal([&] { verifySigned(text); }, Kind::disallowedHost, c.dmgUrl);
        }
    }
}

TEST_F(AutoUpdateVerifierTest, SignatureIsCheckedOverTheExactBytesBeforeAnyDecoding)
{
    const std::string text = manifestText();
    const std::vector<std::uint8_t> signature = key.sign(text);
    const std::vector<std::uint8_t> publicKey = key.publicKey();
    const test::Ed25519TestKey otherKey;

    const UpdateManifest manifest = verifyManifest(bytes(text), signature, "1.4", 40, publicKey);
    EXPECT_EQ(manifest.version, "1.5");
    EXPECT_EQ(manifest.buildNumber, 50);
    EXPECT_EQ(manifest.dmgUrl, "https://downloads.test.example/Quillstone-1.5.dmg");

    auto resized = [](std::vector<std::uint8_t> v, std::size_t size) { v.resize(size, 0); return v; };
    auto flipped = [](std::vector<std::uint8_t> v) { v[10] ^= 0x01; return v; };
    std::string reordered = text;
    reordered.replace(1, std::string(R"("bundleId":"org.test.quillstone",)").size(), "");
    reordered.insert(reordered.size() - 1, R"(,"bundleId":"org.test.quillstone")");

    struct Case { std::string label; std::string data; std::vector<std::uint8_t> signature; std::vector<std::uint8_t> key; };
    const Case cases[] = {
        {"63-byte signature", text, resized(signature, 63), publicKey},
        {"65-byte signature", text, resized(signature, 65), publicKey},
        {"empty signature", text, {}, publicKey},
        {"31-byte key", text, signature, resized(publicKey, 31)},
        {"33-byte key", text, signature, resized(publicKey, 33)},
        {"another key", text, signature, otherKey.publicKey()},
        {"altered signature", text, flipped(signature), publicKey},
        {"added space", " " + text, signature, publicKey},
        {"added line break", text + "\n", signature, publicKey},
        {"keys reordered", reordered, signature, publicKey},
        {"pretty-printed", json::parse(text).dump(2), signature, publicKey},
        {"not JSON, bad signature size", "not a manifest", resized(signature, 63), publicKey},
        {"not JSON, unsigned", "not a manifest", signature, publicKey},
    };
    for (const Case& c : cases) {
        expectRefusal([&] { verifyManifest(bytes(c.data), c.signature, "1.4", 40, c.key); },
                      Kind::missingOrInvalidSignature, c.label);
    }
}

TEST_F(AutoUpdateVerifierTest, RefusalsAfterTheSignatureComeInTheirOrder)
{
    struct Case { std::string label; std::string text; Kind kind; };
    const Case cases[] = {
        {"bundleId differs in case", manifestText("https://downloads.test.example/q.dmg", "1.5", 50, "org.test.Quillstone"),
         Kind::invalidBundleId},
        {"bundleId of another product", manifestText("https://downloads.test.example/q.dmg", "1.5", 50, "com.other.app"),
         Kind::invalidBundleId},
        {"wrong product before wrong host", manifestText("http://evil.example/q.dmg", "1.0", 1, "com.other.app"),
         Kind::invalidBundleId},
        {"wrong host before downgrade", manifestText("http://evil.example/q.dmg", "1.0", 1), Kind::disallowedHost},
        {"lower version, greater build", manifestText("https://downloads.test.example/q.dmg", "1.3.9", 45),
         Kind::downgradeBlocked},
        {"greater version, same build", manifestText("https://downloads.test.example/q.dmg", "1.5", 40),
         Kind::downgradeBlocked},
        {"same version and build", manifestText("https://downloads.test.example/q.dmg", "1.4", 40),
         Kind::downgradeBlocked},
    };
    for (const Case& c : cases) {
        expectRefusal([&] { verifySigned(c.text); }, c.kind, c.label);
    }
    EXPECT_EQ(verifySigned(manifestText("https://downloads.test.example/q.dmg", "1.4", 41)).buildNumber, 41);
}

TEST_F(AutoUpdateVerifierTest, SignedBytesThatAreNotAManifestGiveTheDecoderError)
{
    const json good = json::parse(manifestText());
    std::vector<std::string> texts = {"not json", "[]", "{}", manifestText() + "x"};
    for (const auto& [key, value] : good.items()) {
        json missing = good;
        missing.erase(key);
        texts.push_back(missing.dump());
        json null = good;
        null[key] = nullptr;
        texts.push_back(null.dump());
    }
    for (const auto& [key, value] : std::vector<std::pair<std::string, json>>{
             {"buildNumber", "50"}, {"buildNumber", 50.5}, {"buildNumber", true}, {"version", 1.5},
             {"dmgUrl", json::array({"https://downloads.test.example/q.dmg"})}, {"sha256", json::object()}}) {
        json wrong = good;
        wrong[key] = value;
        texts.push_back(wrong.dump());
    }
    for (const std::string& text : texts) {
        EXPECT_THROW(verifySigned(text), json::exception) << text;
    }

    // Unknown keys are ignored, and a whole number may carry a fraction part.
    json extra = good;
    extra["channel"] = "beta";
    extra["buildNumber"] = 50.0;
    EXPECT_EQ(verifySigned(extra.dump()), json::parse(manifestText()).get<UpdateManifest>());
}

TEST_F(AutoUpdateVerifierTest, DownloadedImageDigestAndStagedApplication)
{
    const fs::path image = dir / "Quillstone-1.5.dmg";
    std::ofstream(image, std::ios::binary) << std::string(700000, 'q');
    const std::string digest = streamingSHA256(image);
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    for (const std::string& expected : {digest, upper + "\n", " \t" + digest + "\r\n", "\xC2\xA0" + upper + "\xE2\x80\xA8"}) {
        EXPECT_NO_THROW(verifyDownloadedArtifact(image, expected, std::nullopt)) << expected;
    }

    std::string altered = digest;
    altered[0] = altered[0] == '0' ? '1' : '0';
    for (const std::string& expected : {altered, std::string(), digest.substr(1), digest + "0", digest + " x"}) {
        expectRefusal([&] { verifyDownloadedArtifact(image, expected, std::nullopt); }, Kind::dmgHashMismatch,
                      "expected '" + expected + "'");
    }

    // An image that cannot be read fails with the file error, not a verdict.
    EXPECT_THROW(verifyDownloadedArtifact(dir / "missing.dmg", digest, std::nullopt), std::system_error);
    EXPECT_THROW(verifyDownloadedArtifact(dir, digest, std::nullopt), std::system_error);

    // The digest is checked before the staged application, which must carry
    // the official signature.
    const fs::path staged = dir / "staged";
    test::makeStagedTree(staged);
    expectRefusal([&] { verifyDownloadedArtifact(image, altered, staged); }, Kind::dmgHashMismatch, "digest first");
    expectRefusal([&] { verifyDownloadedArtifact(image, digest, staged); }, Kind::invalidAppleCodeSignature, "unsigned");
    test::signTree(staged, key, "com.other.app", kTeam);
    expectRefusal([&] { verifyDownloadedArtifact(image, digest, staged); }, Kind::invalidAppleCodeSignature,
                  "other identifier");
    test::signTree(staged, key, kBundleId, kTeam);
    EXPECT_NO_THROW(verifyDownloadedArtifact(image, digest, staged));
}

TEST_F(AutoUpdateVerifierTest, ManifestLocationAndNoStoreRequest)
{
    ::setenv("QUILLSTONE_LATEST_MANIFEST_URL", "https://updates.test.example/quillstone/manifest.json", 1);
    const std::string url = latestManifestURL();
    EXPECT_EQ(url, "https://updates.test.example/quillstone/manifest.json");

    const HTTPRequestDescription request = makeNoStoreManifestRequest(url);
    EXPECT_EQ(request.url, url);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.timeout, std::chrono::seconds(15));
    EXPECT_TRUE(request.ignoresLocalAndRemoteCache);
    const std::vector<std::pair<std::string, std::string>> headers = {{"Cache-Control", "no-store"},
                                                                      {"Pragma", "no-cache"}};
    EXPECT_EQ(request.headers, headers);

    for (const char* bad : {"", "not a url", "updates.test.example/manifest.json", "https://updates.test.example/a b",
                            "https://updates.test.example/\r\nX-Injected: 1", "1https://x/"}) {
        ::setenv("QUILLSTONE_LATEST_MANIFEST_URL", bad, 1);
        expectRefusal([] { latestManifestURL(); }, Kind::invalidEndpoint, std::string("setting '") + bad + "'");
        expectRefusal([&] { makeNoStoreManifestRequest(bad); }, Kind::invalidEndpoint, std::string("request '") + bad + "'");
    }
}
