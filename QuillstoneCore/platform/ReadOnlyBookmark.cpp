/*
 * Turns a path into a self-contained byte record and back. create resolves the path to its
 * canonical form and writes a magic line followed by a JSON object with device, inode and path;
 * resolve checks these in turn and then examines what stands at the path now. The path decides
 * where to look, while device and inode only decide whether the result is stale. Failures that
 * either side checks for come back as an empty optional.
 */
#include "platform/ReadOnlyBookmark.h"

#include "platform/HexBytes.h"
#include "platform/JsonFields.h"
#include "platform/Utf8.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <string>
#include <utility>

namespace quillstone::ReadOnlyBookmark {

namespace {

// Twelve bytes including the newline; the JSON starts right after it.
constexpr const char* kMagic = "QSBOOKMARK1\n";

} // namespace

std::optional<std::vector<std::uint8_t>> create(const std::filesystem::path& path)
{
    std::error_code ec;
    // canonical follows symbolic links and needs the item to exist, so the record names the real
    // item and not a link to it.
    const auto canonical = std::filesystem::canonical(path, ec);
    if (ec) return std::nullopt;
    struct stat st {};
    if (::stat(canonical.c_str(), &st) != 0) return std::nullopt;
    nlohmann::json record{{"dev", static_cast<std::uint64_t>(st.st_dev)},
                          {"ino", static_cast<std::uint64_t>(st.st_ino)}};
    // A path that is not UTF-8 travels as its exact bytes in hexadecimal, so
    // the bookmark still names that folder.
    const std::string raw = canonical.string();
    // JSON strings must be valid UTF-8, and dump() throws on other bytes. Exactly one of the two
    // keys is written.
    if (Utf8::isValid(raw)) record["path"] = raw;
    else record["pathHex"] = HexBytes::encode(std::vector<std::uint8_t>(raw.begin(), raw.end()));
    std::string text = std::string(kMagic) + record.dump();
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::optional<Resolution> resolve(const std::vector<std::uint8_t>& bookmark)
{
    const std::string text(bookmark.begin(), bookmark.end());
    const std::string magic(kMagic);
    // Input shorter than the magic compares unequal here, so the substr below cannot start past
    // the end.
    if (text.compare(0, magic.size(), magic) != 0) return std::nullopt;
    // With exceptions turned off, malformed JSON gives a discarded value, which is_object()
    // rejects just like an array or a number.
    const auto record = nlohmann::json::parse(text.substr(magic.size()), nullptr, false);
    if (!record.is_object()) return std::nullopt;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::string pathText;
    try {
        dev = JsonFields::unsignedInteger(record, "dev");
        ino = JsonFields::unsignedInteger(record, "ino");
        // When both keys are present, "path" wins and "pathHex" is not looked at.
        if (auto path = JsonFields::optionalText(record, "path")) {
            pathText = std::move(*path);
        } else if (auto pathHex = JsonFields::optionalText(record, "pathHex")) {
            const auto bytes = HexBytes::decode(*pathHex);
            if (!bytes) return std::nullopt;
            pathText.assign(bytes->begin(), bytes->end());
        } else {
            return std::nullopt;
        }
    } catch (const JsonDecodingError&) {
        return std::nullopt;
    }
    const std::filesystem::path resolved = pathText;
    // A relative path would depend on the working directory; an empty one is refused here as well.
    if (!resolved.is_absolute()) return std::nullopt;
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0) return std::nullopt;
    // A file saved by replacement keeps its path but gets a new inode: recorded as device 5, inode
    // 10 and found as 5, 11, it still resolves, marked stale. An item moved elsewhere is not
    // searched for.
    const bool same = static_cast<std::uint64_t>(st.st_dev) == dev && static_cast<std::uint64_t>(st.st_ino) == ino;
    return Resolution{resolved, !same};
}

bool startAccessing(const std::filesystem::path&) { return true; }

void stopAccessing(const std::filesystem::path&) {}

} // namespace quillstone::ReadOnlyBookmark
