#pragma once

#include <filesystem>
#include <string>

namespace quillstone {

// Update verification: manifest signature, allowed hosts, versions, disk
// image digest. Also home of the file digest that indexing and certificates
// use.
namespace AutoUpdateVerifier {

// SHA-256 of a whole file as 64 lower-case hexadecimal digits, read in
// 256 KiB chunks so memory stays constant. Throws std::system_error when the
// file cannot be opened, and also when a read fails part-way: a digest of a
// truncated read must never pass for the file's digest.
std::string streamingSHA256(const std::filesystem::path& fileURL);

} // namespace AutoUpdateVerifier
} // namespace quillstone
