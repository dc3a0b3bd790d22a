#pragma once

#include <cstddef>

extern "C" {
// Overwrites `count` bytes at `pointer` with zeros in a way the compiler may
// not remove; does nothing for a null pointer or a zero count. Used on key
// material and decrypted model bytes as soon as they are no longer needed.
void qs_ort_secure_zero(void* pointer, std::size_t count);
}
