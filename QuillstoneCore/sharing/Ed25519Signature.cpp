/*
 * Verifies one Ed25519 signature through OpenSSL and turns each failure, from a wrong length to a
 * library error, into false. The two deleters free the key and the context on whichever path
 * returns.
 */
#include "sharing/Ed25519Signature.h"

#include <openssl/evp.h>

#include <memory>

namespace quillstone::Ed25519Signature {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

} // namespace

bool isValid(const std::vector<std::uint8_t>& message,
             const std::vector<std::uint8_t>& signature,
             const std::vector<std::uint8_t>& publicKey)
{
    if (signature.size() != kSignatureSize || publicKey.size() != kPublicKeySize) return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
    // Ed25519 does its own hashing, so no digest is named here and the one-shot EVP_DigestVerify
    // must follow.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // An empty vector's data() may be null; OpenSSL wants a valid pointer.
    static const unsigned char kEmpty = 0;
    const unsigned char* bytes = message.empty() ? &kEmpty : message.data();
    // Failures can be 0 or negative, so the result is compared with 1.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), bytes, message.size()) == 1;
}

} // namespace quillstone::Ed25519Signature
