/*
 * Checks which files may be opened as originals and that an opened one stays the same file
 * whatever later happens to its name. Opening beneath a folder refuses paths and links that lead
 * out of it; opening without a folder follows links. Both refuse what is not a regular file. The
 * cases compare errno values, so each kind of refusal stays distinct to callers.
 */
#include "platform/FileDigest.h"
#include "platform/OriginalFile.h"
#include "platform/PdfDocument.h"
#include "support/PdfFixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <system_error>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

namespace {

// Gives 0 when the file opens, otherwise the errno value carried by the exception. The opened file
// is dropped at once, and an exception of another type passes through and fails the test.
int openError(const fs::path& root, const fs::path& file, std::uintmax_t maximum = OriginalFile::maxOriginalBytes)
{
    try {
        OriginalFile::openBeneath(root, file, maximum);
        return 0;
    } catch (const std::system_error& error) {
        return error.code().value();
    }
}

} // namespace

TEST(OriginalFile, OpensOnlyRegularFilesThatStayBeneathTheFolder)
{
    ScratchDir dir;
    const fs::path root = dir / "Expedientes";
    fs::create_directories(root / "sub");
    writeBytes(root / "a.pdf", "%PDF-1.4 inside");
    writeBytes(root / "sub" / "b.pdf", "%PDF-1.4 deeper");
    writeBytes(dir / "private.pdf", "secret");
    ASSERT_EQ(::chmod((dir / "private.pdf").c_str(), 0600), 0);
    fs::create_symlink("a.pdf", root / "rel-in.pdf");
    fs::create_symlink("../Expedientes/sub/b.pdf", root / "up-and-back.pdf");
    fs::create_symlink(root / "sub" / "b.pdf", root / "abs-in.pdf");
    fs::create_symlink(dir / "private.pdf", root / "abs-out.pdf");
    fs::create_symlink("../private.pdf", root / "rel-out.pdf");
    fs::create_symlink("/dev/zero", root / "zero.pdf");
    // This link names itself, so following it never ends at a file.
    fs::create_symlink("loop.pdf", root / "loop.pdf");
    // Here a folder on the way leads outside, not the last part of the path, so checking the final
    // name alone would miss it.
    fs::create_directory_symlink(dir.path(), root / "dirlink");
    ASSERT_EQ(::mkfifo((root / "pipe.pdf").c_str(), 0600), 0);
    {
        // 20 GB of holes: cheap on disk, endless to hash.
        std::ofstream sparse(root / "sparse.pdf");
    }
    // The stream is closed by the block above before the file is resized. The shift needs the wide
    // type: 20 << 30 is 21474836480, which does not fit a 32-bit int.
    fs::resize_file(root / "sparse.pdf", std::uintmax_t{20} << 30);

    // EXDEV stands for leaving the folder, EINVAL for something that is not a regular file, EFBIG
    // for a file over the maximum. A relative path such as sub/b.pdf counts from the folder, not
    // from the working directory.
    const struct {
        fs::path file;
        int error;
    } cases[] = {
        {root / "a.pdf", 0},
        {root / "sub" / "b.pdf", 0},
        {"sub/b.pdf", 0},
        {root / "rel-in.pdf", 0},
        {root / "up-and-back.pdf", EXDEV}, // even a passing step outside is refused
        {root / "abs-in.pdf", 0},
        {root / "abs-out.pdf", EXDEV},
        {root / "rel-out.pdf", EXDEV},
        {root / "dirlink" / "private.pdf", EXDEV},
        {root / ".." / "private.pdf", EXDEV},
        {dir / "private.pdf", EXDEV},
        {root / "zero.pdf", EXDEV},
        {root / "loop.pdf", ELOOP},
        {root / "pipe.pdf", EINVAL},
        {root / "sub", EINVAL},
        {root / "sparse.pdf", EFBIG},
        {root / "missing.pdf", ENOENT},
    };
    for (const auto& c : cases) EXPECT_EQ(openError(root, c.file), c.error) << c.file;
    // The same file that opened above has 15 bytes, so a maximum of 4 refuses it.
    EXPECT_EQ(openError(root, root / "a.pdf", 4), EFBIG);
}

TEST(OriginalFile, ReadsTheFileThatWasOpenedEvenAfterItsNameIsSwapped)
{
    ScratchDir dir;
    const fs::path root = dir / "Expedientes";
    fs::create_directories(root);
    writePdf(root / "a.pdf", {linesPage({"CLÁUSULA PRIMERA. OBJETO", "El arrendador cede el local."})});
    writeBytes(dir / "private.pdf", "secret");
    // This digest is taken by name, so it must come before the swap.
    const std::string expected = FileDigest::sha256Hex(root / "a.pdf");

    const OriginalFile original = OriginalFile::openBeneath(root, root / "a.pdf");
    // A rename leaves the open file as it is. From the next line on, the old name leads to the
    // private file instead.
    fs::rename(root / "a.pdf", dir / "moved.pdf");
    fs::create_symlink(dir / "private.pdf", root / "a.pdf");

    EXPECT_EQ(FileDigest::sha256Hex(original), expected);
    EXPECT_EQ(FileDigest::sha256Hex(original), expected); // reads from the start each time
    // The name now leads to a text that is no PDF, so getting one page proves that the document
    // was read from the file held open.
    const auto document = PdfDocument::open(original);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->pageCount(), 1);
    // The path is still the one asked for at opening, though the file has moved.
    EXPECT_EQ(document->path(), root / "a.pdf");
}

TEST(OriginalFile, WithoutAFolderLinksAreFollowedButOnlyToRegularFiles)
{
    ScratchDir dir;
    writeBytes(dir / "a.pdf", "%PDF-1.4");
    fs::create_symlink(dir / "a.pdf", dir / "link.pdf");
    fs::create_symlink("/dev/zero", dir / "zero.pdf");
    ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
    // zero.pdf gives EINVAL here, not EXDEV: with no folder to leave, the link is followed and the
    // device behind it is refused.
    const struct {
        fs::path file;
        int error;
    } cases[] = {{dir / "a.pdf", 0}, {dir / "link.pdf", 0}, {dir / "zero.pdf", EINVAL}, {dir / "pipe.pdf", EINVAL},
                 {dir / "none.pdf", ENOENT}};
    for (const auto& c : cases) {
        int error = 0;
        try {
            // If open throws, the size check is skipped and the handler records the code.
            // Otherwise error stays 0 and the 8 bytes of "%PDF-1.4" are counted.
            EXPECT_EQ(OriginalFile::open(c.file).size(), 8u);
        } catch (const std::system_error& e) {
            error = e.code().value();
        }
        EXPECT_EQ(error, c.error) << c.file;
    }
}
