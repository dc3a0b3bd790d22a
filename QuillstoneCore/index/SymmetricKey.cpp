/*
 * Copies, compares and wipes the 32 bytes of a key; each object holds its own copy, which its own
 * destructor clears.
 */
#include "index/SymmetricKey.h"

#include "platform/SecureWipe.h"

#include <openssl/crypto.h>

#include <cstring>

namespace quillstone {

SymmetricKey::SymmetricKey() = default;

SymmetricKey::SymmetricKey(const std::uint8_t* bytes) { std::memcpy(bytes_.data(), bytes, size); }

SymmetricKey::SymmetricKey(const SymmetricKey& other) : bytes_(other.bytes_) {}

SymmetricKey& SymmetricKey::operator=(const SymmetricKey& other)
{
    bytes_ = other.bytes_;
    return *this;
}

SymmetricKey::~SymmetricKey() { secureWipe(bytes_.data(), bytes_.size()); }

bool SymmetricKey::operator==(const SymmetricKey& other) const
{
    // Takes equally long wherever the bytes differ, so timing does not tell how much matched.
    return CRYPTO_memcmp(bytes_.data(), other.bytes_.data(), size) == 0;
}

} // namespace quillstone
