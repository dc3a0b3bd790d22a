#include "reading/OrtSecureZero.h"

#include <openssl/crypto.h>

extern "C" __attribute__((visibility("default"))) void qs_ort_secure_zero(void* pointer, std::size_t count)
{
    if (pointer != nullptr && count != 0) {
        OPENSSL_cleanse(pointer, count);
    }
}
