/*
 * Checks the bundle verifier against real signed directory trees built in a temporary folder. The
 * fixture publishes a team, a requirement and a public key through environment variables, then
 * stages and signs trees with the matching private key. One test accepts an untouched tree, one
 * alters a fresh tree per case and expects refusal, and one keeps a single tree fixed while the
 * settings change around it. Since the settings belong to the whole process, they must be in place
 * before the verifier is called and are cleared after each test.
 */
#include "sharing/SignatureVerifier.h"

#include "platform/BundleSignature.h"
#include "platform/HexBytes.h"
#include "support/Ed25519TestKey.h"
#include "support/SignedTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillstone;
namespace fs = std::filesystem;

namespace {

// The raw JSON signature files further down spell out this identifier and the team by hand, so
// changing either constant means changing those literals too.
constexpr const char* kBundleId = "org.test.quillstone";
constexpr const char* kTeam = "TEAM123456";
// Expands to: identifier "org.test.quillstone" and team "TEAM123456". Both clauses have to match
// the signed tree.
const std::string kRequirement = std::string("identifier \"") + kBundleId + "\" and team \"" + kTeam + "\"";

class SignatureVerifierTest : public ::testing::Test {
protected:
    // The key member already exists when this runs, because googletest constructs the fixture
    // object before calling SetUp, so its public half can be published here.
    void SetUp() override
    {
        ::setenv("QUILLSTONE_OFFICIAL_TEAM_ID", kTeam, 1);
        ::setenv("QUILLSTONE_DESIGNATED_REQUIREMENT", kRequirement.c_str(), 1);
        ::setenv("QUILLSTONE_UPDATE_PUBLIC_KEY", HexBytes::encode(key.publicKey()).c_str(), 1);
        // Process id plus test name keeps concurrent test processes out of each other's folders.
        base = fs::temp_directory_path() / ("qs-codesign-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died before TearDown may have left files under a reused process id; stale
        // entries would end up among the staged ones.
        fs::remove_all(base);
        fs::create_directories(base);
    }
    void TearDown() override
    {
        // Removes the trees first, then the variables, so that later tests in the same process
        // don't inherit this team, requirement or key.
        fs::remove_all(base);
        for (const char* name : {"QUILLSTONE_OFFICIAL_TEAM_ID", "QUILLSTONE_DESIGNATED_REQUIREMENT",
                                 "QUILLSTONE_UPDATE_PUBLIC_KEY"}) {
            ::unsetenv(name);
        }
    }

    // A freshly staged and signed tree for each case.
    fs::path signedTree(const std::string& name)
    {
        const fs::path root = base / name;
        test::makeStagedTree(root);
        test::signTree(root, key, kBundleId, kTeam);
        return root;
    }

    // Signs the trees and supplies the configured public key, so both halves agree within a test.
    test::Ed25519TestKey key;
    fs::path base;
};

// Replaces existing content, and creates an empty file when bytes is empty. The temporary stream
// closes at the end of the statement, so the data is written out before the verifier reads the
// file.
void writeFile(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

} // namespace

TEST_F(SignatureVerifierTest, SignedTreePassesWithOrWithoutExpectedIdentifier)
{
    const fs::path root = signedTree("app");
    EXPECT_TRUE(SignatureVerifier::isValidOfficialBundle(root, std::string(kBundleId)));
    EXPECT_TRUE(SignatureVerifier::isValidOfficialBundle(root, std::nullopt));
    // A trailing slash gives the path an empty last component, which must not affect the result.
    EXPECT_TRUE(SignatureVerifier::isValidOfficialBundle(root.string() + "/", std::string(kBundleId)));
    // Differs from the signed identifier in one capital letter, so the comparison has to be
    // case-sensitive.
    EXPECT_FALSE(SignatureVerifier::isValidOfficialBundle(root, std::string("org.test.Quillstone")));
    // A missing folder must yield false; an escaping exception would fail the test as well.
    EXPECT_FALSE(SignatureVerifier::isValidOfficialBundle(base / "absent", std::nullopt));
}

TEST_F(SignatureVerifierTest, AnyChangeToTheSignedTreeFailsTheCheck)
{
    // Has to differ from the fixture's key, or the case signed by another key would produce a
    // valid tree.
    const test::Ed25519TestKey otherKey;
    // A fatal assertion inside a change, as in the named pipe case, leaves just that lambda; the
    // loop goes on, though the test is marked failed.
    struct Case { const char* label; std::function<void(const fs::path&)> change; };
    // The last three cases sign the tree again completely, so its contents and signature agree and
    // the refusal has to come from the team, key or identifier. The identifier case passes no
    // expected value, which leaves the configured requirement to reject it.
    const Case cases[] = {
        {"program rewritten", [](const fs::path& r) { writeFile(r / "bin/quillstone-mcp", "\x7f" "ELF other"); }},
        {"one byte of a large file", [](const fs::path& r) {
             // Opening for both input and output keeps the existing bytes; output alone would
             // truncate the file and test a much larger change.
             std::fstream f(r / "lib/libonnxruntime.so.1", std::ios::in | std::ios::out | std::ios::binary);
             // Offsets start at zero, so this overwrites byte number 300000 and leaves the file
             // size alone if the file is at least that long.
             f.seekp(299999);
             f.put('\x5b');
         }},
        {"file added at the top", [](const fs::path& r) { writeFile(r / "extra", ""); }},
        {"file added deep down", [](const fs::path& r) { writeFile(r / "share/quillstone/Resources/x.txt", "x"); }},
        {"empty folder added", [](const fs::path& r) { fs::create_directory(r / "plugins"); }},
        {"file removed", [](const fs::path& r) { fs::remove(r / "share/quillstone/Resources/guide.txt"); }},
        {"file renamed", [](const fs::path& r) { fs::rename(r / "bin/Quillstone", r / "bin/quillstone"); }},
        {"mode changed", [](const fs::path& r) { fs::permissions(r / "lib/libonnxruntime.so.1", fs::perms::all); }},
        {"link retargeted", [](const fs::path& r) {
             // The old link has to go first, since create_symlink fails when the name already
             // exists.
             fs::remove(r / "lib/libonnxruntime.so");
             fs::create_symlink("/tmp/libonnxruntime.so.1", r / "lib/libonnxruntime.so");
         }},
        {"file turned into a link", [](const fs::path& r) {
             fs::remove(r / "bin/Quillstone");
             fs::create_symlink("quillstone-mcp", r / "bin/Quillstone");
         }},
        {"named pipe added", [](const fs::path& r) { ASSERT_EQ(::mkfifo((r / "bin/pipe").c_str(), 0600), 0); }},
        {"signature file removed", [](const fs::path& r) { fs::remove(r / BundleSignature::kSignatureFileName); }},
        {"signature file not JSON", [](const fs::path& r) { writeFile(r / BundleSignature::kSignatureFileName, "{"); }},
        {"signature file a list", [](const fs::path& r) { writeFile(r / BundleSignature::kSignatureFileName, "[]"); }},
        {"signature missing", [](const fs::path& r) {
             writeFile(r / BundleSignature::kSignatureFileName,
                       R"({"identifier":"org.test.quillstone","teamIdentifier":"TEAM123456"})");
         }},
        {"signature not hexadecimal", [](const fs::path& r) {
             writeFile(r / BundleSignature::kSignatureFileName,
                       R"({"identifier":"org.test.quillstone","teamIdentifier":"TEAM123456","signature":"zz"})");
         }},
        {"signature of 63 bytes", [](const fs::path& r) {
             // 126 hexadecimal digits decode to 63 bytes, one short of the 64 in an Ed25519
             // signature.
             writeFile(r / BundleSignature::kSignatureFileName,
                       R"({"identifier":"org.test.quillstone","teamIdentifier":"TEAM123456","signature":")" +
                           std::string(126, 'a') + "\"}");
         }},
        {"team identifier a number", [](const fs::path& r) {
             // Here the 128 digits give the full 64 bytes, so length is not what sets this case
             // apart; the team has the wrong JSON type.
             writeFile(r / BundleSignature::kSignatureFileName,
                       R"({"identifier":"org.test.quillstone","teamIdentifier":123456,"signature":")" +
                           std::string(128, 'a') + "\"}");
         }},
        {"signed by another team", [&](const fs::path& r) { test::signTree(r, key, kBundleId, "OTHER12345"); }},
        {"signed by another key", [&](const fs::path& r) { test::signTree(r, otherKey, kBundleId, kTeam); }},
        {"signed for another identifier", [&](const fs::path& r) { test::signTree(r, key, "com.other.app", kTeam); }},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each change gets its own tree (case0, case1 and so on), so damage from one case can't
        // cause the refusal in the next.
        const fs::path root = signedTree("case" + std::to_string(index++));
        c.change(root);
        EXPECT_FALSE(SignatureVerifier::isValidOfficialBundle(root, std::nullopt)) << c.label;
    }
}

