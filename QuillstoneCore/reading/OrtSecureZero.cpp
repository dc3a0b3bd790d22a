/*
 * Exports the platform's secureWipe under a C name with default visibility.
 */
#include "reading/OrtSecureZero.h"

#include "platform/SecureWipe.h"

extern "C" __attribute__((visibility("default"))) void qs_ort_secure_zero(void* pointer, std::size_t count)
{
    quillstone::secureWipe(pointer, count);
}
