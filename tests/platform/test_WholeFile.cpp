/*
 * Checks whole-file reads and SHA-256 digests against files with known bytes, and against a kernel
 * file whose announced size is no guide. The fixture gives each test an empty scratch directory
 * and removes it afterwards. Refusals are checked through the filesystem_error thrown, by its code
 * and, for ordinary paths, by the path it carries.
 */
#include "platform/FileDigest.h"
#include "platform/WholeFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <system_error>
#include <unistd.h>

using namespace quillstone;
namespace fs = std::filesystem;

namespace {

class WholeFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at once apart; a leftover directory from an
        // earlier process with the same id is cleared first.
        dir_ = fs::temp_directory_path() / ("quillstone-wholefile-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& name, const std::string& bytes)
    {
        const fs::path path = dir_ / name;
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path dir_;
};

} // namespace

TEST_F(WholeFileTest, ReadsEveryByteOfARegularFile)
{
    // The explicit length keeps the zero byte and what follows; without it the string would end
    // after "a".
    const std::string binary("a\0b\r\n\xff", 6);
    for (const std::string& content : {std::string(), binary, std::string(300000, 'x')}) {
        const fs::path file = write("f.bin", content);
        EXPECT_EQ(WholeFile::readText(file), content);
        const auto bytes = WholeFile::readBytes(file);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
    }
}

TEST_F(WholeFileTest, RefusesWhatIsNotAReadableRegularFileNamingItAndWhy)
{
    const fs::path big = write("big.bin", std::string(11, 'x'));
    fs::create_directories(dir_ / "folder");
    struct Case {
        fs::path path;
        std::uintmax_t maximum;
        std::errc expected;
    };
    const Case cases[] = {
        {dir_ / "missing.bin", 100, std::errc::no_such_file_or_directory},
        {dir_ / "folder", 100, std::errc::is_a_directory},
        {big, 10, std::errc::file_too_large},
    };
    for (const auto& c : cases) {
        try {
            WholeFile::readBytes(c.path, c.maximum);
            // Reached only if nothing was thrown; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "read " << c.path;
        } catch (const fs::filesystem_error& e) {
            EXPECT_EQ(e.code(), std::make_error_code(c.expected)) << c.path;
            EXPECT_EQ(e.path1(), c.path);
        }
    }
    EXPECT_EQ(WholeFile::readBytes(big, 11).size(), 11u); // the bound itself is allowed
}

// The kernel's files announce a size of 0 (/proc) or 4096 (/sys) whatever they hold.
TEST_F(WholeFileTest, ReadsTheKernelsFilesToTheirEndWithinTheBound)
{
    const std::string status = WholeFile::readText("/proc/self/status");
    EXPECT_NE(status.find("Pid:\t" + std::to_string(::getpid()) + "\n"), std::string::npos) << status;
    try {
        // The announced size of 0 is under 16, so only counting the bytes actually read can
        // trigger this refusal.
        WholeFile::readText("/proc/self/status", 16);
        ADD_FAILURE() << "read past the bound";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::make_error_code(std::errc::file_too_large));
    }
}

TEST_F(WholeFileTest, FileDigestAgreesWithTheDigestOfTheBytesInMemory)
{
    const std::string content(700000, 'q'); // more than one read chunk
    const fs::path file = write("d.bin", content);
    EXPECT_EQ(FileDigest::sha256Hex(file), FileDigest::sha256Hex(std::string_view(content)));
    // A known digest anchors the result, since the two overloads could agree and both be wrong.
    EXPECT_EQ(FileDigest::sha256Hex(std::string_view("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
