/*
 * Checks that writing a file replaces it whole or leaves it as it was, and that the layer below
 * opens, creates and removes files by strict rules. The tests work on real files in a scratch
 * folder and judge the result from outside, by content, permission bits and the number of entries
 * left. PosixFileSystem is also tested directly for its error codes, for reads at an offset, and
 * for telling a file still held open from one that nobody holds.
 */
#include "platform/AtomicFile.h"
#include "platform/PosixFileSystem.h"
#include "platform/WholeFile.h"
#include "support/PdfFixtures.h" // ScratchDir

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

namespace {

// The mask drops the file type from st_mode, so that the result compares with a plain octal mode
// such as 0640. It keeps the set-id and sticky bits, so a stray one shows as a difference.
mode_t modeOf(const fs::path& file)
{
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}

std::size_t entries(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

} // namespace

TEST(AtomicFile, WritesWholeWithTheAskedModeWhateverTheUmask)
{
    ScratchDir dir;
    struct Case {
        const char* what;
        std::optional<mode_t> mode;
        mode_t umask;
        mode_t expected;
    } cases[] = {
        {"0600 as asked", 0600, 022, 0600},
        {"0644 under a strict umask", 0644, 077, 0644},
        {"no mode: 0666 less the umask", std::nullopt, 027, 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "config.json";
        // The umask belongs to the whole process, so it is put back before the checks. The third
        // case works out as 0666 & ~027 = 0640.
        const mode_t before = ::umask(c.umask);
        AtomicFile::write(file, "old", c.mode);
        // The second write goes over an existing file, with content of another length, so
        // replacing is tested as well as creating.
        AtomicFile::write(file, std::string(100000, 'n'), c.mode);
        ::umask(before);
        EXPECT_EQ(WholeFile::readText(file), std::string(100000, 'n'));
        EXPECT_EQ(modeOf(file), c.expected);
        EXPECT_EQ(entries(dir.path()), 1u); // no temporary left
        // Without this the next case's first write would find a file that already has a mode.
        fs::remove(file);
    }
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    ScratchDir dir;
    const fs::path file = dir / "vault.idx.enc";
    AtomicFile::write(file, "old", 0600);
    // The producer throws after handing over some bytes. Its own exception must reach the caller,
    // and those bytes must not show up in the file.
    EXPECT_THROW(AtomicFile::write(
                     file,
                     [](const AtomicFile::Append& append) {
                         append("half of the new");
                         throw std::runtime_error("producer failed");
                     },
                     0600),
                 std::runtime_error);
    EXPECT_EQ(WholeFile::readText(file), "old");
    EXPECT_EQ(entries(dir.path()), 1u);

    try {
        AtomicFile::write(dir / "missing" / "f", "x", 0600);
        FAIL() << "wrote into a missing folder";
    } catch (const std::system_error& e) {
        // The message must name the file the caller asked for.
        EXPECT_NE(std::string(e.what()).find((dir / "missing" / "f").string()), std::string::npos) << e.what();
    }
}

TEST(PosixFileSystem, ReadsOnlyRegularFiles)
{
    ScratchDir dir;
    PosixFileSystem disk;
    AtomicFile::write(dir / "f", "0123456789", std::nullopt);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    struct Case {
        const char* what;
        fs::path file;
        std::errc error;
    } cases[] = {
        {"FIFO, without blocking", dir / "fifo", std::errc::invalid_argument},
        {"folder", dir / "folder", std::errc::is_a_directory},
        {"missing", dir / "none", std::errc::no_such_file_or_directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // A plain open of a FIFO for reading waits for a writer, and this one has none.
            disk.openForReading(c.file);
            FAIL() << "read";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::make_error_code(c.error)) << e.what();
        }
    }
    const auto reader = disk.openForReading(dir / "f");
    EXPECT_EQ(reader->size(), 10u);
    std::uint8_t two[2];
    reader->readAt(8, two, 2);
    EXPECT_EQ(two[0], '8');
    // The file has 10 bytes, so two bytes from offset 9 would need an eleventh.
    EXPECT_THROW(reader->readAt(9, two, 2), std::system_error); // past the end is an error, not a short read
}

TEST(PosixFileSystem, OnlyFilesNobodyHoldsAreAbandoned)
{
    ScratchDir dir;
    PosixFileSystem disk;
    auto held = disk.createNew(dir / "held", 0600);
    EXPECT_THROW(disk.createNew(dir / "held", 0600), std::system_error); // never over an existing file
    // The same call on the same name gives false while the file is held and true after close.
    EXPECT_FALSE(disk.removeIfAbandoned(dir / "held"));
    EXPECT_TRUE(fs::exists(dir / "held"));
    held->close();
    EXPECT_TRUE(disk.removeIfAbandoned(dir / "held"));
    EXPECT_FALSE(fs::exists(dir / "held"));

    // A link under such a name is not followed nor removed.
    AtomicFile::write(dir / "target", "keep", std::nullopt);
    fs::create_symlink(dir / "target", dir / "link");
    EXPECT_FALSE(disk.removeIfAbandoned(dir / "link"));
    // fs::exists follows links, so this shows that both the link and its target are still there.
    EXPECT_TRUE(fs::exists(dir / "link"));
    EXPECT_FALSE(disk.removeIfAbandoned(dir / "gone"));
}
