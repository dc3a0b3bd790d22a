#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillstone {
class OriginalFile;
}

namespace quillstone::FileDigest {

// SHA-256 of a whole file as 64 lower-case hexadecimal digits, read in
// 256 KiB chunks so memory stays constant. Throws std::system_error when the
// file cannot be opened, and also when a read fails part-way: a digest of a
// truncated read must never pass for the file's digest.
std::string sha256Hex(const std::filesystem::path& file);

// The same for an original already opened: reads its descriptor from the
// start, never by name again.
std::string sha256Hex(const OriginalFile& original);

// SHA-256 of bytes in memory, in the same form.
std::string sha256Hex(std::string_view bytes);
std::string sha256Hex(const std::vector<std::uint8_t>& bytes);

} // namespace quillstone::FileDigest
