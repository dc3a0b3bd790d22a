#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace quillstone::WholeFile {

// The whole content of a regular file. Throws std::filesystem::filesystem_error
// naming the file when it is missing, not a regular file (EISDIR), larger than
// `maximumBytes` (EFBIG), or cannot be opened or read.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& file,
                                    std::uintmax_t maximumBytes = std::numeric_limits<std::uintmax_t>::max());

// The same, as text (bytes unchanged).
std::string readText(const std::filesystem::path& file,
                     std::uintmax_t maximumBytes = std::numeric_limits<std::uintmax_t>::max());

} // namespace quillstone::WholeFile
