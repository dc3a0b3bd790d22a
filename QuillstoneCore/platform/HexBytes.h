#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillstone {

// Hexadecimal text of raw bytes: how update keys and signatures are written
// in settings and signature files.
namespace HexBytes {

// 0..15 for a hexadecimal digit of either case, -1 for any other character.
int digitValue(char c);

// Lower-case digits, two per byte.
std::string encode(const std::vector<std::uint8_t>& bytes);

// Digits of either case, an even number of them and nothing else; absent
// otherwise.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

} // namespace HexBytes
} // namespace quillstone
