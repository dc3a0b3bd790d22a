/*
 * Leaves the wiping to OPENSSL_cleanse, because a plain memset before a free may be optimised
 * away.
 */
#include "platform/SecureWipe.h"

#include <openssl/crypto.h>

namespace quillstone {

void secureWipe(void* pointer, std::size_t count)
{
    if (pointer != nullptr && count != 0) {
        OPENSSL_cleanse(pointer, count);
    }
}

} // namespace quillstone
