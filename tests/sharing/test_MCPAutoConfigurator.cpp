/*
 * Exercises installing a server entry into a client's JSON settings file, using real files under a
 * temporary root that is deleted when the test ends. The fixture supplies an executable script to
 * register and a target path whose folders do not exist yet, so a test first writes whatever old
 * content it needs and then calls installIntoTarget. The returned optional names the backup, and
 * target and backup are compared byte for byte or as parsed JSON. Refusals are expected as
 * exceptions, with the disk checked afterwards where a leftover could matter.
 */
#include "sharing/MCPAutoConfigurator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace quillstone;
namespace fs = std::filesystem;

namespace {

// Owns one fresh directory. A copy would share the same root, and whichever was destroyed first
// would delete it for both.
struct Scratch {
    fs::path root;
    Scratch()
    {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string.
        std::string pattern = (fs::temp_directory_path() / "qs-config-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
    }
    // The error_code overload keeps a failed removal from throwing out of a destructor, which
    // would end the whole test program.
    ~Scratch() { std::error_code e; fs::remove_all(root, e); }
};

// A file that cannot be opened reads as an empty string, so a match with non-empty text also
// proves that the file exists.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The mode is set by chmod after writing, so the umask cannot alter it; the permission checks rely
// on an exact value.
void writeFile(const fs::path& path, const std::string& text, mode_t mode = 0644)
{
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before any other code reads the file.
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

mode_t modeOf(const fs::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Drops the file type bits: a regular file with st_mode 0100600 gives 0600.
    return info.st_mode & 07777;
}

// Matches by prefix, so both "mcp.json.bak" and "mcp.json.bak.<suffix>" count while "mcp.json"
// itself does not. The parent folder must exist, because directory_iterator throws otherwise.
std::vector<fs::path> backupsOf(const fs::path& file)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().rfind(file.filename().string() + ".bak", 0) == 0) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// A stand-in for the server program: the writer only registers executables.
struct ConfiguratorTest : ::testing::Test {
    Scratch scratch;
    std::string command;
    fs::path file;
    void SetUp() override
    {
        command = (scratch.root / "bin" / "quillstone-mcp").string();
        writeFile(command, "#!/bin/sh\n", 0755);
        // Neither "home" nor ".cursor" is created here, which lets tests see whether an install
        // made the folders.
        file = scratch.root / "home" / ".cursor" / "mcp.json";
    }
    // The exact text of a file holding nothing but the new entry: two-space indent, a space on
    // both sides of the colon, no newline at the end.
    std::string onlyEntry() const
    {
        std::string escaped;
        // "/tmp/x" becomes "\/tmp\/x", which JSON parsers read back as the same path. Only slashes
        // are escaped, so the temporary path must not contain quotes or backslashes.
        for (char c : command) escaped += (c == '/') ? std::string("\\/") : std::string(1, c);
        return "{\n  \"mcpServers\" : {\n    \"quillstone\" : {\n      \"args\" : [\n        \"--readonly\",\n"
               "        \"--fail-closed\"\n      ],\n      \"command\" : \"" + escaped + "\"\n    }\n  }\n}";
    }
};

} // namespace

TEST(MCPAutoConfiguratorTargets, ThreeClientsUnderTheGivenHome)
{
    Scratch scratch;
    // Only this client's file exists, so only the "cursor" row below expects true as its last
    // field.
    writeFile(scratch.root / ".cursor/mcp.json", "{}");
    const auto targets = MCPAutoConfigurator::defaultTargets(scratch.root);
    ASSERT_EQ(targets.size(), 3u);
    const MCPAutoConfigurator::ClientTarget expected[] = {
        {"claude", "Claude Desktop", scratch.root / ".config/Claude/claude_desktop_config.json", false},
        {"cursor", "Cursor", scratch.root / ".cursor/mcp.json", true},
        {"antigravity", "Antigravity", scratch.root / ".gemini/config/mcp_config.json", false},
    };
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(targets[i], expected[i]) << i;
}

TEST_F(ConfiguratorTest, SampleTextListsArgsBeforeCommandWithEscapedSolidus)
{
    // Compared as text, since parsing would hide the member order and the escaped slashes.
    EXPECT_EQ(MCPAutoConfigurator::sampleJSONConfig(command), onlyEntry());
}

TEST_F(ConfiguratorTest, FreshFileCreatesFoldersAndHoldsOnlyTheEntryWithoutBackup)
{
    const auto backup = MCPAutoConfigurator::installIntoTarget(file, command);
    EXPECT_FALSE(backup.has_value());
    EXPECT_EQ(readFile(file), onlyEntry());
    EXPECT_TRUE(backupsOf(file).empty());
}

TEST_F(ConfiguratorTest, ExistingFileKeepsOtherServersMembersAndMode)
{
    // The old "quillstone" entry has a different command and an "extra" member, to show that the
    // entry is replaced whole and not merged.
    const std::string old = R"({"theme":"dark","mcpServers":{"other":{"command":"/opt/other","env":{"KEY":"s3cret"}},)"
                            R"("quillstone":{"command":"/old","args":[],"extra":1}}})";
    writeFile(file, old, 0600);

    const auto backup = MCPAutoConfigurator::installIntoTarget(file, command);
    ASSERT_TRUE(backup.has_value());
    EXPECT_EQ(*backup, fs::path(file.string() + ".bak"));
    EXPECT_EQ(readFile(*backup), old);

    const auto now = nlohmann::json::parse(readFile(file));
    EXPECT_EQ(now["theme"], "dark");
    EXPECT_EQ(now["mcpServers"]["other"], nlohmann::json::parse(R"({"command":"/opt/other","env":{"KEY":"s3cret"}})"));
    EXPECT_EQ(now["mcpServers"]["quillstone"],
              nlohmann::json::parse(R"({"command":")" + command + R"(","args":["--readonly","--fail-closed"]})"));
    // Other servers' keys live in these files: a 0600 file must stay private.
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(*backup), 0600u);
}

