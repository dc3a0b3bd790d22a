#pragma once

#include <cstdint>
#include <vector>

namespace quillstone {

// Ed25519 check shared by update manifests and staged application trees, so
// both apply the same key rules.
namespace Ed25519Signature {

inline constexpr std::size_t kSignatureSize = 64;
inline constexpr std::size_t kPublicKeySize = 32;

// True only for a 64-byte signature that a raw 32-byte public key accepts
// over exactly these bytes. Wrong sizes and unreadable keys are false.
bool isValid(const std::vector<std::uint8_t>& message,
             const std::vector<std::uint8_t>& signature,
             const std::vector<std::uint8_t>& publicKey);

} // namespace Ed25519Signature
} // namespace quillstone
