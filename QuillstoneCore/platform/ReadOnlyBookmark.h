#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace quillstone::ReadOnlyBookmark {

// A read-only bookmark of a file or folder: our own record of its canonical
// absolute path with its device and inode. Mounted files are only ever
// opened read-only; there is no scope to enter, so access always succeeds.

struct Resolution {
    std::filesystem::path path;
    bool isStale = false; // another item (device/inode) stands at the path now
};

// Nothing when the item does not exist or cannot be examined.
std::optional<std::vector<std::uint8_t>> create(const std::filesystem::path& path);
// Nothing for bytes that are not a bookmark or when nothing exists at the path.
std::optional<Resolution> resolve(const std::vector<std::uint8_t>& bookmark);

// Beginning and ending access: always succeed here.
bool startAccessing(const std::filesystem::path& path);
void stopAccessing(const std::filesystem::path& path);

} // namespace quillstone::ReadOnlyBookmark