TEST_F(ConfiguratorTest, ContentThatIsNotAnObjectSurvivesOnlyInTheBackup)
{
    const std::string cases[] = {
        "not json at all",
        "{ // comment\n \"mcpServers\": {} }",
        "",
        "[1,2,3]",
        "\"text\"",
        R"({"mcpServers":["a","b"],"keep":true})", // parses: only the list is replaced
    };
    // The folder is removed before each case, so a backup from one case cannot influence the next.
    for (const auto& old : cases) {
        std::error_code e;
        fs::remove_all(file.parent_path(), e);
        writeFile(file, old);
        const auto backup = MCPAutoConfigurator::installIntoTarget(file, command);
        ASSERT_TRUE(backup.has_value()) << old;
        EXPECT_EQ(readFile(*backup), old);
        // Only the last case starts with this text. It is a valid object, so "keep" must survive
        // while the list "a", "b" gives way to an object with one server.
        if (old.rfind("{\"mcpServers\":[", 0) == 0) {
            const auto now = nlohmann::json::parse(readFile(file));
            EXPECT_EQ(now["keep"], true);
            EXPECT_EQ(now["mcpServers"].size(), 1u);
        } else {
            EXPECT_EQ(readFile(file), onlyEntry()) << old;
        }
    }
}

TEST_F(ConfiguratorTest, SecondRunLeavesSameFileAndBacksUpTheFirstResult)
{
    writeFile(file, R"({"mcpServers":{"other":{"command":"x"}}})");
    MCPAutoConfigurator::installIntoTarget(file, command);
    const std::string first = readFile(file);
    const auto backup = MCPAutoConfigurator::installIntoTarget(file, command);
    EXPECT_EQ(readFile(file), first);
    ASSERT_TRUE(backup.has_value());
    // The file was readable on the second run, so its backup took the plain name and replaced the
    // first one, leaving a single backup.
    EXPECT_EQ(readFile(*backup), first);
    EXPECT_EQ(backupsOf(file).size(), 1u);
}

