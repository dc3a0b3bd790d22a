#pragma once

#include <cstddef>

namespace quillstone {

// Overwrites `count` bytes at `pointer` with zeros in a way the compiler may
// not remove; does nothing for a null pointer or a zero count. Used on key
// material and decrypted bytes as soon as they are no longer needed.
void secureWipe(void* pointer, std::size_t count);

} // namespace quillstone
