/*
 * Reads a regular file whole into a byte vector or a string through one shared template. The kind
 * of file is checked first, then the size it announces, and the bytes are counted again as they
 * arrive. Failures found on the way leave as a filesystem_error carrying the path.
 */
#include "platform/WholeFile.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace quillstone::WholeFile {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const char* what, const fs::path& file, int error)
{
    throw fs::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

template <typename Buffer>
Buffer read(const fs::path& file, std::uintmax_t maximumBytes)
{
    std::error_code ec;
    const auto status = fs::status(file, ec);
    if (ec) throw fs::filesystem_error("cannot open file", file, ec);
    if (!fs::is_regular_file(status)) fail("not a regular file", file, EISDIR);
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("cannot open file", file, errno ? errno : EIO);
    // The kernel's own files (/proc, /sys) give no true size: read to the end
    // rather than trust it, and bound what is read instead.
    const std::uintmax_t announced = fs::file_size(file, ec);
    // A failed size query is no error here: this check and the reserve are skipped, and the loop
    // alone keeps the limit.
    if (!ec && announced > maximumBytes) fail("file too large", file, EFBIG);
    Buffer bytes;
    if (!ec) bytes.reserve(static_cast<std::size_t>(announced));
    char chunk[65536];
    // The last read usually comes up short and ends the loop, but its bytes are still appended:
    // 70000 bytes arrive as 65536 and then 4464.
    while (in) {
        in.read(chunk, sizeof chunk);
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        if (bytes.size() + got > maximumBytes) fail("file too large", file, EFBIG);
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // Reaching the end sets failbit too, so only bad() tells a real read error.
    if (in.bad()) fail("cannot read file", file, EIO);
    return bytes;
}

} // namespace

std::vector<std::uint8_t> readBytes(const fs::path& file, std::uintmax_t maximumBytes)
{
    return read<std::vector<std::uint8_t>>(file, maximumBytes);
}

std::string readText(const fs::path& file, std::uintmax_t maximumBytes)
{
    return read<std::string>(file, maximumBytes);
}

} // namespace quillstone::WholeFile