TEST_F(ConfiguratorTest, UnparsableFileNeverOverwritesAnEarlierBackup)
{
    // The earlier backup may be the only copy of what the user had.
    const fs::path bak = file.string() + ".bak";
    writeFile(bak, R"({"mcpServers":{"precious":{"command":"y"}}})");
    writeFile(file, "{ broken");

    const auto backup = MCPAutoConfigurator::installIntoTarget(file, command);
    ASSERT_TRUE(backup.has_value());
    // The target does not parse and the plain name is taken, so the new backup must get a longer
    // name, starting with "mcp.json.bak.".
    EXPECT_NE(*backup, bak);
    EXPECT_EQ(backup->filename().string().rfind("mcp.json.bak.", 0), 0u) << *backup;
    EXPECT_EQ(readFile(*backup), "{ broken");
    EXPECT_EQ(readFile(bak), R"({"mcpServers":{"precious":{"command":"y"}}})");
    EXPECT_EQ(readFile(file), onlyEntry());

    // Again at once (same second): a third, distinct backup; nothing lost.
    writeFile(file, "{ broken again");
    const auto again = MCPAutoConfigurator::installIntoTarget(file, command);
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(*again, *backup);
    EXPECT_EQ(readFile(*again), "{ broken again");
    EXPECT_EQ(readFile(*backup), "{ broken");
    // The three are the plain backup and the two with suffixes.
    EXPECT_EQ(backupsOf(file).size(), 3u);

    // A readable file replaces the plain backup as usual.
    const auto usual = MCPAutoConfigurator::installIntoTarget(file, command);
    EXPECT_EQ(usual, std::optional<fs::path>(bak));
    // The target held the entry written by the previous call, so that is what the plain backup now
    // contains; the "precious" text is no longer in it.
    EXPECT_EQ(readFile(bak), onlyEntry());
}

TEST_F(ConfiguratorTest, DeeplyNestedFileIsRefusedAndLeftByteForByte)
{
    // Written back, such a file would recurse once per level.
    const std::string deep(50000, '[');
    // Depth is placed inside a member, at the root, and in text that never closes. The last is
    // also invalid JSON, yet it must be refused, not backed up and replaced as shallow broken text
    // is.
    const std::string cases[] = {
        R"({"mcpServers":{"other":{"command":"x"}},"settings":)" + deep + std::string(50000, ']') + "}",
        deep + std::string(50000, ']'),
        R"({"mcpServers":{},"x":)" + deep, // broken as well as deep
    };
    for (const auto& old : cases) {
        std::error_code e;
        fs::remove_all(file.parent_path(), e);
        writeFile(file, old, 0600);
        try {
            MCPAutoConfigurator::installIntoTarget(file, command);
            ADD_FAILURE() << "accepted a file nested 50000 levels deep";
        } catch (const std::runtime_error& error) {
            // filesystem_error also derives from runtime_error, so the message is what tells a
            // depth refusal from a failed file operation.
            const std::string message = error.what();
            EXPECT_NE(message.find("nested more than 64 levels deep"), std::string::npos) << message;
            EXPECT_NE(message.find(file.string()), std::string::npos) << message;
        }
        EXPECT_EQ(readFile(file), old);
        EXPECT_EQ(modeOf(file), 0600u);
        EXPECT_TRUE(backupsOf(file).empty());
    }
}

TEST_F(ConfiguratorTest, RefusesCommandsThatCannotRunAndWritesNothing)
{
    const std::string plainFile = (scratch.root / "bin" / "not-executable").string();
    writeFile(plainFile, "data", 0644);
    const std::string commands[] = {
        (scratch.root / "missing" / "quillstone-mcp").string(),
        plainFile,
        (scratch.root / "bin").string(), // a folder
        "quillstone-mcp",                // relative: the client would not find it
        "",
    };
    for (const auto& bad : commands) {
        EXPECT_THROW(MCPAutoConfigurator::installIntoTarget(file, bad), fs::filesystem_error) << bad;
        // The command must be checked before any folder is created. The folder is not reset
        // between cases, so one left behind would fail the later cases too.
        EXPECT_FALSE(fs::exists(file.parent_path())) << bad;
    }
}

TEST_F(ConfiguratorTest, PathsThatCannotHoldTheFileThrowAndLeaveNoBackup)
{
    // A file where the folder should be.
    writeFile(scratch.root / "home" / ".cursor", "a file where the folder should be");
    // The parent path is a regular file, so the folder cannot be created.
    EXPECT_THROW(MCPAutoConfigurator::installIntoTarget(file, command), fs::filesystem_error);

    // A folder where the file should be.
    const fs::path folder = scratch.root / "home" / ".gemini" / "config" / "mcp_config.json";
    fs::create_directories(folder);
    EXPECT_THROW(MCPAutoConfigurator::installIntoTarget(folder, command), fs::filesystem_error);
    // Looks beside the folder for names starting with "mcp_config.json.bak", which would show if
    // the folder had been copied or renamed as a backup.
    EXPECT_TRUE(backupsOf(folder).empty());
}
