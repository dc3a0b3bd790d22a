#include "index/SnapshotFile.h"

#include "index/VaultCrypto.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <system_error>

namespace quillstone {
namespace fs = std::filesystem;

namespace {

// UTC time stamp that sorts as text: 20261217T201500.123Z
std::string utcStamp()
{
    const auto now = std::chrono::system_clock::now();
    const auto seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%S", &utc);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(millis));
    return std::string(buffer).append(fraction);
}

fs::path folderOf(const fs::path& file) { return file.parent_path().empty() ? fs::path(".") : file.parent_path(); }

} // namespace

SnapshotFile::SnapshotFile(fs::path path, std::shared_ptr<FileSystem> fileSystem)
    : path_(std::move(path)), fileSystem_(fileSystem ? std::move(fileSystem) : FileSystem::standard())
{
}

bool SnapshotFile::exists() const
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path_, ec));
}

std::optional<std::vector<std::uint8_t>> SnapshotFile::open(const SymmetricKey& key) const { return open(path_, key); }

std::optional<std::vector<std::uint8_t>> SnapshotFile::open(const fs::path& file, const SymmetricKey& key) const
{
    static constexpr char kSQLiteHeader[] = "SQLite format 3"; // with its NUL: 16 bytes
    try {
        std::vector<std::uint8_t> image;
        VaultCrypto::openFileInto(file, key, [&](std::size_t n) {
            image.resize(n);
            return image.data();
        }, *fileSystem_);
        // Sealed by us yet no database (a seal of nothing): damaged all the same.
        if (image.size() < 512 || !std::equal(kSQLiteHeader, kSQLiteHeader + sizeof kSQLiteHeader, image.begin()))
            return std::nullopt;
        return image;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void SnapshotFile::write(const std::uint8_t* image, std::size_t size, const SymmetricKey& key) const
{
    VaultCrypto::sealToFileAtomically(image, size, key, path_, *fileSystem_);
}

void SnapshotFile::setAside(const SymmetricKey& key) const
{
    if (!exists()) return;
    const fs::path folder = folderOf(path_);
    const std::string prefix = path_.filename().string() + unreadableSuffix;
    const std::string name = std::string(prefix).append(utcStamp());
    std::error_code ec;
    fs::path aside = folder / name;
    for (int n = 1; fs::exists(fs::symlink_status(aside, ec)); ++n)
        aside = folder / std::string(name).append("-").append(std::to_string(n));
    fileSystem_->rename(path_, aside); // throws: the file is never overwritten unless it was moved

    std::vector<std::string> names;
    for (const std::string& entry : fileSystem_->listFolder(folder))
        if (entry.compare(0, prefix.size(), prefix) == 0) names.push_back(entry);
    std::sort(names.begin(), names.end(), std::greater<>());
    if (names.size() <= static_cast<std::size_t>(keepCount)) return;
    // Beyond the newest three, the newest that still opens with this
    // machine's key stays too: it may be the last copy of the index (set
    // aside by an older version for want of the key). Any newer one that
    // opens is among the three kept, so the search stops there.
    std::size_t keeper = names.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (open(folder / names[i], key)) {
            keeper = i;
            break;
        }
    }
    for (std::size_t i = keepCount; i < names.size(); ++i) {
        if (i == keeper) continue;
        const fs::path old = folder / names[i];
        // A folder found under the store's name is someone's: never emptied.
        if (fs::is_directory(fs::symlink_status(old, ec))) continue;
        try {
            fileSystem_->remove(old);
        } catch (const std::exception&) {
            // Pruning is tidying: a file that will not go stays.
        }
    }
}

void SnapshotFile::removeDeadTemporaries() const { AtomicFile::removeDeadTemporaries(path_, *fileSystem_); }

} // namespace quillstone
