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
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    if (end < 0) fail("cannot read file", file, EIO);
    if (static_cast<std::uintmax_t>(end) > maximumBytes) fail("file too large", file, EFBIG);
    in.seekg(0, std::ios::beg);
    // A file that grows meanwhile is read as far as its first size.
    Buffer bytes(static_cast<std::size_t>(end), 0);
    if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        fail("cannot read file", file, EIO);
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
