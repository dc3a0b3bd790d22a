/*
 * Turns a staged folder tree into one repeatable block of bytes for signing or checking, and reads
 * the JSON that holds the signature. signedContent walks the tree, has describe make a line for
 * each entry, sorts the lines by path and puts the identity in front. An entry that cannot be
 * described makes the whole result absent, so a partial listing is never returned. No signature is
 * verified here.
 */
#include "platform/BundleSignature.h"

#include "platform/FileDigest.h"
#include "platform/JsonText.h"
#include "platform/WholeFile.h"

#include <algorithm>
#include <charconv>
#include <sys/stat.h>

namespace quillstone::BundleSignature {
namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string path;
    std::string line;
};

// describe passes the whole st_mode, type bits included, so a regular file with mode 0644 gives
// "100644" and a folder with 0755 gives "40755".
std::string octal(unsigned value)
{
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, 8);
    return std::string(buffer, result.ptr);
}

// One line for one entry; absent for anything that cannot be described.
std::optional<std::string> describe(const fs::path& full, const std::string& relative)
{
    struct stat info {};
    // lstat describes a symbolic link itself; below, the text of its target is hashed, not the
    // file it points to.
    if (::lstat(full.c_str(), &info) != 0) return std::nullopt;
    std::string digest;
    if (S_ISDIR(info.st_mode)) {
        digest = "-";
    } else if (S_ISREG(info.st_mode)) {
        try {
            digest = FileDigest::sha256Hex(full);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    } else if (S_ISLNK(info.st_mode)) {
        std::error_code error;
        const fs::path target = fs::read_symlink(full, error);
        if (error) return std::nullopt;
        digest = FileDigest::sha256Hex(std::string_view(target.native()));
    } else {
        return std::nullopt;
    }
    return octal(static_cast<unsigned>(info.st_mode)) + " " + digest + " " + relative + "\n";
}

} // namespace

std::optional<nlohmann::json> signingInformation(const fs::path& bundle)
{
    std::string text;
    try {
        text = WholeFile::readText(bundle / kSignatureFileName);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (JsonText::nestsDeeperThan(text)) return std::nullopt;
    // Broken input comes back as a discarded value instead of an exception. What parses may be any
    // JSON type, so callers must check for an object.
    nlohmann::json info = nlohmann::json::parse(text, nullptr, false);
    if (info.is_discarded()) return std::nullopt;
    return info;
}

std::optional<std::vector<std::uint8_t>> signedContent(const fs::path& bundlePath, std::string_view identifier,
                                                       std::string_view teamIdentifier)
{
    fs::path bundle = bundlePath.lexically_normal();
    // Drops a trailing slash: "/a/app/" becomes "/a/app". The root "/" has no relative part and
    // stays as it is.
    if (!bundle.has_filename() && bundle.has_relative_path()) bundle = bundle.parent_path();
    if (identifier.find('\n') != std::string_view::npos || teamIdentifier.find('\n') != std::string_view::npos) {
        return std::nullopt;
    }
    std::error_code error;
    if (!fs::is_directory(bundle, error)) return std::nullopt;
    std::vector<Entry> entries;
    fs::recursive_directory_iterator it(bundle, fs::directory_options::none, error);
    if (error) return std::nullopt;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) return std::nullopt;
        const fs::path full = it->path();
        const std::string relative = full.lexically_relative(bundle).generic_string();
        // Matches at the top level only; a file of the same name in a subfolder is listed like the
        // others.
        if (relative == kSignatureFileName) continue;
        if (relative.find('\n') != std::string::npos) return std::nullopt;
        auto line = describe(full, relative);
        if (!line) return std::nullopt;
        entries.push_back({relative, std::move(*line)});
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops without
    // reaching its own check.
    if (error) return std::nullopt;
    // Directory order is unspecified, and the bytes must come out the same on each run. The
    // comparison is bytewise, so "bin-x" sorts before "bin/app".
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });

    std::string content = "quillstone-bundle-signature 1\n";
    content.append("identifier ").append(identifier).append("\n");
    content.append("team ").append(teamIdentifier).append("\n");
    for (const Entry& entry : entries) content += entry.line;
    return std::vector<std::uint8_t>(content.begin(), content.end());
}

} // namespace quillstone::BundleSignature
