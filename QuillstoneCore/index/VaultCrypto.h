#pragma once

#include "index/CryptoError.h"
#include "index/SymmetricKey.h"
#include "platform/FileSystem.h"
#include "platform/VaultKeychainStorage.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillstone {

// Device-bound sealing: AES-256-GCM under keys derived with HKDF-SHA256 from
// one 32-byte master secret in the Secret Service, the machine identifier and a
// purpose word. Sealed layout: "QSGCM1" | 12-byte nonce | ciphertext | 16-byte tag.
// No mutable state: any thread may call it.
class VaultCrypto {
public:
    using Bytes = std::vector<std::uint8_t>;

    static constexpr std::array<std::uint8_t, 6> magicHeader{'Q', 'S', 'G', 'C', 'M', '1'};
    static constexpr const char* masterAccount = "qs.master.secret.v1";
    static constexpr std::size_t masterSecretLength = 32;

    // `createsMissingMasterSecret`: whether a derivation may create and store a
    // secret when the Secret Service definitely holds none (or one of another
    // length). The desktop application passes true, the MCP server false.
    VaultCrypto(std::shared_ptr<VaultKeychainStorage> keychain, std::function<std::string()> hardwareUUIDProvider,
                bool createsMissingMasterSecret = true);

    const std::shared_ptr<VaultKeychainStorage>& keychain() const { return keychain_; }
    bool createsMissingMasterSecret() const { return createsMissingMasterSecret_; }

    // <home>/.local/share/com.glimmerfen.quillstone, created 0700 when missing
    // (a failure to create it is ignored).
    static std::filesystem::path defaultSupportDirectory();

    // Throws CryptoError(keyUnavailable) when no valid secret can be had: the
    // Secret Service is unavailable, creation is not allowed, random bytes
    // fail, or a new secret does not read back from it.
    SymmetricKey deriveDeviceBoundKey(const std::string& domainPurpose) const;

    static Bytes seal(const Bytes& plaintext, const SymmetricKey& key);
    static Bytes seal(const std::uint8_t* plaintext, std::size_t length, const SymmetricKey& key);
    // Throws invalidCiphertext (short or wrong magic) or authenticationFailed.
    static Bytes open(const Bytes& payload, const SymmetricKey& key);
    // Plaintext length of a payload; throws invalidCiphertext when too short.
    static std::size_t plaintextLength(const Bytes& payload);
    // `open` into a caller's buffer of plaintextLength(payload) bytes; the
    // buffer is wiped when authentication fails.
    static void openInto(const Bytes& payload, const SymmetricKey& key, std::uint8_t* out);

    // `seal` straight into a file, written atomically as writeFileAtomically
    // does: the sealed bytes are encrypted and written a piece at a time,
    // never held whole in memory. Throws std::system_error or runtime_error.
    static void sealToFileAtomically(const std::uint8_t* plaintext, std::size_t length, const SymmetricKey& key,
                                     const std::filesystem::path& url,
                                     FileSystem& fileSystem = *FileSystem::standard());
    // `openInto` from a sealed file read a piece at a time: the plaintext
    // goes into the buffer `allocate(plaintext length)` returns (the caller
    // owns it, also on failure), decrypted in place as the ciphertext is
    // read; the buffer is wiped when authentication fails. Throws
    // std::system_error for a file that cannot be read, invalidCiphertext
    // for one too short or without the magic, authenticationFailed.
    static void openFileInto(const std::filesystem::path& url, const SymmetricKey& key,
                             const std::function<std::uint8_t*(std::size_t)>& allocate,
                             FileSystem& fileSystem = *FileSystem::standard());

    // Derive, seal, create the parent folder (0700), write atomically, 0600.
    void writeEncryptedFile(const Bytes& data, const std::filesystem::path& url, const std::string& purpose) const;
    Bytes readEncryptedFile(const std::filesystem::path& url, const std::string& purpose) const;
    Bytes sealDeviceBound(const Bytes& data, const std::string& purpose) const;
    Bytes openDeviceBound(const Bytes& data, const std::string& purpose) const;

    // Writes `bytes` to `url` whole and atomically (temporary file, fsync,
    // rename), creating the parent folder with 0700 and leaving the file 0600.
    // Throws std::system_error; a failed write leaves the previous file whole.
    static void writeFileAtomically(const Bytes& bytes, const std::filesystem::path& url,
                                    FileSystem& fileSystem = *FileSystem::standard());

    // Runs `body` on a private copy of `bytes` and wipes the copy afterwards,
    // whether `body` returned or threw.
    template <typename Body>
    static auto withZeroedBuffer(const Bytes& bytes, Body&& body) -> decltype(body(std::declval<Bytes&>()))
    {
        Bytes copy(bytes);
        struct Wipe {
            Bytes& b;
            ~Wipe() { wipe(b); }
        } wipeOnExit{copy};
        return body(copy);
    }

    // Key of the packaged (sealed) OCR model files; not device-bound.
    static SymmetricKey derivePackagedModelKey();

private:
    static void wipe(Bytes& bytes);
    Bytes masterSecret() const;

    std::shared_ptr<VaultKeychainStorage> keychain_;
    std::function<std::string()> hardwareUUIDProvider_;
    bool createsMissingMasterSecret_;
};

} // namespace quillstone
