/*
 * Checks a file hash computed by streaming against OpenSSL's one-call SHA256 over the same bytes
 * in memory. Each size is written to a scratch directory, hashed both ways and compared as
 * lower-case hex; a second test covers paths that cannot be read, which must raise an error.
 */
#include "sharing/AutoUpdateVerifier.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <openssl/sha.h>
#include <unistd.h>

using namespace quillstone;
namespace fs = std::filesystem;

namespace {

std::string referenceDigest(const std::string& bytes)
{
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
    char hex[65];
    for (int i = 0; i < 32; ++i) snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return std::string(hex, 64);
}

} // namespace

TEST(StreamingSHA256, MatchesOneShotDigestAcrossChunkBoundaries)
{
    const fs::path dir = fs::temp_directory_path() / ("qs-sha-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The sizes sit around 262144 bytes: empty, one byte, one below, exact, one above, and 3 *
    // 262144 + 7 = 786439, which ends in a short tail.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{262143}, std::size_t{262144},
                             std::size_t{262145}, std::size_t{3 * 262144 + 7}}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
        std::string name = "f";
        name += std::to_string(size);
        const fs::path file = dir / name;
        // The temporary stream closes at the end of this statement, so the data is in the file
        // before it is hashed.
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        const std::string digest = AutoUpdateVerifier::streamingSHA256(file);
        EXPECT_EQ(digest, referenceDigest(bytes)) << size;
        EXPECT_EQ(digest.size(), 64u);
    }
    fs::remove_all(dir);
}

TEST(StreamingSHA256, MissingFileAndDirectoryThrow)
{
    EXPECT_THROW(AutoUpdateVerifier::streamingSHA256("/nonexistent/quillstone/file.pdf"), std::system_error);
    // A directory opens but cannot be read: that must fail, not hash nothing.
    EXPECT_THROW(AutoUpdateVerifier::streamingSHA256(fs::temp_directory_path()), std::system_error);
}