TEST_F(SignatureVerifierTest, RequirementAndKeyComeFromSettings)
{
    const fs::path root = base / "app";
    test::makeStagedTree(root);
    // Signed for a different identifier than kBundleId, so acceptance depends on what the
    // requirement and the expected value say.
    test::signTree(root, key, "org.test.helper", kTeam);

    struct Case { const char* label; std::string requirement; std::optional<std::string> expected; bool valid; };
    // A requirement without an identifier clause accepts the helper, yet a caller's expected
    // identifier is still compared separately. The helper case mixes a double space and a tab to
    // show that spacing between words is flexible. Text that is empty or can't be parsed must
    // refuse the tree, not count as having no conditions.
    const Case cases[] = {
        {"requirement names another identifier", kRequirement, std::nullopt, false},
        {"requirement names only the team", std::string("team \"") + kTeam + "\"", std::nullopt, true},
        {"expected identifier still compared", std::string("team \"") + kTeam + "\"", std::string(kBundleId), false},
        {"requirement names the helper", "identifier \"org.test.helper\"  and\tteam \"" + std::string(kTeam) + "\"",
         std::nullopt, true},
        {"requirement names another team", "team \"OTHER12345\"", std::nullopt, false},
        {"empty requirement", "", std::nullopt, false},
        {"unreadable requirement", "anchor apple generic", std::nullopt, false},
        {"unterminated text", "team \"TEAM123456", std::nullopt, false},
        {"dangling and", std::string("team \"") + kTeam + "\" and", std::nullopt, false},
    };
    for (const Case& c : cases) {
        ::setenv("QUILLSTONE_DESIGNATED_REQUIREMENT", c.requirement.c_str(), 1);
        // The tree stays the same between iterations, so differing results require the verifier to
        // pick up the current setting on each call.
        EXPECT_EQ(SignatureVerifier::isValidOfficialBundle(root, c.expected), c.valid) << c.label;
    }

    ::setenv("QUILLSTONE_DESIGNATED_REQUIREMENT", (std::string("team \"") + kTeam + "\"").c_str(), 1);
    // The requirement was just set back to the team alone, which this tree satisfies. Without
    // that, the malformed text left by the last case would cause the refusals below, whatever the
    // key.
    const std::string goodKey = HexBytes::encode(key.publicKey());
    // In turn: empty, 31 bytes (two digits cut), 33 bytes (two added), and the right 64 characters
    // but none of them hexadecimal.
    for (const std::string& badKey : {std::string(), goodKey.substr(2), goodKey + "00", std::string(64, 'g')}) {
        ::setenv("QUILLSTONE_UPDATE_PUBLIC_KEY", badKey.c_str(), 1);
        EXPECT_FALSE(SignatureVerifier::isValidOfficialBundle(root, std::nullopt)) << "key '" << badKey << "'";
    }
    ::unsetenv("QUILLSTONE_UPDATE_PUBLIC_KEY");
    // An unset variable is a separate case from the empty one above, and must be refused too.
    EXPECT_FALSE(SignatureVerifier::isValidOfficialBundle(root, std::nullopt)) << "no key configured";
    ::setenv("QUILLSTONE_OFFICIAL_TEAM_ID", "OTHER12345", 1);
    ::setenv("QUILLSTONE_UPDATE_PUBLIC_KEY", goodKey.c_str(), 1);
    // The good key is back and the requirement still names the signing team, so the refusal shows
    // that the official team is checked apart from the requirement.
    EXPECT_FALSE(SignatureVerifier::isValidOfficialBundle(root, std::nullopt)) << "official team changed";
}
