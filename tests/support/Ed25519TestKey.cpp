/*
 * Makes a throwaway Ed25519 key pair per object and hands out its raw public key and signatures.
 * The constructor either holds a key or throws, so the other methods use key_ without checking it,
 * and the destructor frees it.
 */
#include "support/Ed25519TestKey.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace quillstone::test {

Ed25519TestKey::Ed25519TestKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"))
{
    if (!key_) throw std::runtime_error("cannot make an Ed25519 key");
}

Ed25519TestKey::~Ed25519TestKey() { EVP_PKEY_free(key_); }

std::vector<std::uint8_t> Ed25519TestKey::publicKey() const
{
    std::vector<std::uint8_t> bytes(32);
    std::size_t length = bytes.size();
    if (EVP_PKEY_get_raw_public_key(key_, bytes.data(), &length) != 1 || length != 32) {
        throw std::runtime_error("cannot read the public key");
    }
    return bytes;
}

std::vector<std::uint8_t> Ed25519TestKey::sign(const std::vector<std::uint8_t>& message) const
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::vector<std::uint8_t> signature(64);
    std::size_t length = signature.size();
    // An empty vector may return a null data pointer, so an empty message is signed through this
    // byte's address with length 0.
    static const unsigned char kEmpty = 0;
    // No digest is named because Ed25519 does its own hashing.
    const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_) == 1 &&
                    EVP_DigestSign(ctx, signature.data(), &length, message.empty() ? &kEmpty : message.data(),
                                   message.size()) == 1;
    // Freed before the throw, so a failed signing does not leak the context; null is accepted
    // here.
    EVP_MD_CTX_free(ctx);
    if (!ok || length != 64) throw std::runtime_error("cannot sign");
    return signature;
}

std::vector<std::uint8_t> Ed25519TestKey::sign(const std::string& message) const
{
    return sign(std::vector<std::uint8_t>(message.begin(), message.end()));
}

} // namespace quillstone::test
