/*
 * Computes SHA-256 as hex text for a path, an already open original or bytes in memory. The
 * overloads that do the hashing take a new context from newContext, feed it and end with finish,
 * after which it takes no more data. Files are read in chunks of 262144 bytes, so memory use does
 * not grow with their size, and a failed read throws instead of giving the digest of a part.
 */
#include "platform/FileDigest.h"

#include "platform/HexBytes.h"
#include "platform/OriginalFile.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace quillstone::FileDigest {
namespace {

constexpr std::size_t kDigestChunkSize = 262144;

// Closes the descriptor on return and on a throw, including one from newContext.
struct FdCloser {
    int fd;
    ~FdCloser() { if (fd >= 0) ::close(fd); }
};

struct MdFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::unique_ptr<EVP_MD_CTX, MdFree> newContext()
{
    std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 unavailable");
    }
    return ctx;
}

std::string finish(EVP_MD_CTX* ctx)
{
    // The buffer fits the largest digest OpenSSL has; SHA-256 fills 32 bytes of it, which become
    // 64 hex digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    return HexBytes::encode(std::vector<std::uint8_t>(digest, digest + length));
}

} // namespace

std::string sha256Hex(const std::filesystem::path& file)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot open " + file.string());
    }
    FdCloser closer{fd};
    auto ctx = newContext();
    std::vector<unsigned char> chunk(kDigestChunkSize);
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "cannot read " + file.string());
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), chunk.data(), static_cast<std::size_t>(n));
    }
    return finish(ctx.get());
}

std::string sha256Hex(const OriginalFile& original)
{
    auto ctx = newContext();
    std::vector<unsigned char> chunk(kDigestChunkSize);
    off_t offset = 0;
    for (;;) {
        // pread takes its own offset, so the digest starts at byte 0 wherever the descriptor
        // stands and leaves that position unmoved for its other users.
        const ssize_t n = ::pread(original.descriptor(), chunk.data(), chunk.size(), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "cannot read " + original.path().string());
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), chunk.data(), static_cast<std::size_t>(n));
        offset += n;
    }
    return finish(ctx.get());
}

std::string sha256Hex(std::string_view bytes)
{
    auto ctx = newContext();
    EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
    return finish(ctx.get());
}

std::string sha256Hex(const std::vector<std::uint8_t>& bytes)
{
    // The cast changes only the character type, so equal bytes give the same digest through either
    // overload.
    return sha256Hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace quillstone::FileDigest
