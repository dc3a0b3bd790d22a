#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace quillstone::test {

// A fresh Ed25519 key pair made with OpenSSL, for signing test manifests and
// test application trees.
class Ed25519TestKey {
public:
    Ed25519TestKey();
    ~Ed25519TestKey();
    Ed25519TestKey(const Ed25519TestKey&) = delete;
    Ed25519TestKey& operator=(const Ed25519TestKey&) = delete;

    std::vector<std::uint8_t> publicKey() const;
    std::vector<std::uint8_t> sign(const std::vector<std::uint8_t>& message) const;
    std::vector<std::uint8_t> sign(const std::string& message) const;

private:
    EVP_PKEY* key_;
};

} // namespace quillstone::test
