#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillstone {

// A 256-bit AES key. The bytes are wiped when the key goes away.
class SymmetricKey {
public:
    static constexpr std::size_t size = 32;

    SymmetricKey();
    explicit SymmetricKey(const std::uint8_t* bytes); // copies `size` bytes
    SymmetricKey(const SymmetricKey& other);
    SymmetricKey& operator=(const SymmetricKey& other);
    ~SymmetricKey();

    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t* data() { return bytes_.data(); }

    bool operator==(const SymmetricKey& other) const;

private:
    std::array<std::uint8_t, size> bytes_{};
};

} // namespace quillstone
