/*
 * Derives keys with HKDF-SHA256 and seals or opens buffers and files with AES-256-GCM. A
 * device-bound call fetches the master secret, mixes it with the machine identifier and a purpose,
 * and hands the key to the static seal and open functions, which do not touch the keychain. The
 * in-memory and the streamed functions share one layout, so either can open what the other sealed.
 * Opening writes plaintext before the tag at the end has been checked, so a failure there wipes
 * the buffer and throws. Creating a missing master secret is serialised by one lock for the whole
 * process.
 */
#include "index/VaultCrypto.h"
#include "platform/AtomicFile.h"

#include "platform/HexBytes.h"
#include "platform/HomeDirectory.h"
#include "platform/Settings.h"
#include "platform/WholeFile.h"
#include "platform/SecureWipe.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>

namespace quillstone {

namespace {

constexpr std::size_t kNonceLength = 12;
constexpr std::size_t kTagLength = 16;
// The 6 is the length of magicHeader. 6 + 12 + 16 = 34, so an empty plaintext seals to 34 bytes
// and nothing shorter can be a payload.
constexpr std::size_t kOverhead = 6 + kNonceLength + kTagLength;

// Labels are kept masked so they do not stand among the program's plain
// strings; they must never change once files have been sealed.
template <std::size_t N>
struct MaskedText {
    // N counts the literal's terminating zero, which is not stored; reveal() gives back N - 1
    // characters.
    std::array<std::uint8_t, N - 1> bytes{};
    std::uint8_t mask = 0;

    std::string reveal() const
    {
        std::string out(N - 1, '\0');
        for (std::size_t i = 0; i + 1 < N; ++i) out[i] = static_cast<char>(bytes[i] ^ mask);
        return out;
    }
};

// Runs at compile time here, because its results initialise constexpr objects. The same XOR masks
// and unmasks: 'q' is 0x71, 0x71 ^ 0xA5 = 0xD4 is stored, and 0xD4 ^ 0xA5 gives 0x71 again.
template <std::size_t N>
constexpr MaskedText<N> mask(const char (&text)[N], std::uint8_t key)
{
    MaskedText<N> out;
    out.mask = key;
    for (std::size_t i = 0; i + 1 < N; ++i) out.bytes[i] = static_cast<std::uint8_t>(text[i]) ^ key;
    return out;
}

constexpr auto kSaltLabel = mask("qs.vault.device-salt.v1", 0xA5);
constexpr auto kInfoLabel = mask("qs.vault.sealing-key.v1", 0x3C);
// Takes the place of "|" plus the purpose in the HKDF info of the packaged model key.
constexpr auto kModelSuffix = mask("|packaged-ocr-models", 0x6E);

// Input key material of the packaged model key: two tables, each with its
// own one-byte mask.
constexpr std::array<std::uint8_t, 16> kModelTableA{0x1f, 0xc4, 0x7a, 0x92, 0x3e, 0x55, 0xd0, 0x0b,
                                                    0x86, 0x6c, 0xe1, 0x29, 0xb7, 0x40, 0x9d, 0x73};
constexpr std::uint8_t kModelMaskA = 0x5b;
constexpr std::array<std::uint8_t, 16> kModelTableB{0xa8, 0x31, 0xef, 0x64, 0x0c, 0xd9, 0x47, 0xba,
                                                    0x12, 0x8e, 0x7d, 0xc3, 0x56, 0xf0, 0x2b, 0x99};
constexpr std::uint8_t kModelMaskB = 0xc6;

// One lock for all VaultCrypto objects, since separate objects may work on the same keychain
// account. A function-local static is initialised once even when threads race to the first call.
std::mutex& secretCreationLock()
{
    static std::mutex lock; // one read-or-create at a time in this process
    return lock;
}

// Reads errno when it runs, so no other system call may come between the failing one and this.
[[noreturn]] void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Extracts and expands in a single derive call and fills exactly outLength bytes of `out`. Each
// failure is reported as keyUnavailable, so callers have one error to handle.
void hkdfSHA256(const std::uint8_t* ikm, std::size_t ikmLength, const std::string& salt, const std::string& info,
                std::uint8_t* out, std::size_t outLength)
{
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf) throw CryptoError(CryptoError::Kind::keyUnavailable);
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    // The context holds its own reference to the algorithm, so this one can go before the null
    // check and no path leaks it.
    EVP_KDF_free(kdf);
    if (!ctx) throw CryptoError(CryptoError::Kind::keyUnavailable);
    char digest[] = "SHA256";
    // The parameters point at the caller's buffers and copy nothing, so these must outlive the
    // derive call. The const_casts only satisfy the constructors' signatures; the inputs are read,
    // not written.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(ikm), ikmLength),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
        OSSL_PARAM_construct_end()};
    const int ok = EVP_KDF_derive(ctx, out, outLength, params);
    EVP_KDF_CTX_free(ctx);
    if (ok != 1) throw CryptoError(CryptoError::Kind::keyUnavailable);
}

// Recurses up to the nearest existing ancestor, then creates folders on the way back down: with
// only /a present, /a/b/c makes /a/b first and then /a/b/c. The empty parent of a relative path
// ends the recursion.
void createDirectoryChain(const std::filesystem::path& dir)
{
    if (dir.empty()) return;
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return;
    createDirectoryChain(dir.parent_path());
    // EEXIST is accepted because another process may create the folder between the check and
    // mkdir. It also occurs when a plain file has that name, which the check after it turns into
    // an error.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throwErrno("Cannot create folder " + dir.string());
    if (!std::filesystem::is_directory(dir, ec))
        throw std::system_error(std::make_error_code(std::errc::not_a_directory), dir.string());
}



} // namespace

VaultCrypto::VaultCrypto(std::shared_ptr<VaultKeychainStorage> keychain,
                         std::function<std::string()> hardwareUUIDProvider, bool createsMissingMasterSecret)
    : keychain_(std::move(keychain)), hardwareUUIDProvider_(std::move(hardwareUUIDProvider)),
      createsMissingMasterSecret_(createsMissingMasterSecret)
{
}

std::filesystem::path VaultCrypto::defaultSupportDirectory()
{
    const auto dir = HomeDirectory::supportDirectoryPath();
    try {
        createDirectoryChain(dir);
    } catch (const std::exception&) {
        // The path is returned all the same; writing into it will report the problem.
    }
    return dir;
}

// Overwrites the contents but keeps the size. The test keeps the possibly null data() of an empty
// vector away from secureWipe.
void VaultCrypto::wipe(Bytes& bytes)
{
    if (!bytes.empty()) secureWipe(bytes.data(), bytes.size());
}

// Looks the secret up without the lock, looks again under it, and only then draws, stores and
// reads back a new one. The returned bytes are the bare secret: the caller must wipe them, as
// deriveDeviceBoundKey does.
VaultCrypto::Bytes VaultCrypto::masterSecret() const
{
    // A stored value of another length, say 16 bytes, counts as missing and may be replaced when
    // creation is allowed.
    auto isValid = [](const KeychainLookup& r) {
        return r.status == KeychainLookupStatus::found && r.data.size() == masterSecretLength;
    };
    if (!keychain_) throw CryptoError(CryptoError::Kind::keyUnavailable);

    KeychainLookup current = keychain_->lookup(masterAccount);
    // Moving hands over the buffer itself, so no second copy of the secret is left to wipe.
    if (isValid(current)) return std::move(current.data);
    wipe(current.data);
    // Only a definite answer may lead to a new secret: creating one while the
    // Secret Service is merely unreachable would orphan every sealed file.
    if (current.status == KeychainLookupStatus::unavailable || !createsMissingMasterSecret_)
        throw CryptoError(CryptoError::Kind::keyUnavailable);

    // Without the lock two threads could each store a secret, and whatever was sealed under the
    // overwritten one could not be opened again.
    std::lock_guard<std::mutex> guard(secretCreationLock());
    current = keychain_->lookup(masterAccount); // another derivation may have created it meanwhile
    if (isValid(current)) return std::move(current.data);
    wipe(current.data);
    // The service may have become unreachable since the first lookup, so its status is judged
    // afresh before anything is created.
    if (current.status == KeychainLookupStatus::unavailable) throw CryptoError(CryptoError::Kind::keyUnavailable);

    std::array<std::uint8_t, masterSecretLength> draw{};
    // RAND_priv_bytes draws from OpenSSL's separate generator for values that must stay secret;
    // nonces, which are stored in the open, use RAND_bytes.
    if (RAND_priv_bytes(draw.data(), static_cast<int>(draw.size())) != 1) {
        secureWipe(draw.data(), draw.size());
        throw CryptoError(CryptoError::Kind::keyUnavailable);
    }
    Bytes secret(draw.begin(), draw.end());
    secureWipe(draw.data(), draw.size());

    keychain_->setData(secret, masterAccount);
    // The store reports no failure: use the secret only once it reads back.
    KeychainLookup stored = keychain_->lookup(masterAccount);
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // buffers. Its running time does not depend on where they differ.
    const bool kept = stored.status == KeychainLookupStatus::found && stored.data.size() == secret.size() &&
                      CRYPTO_memcmp(stored.data.data(), secret.data(), secret.size()) == 0;
    wipe(stored.data);
    if (!kept) {
        wipe(secret);
        throw CryptoError(CryptoError::Kind::keyUnavailable);
    }
    return secret;
}

// The same secret, machine and purpose give the same key each time, which is what lets a sealed
// file be opened later. The purpose goes into the info, so "notes" yields
// "qs.vault.sealing-key.v1|notes" and a different key from any other purpose.
SymmetricKey VaultCrypto::deriveDeviceBoundKey(const std::string& domainPurpose) const
{
    Bytes secret = masterSecret();
    // Without a provider the machine part is empty and the salt ends in "|". If the identifier
    // changes, the key changes with it and earlier files no longer open.
    const std::string machine = hardwareUUIDProvider_ ? hardwareUUIDProvider_() : std::string();
    const std::string salt = kSaltLabel.reveal() + "|" + machine;
    const std::string info = kInfoLabel.reveal() + "|" + domainPurpose;
    SymmetricKey key;
    try {
        hkdfSHA256(secret.data(), secret.size(), salt, info, key.data(), SymmetricKey::size);
    } catch (...) {
        wipe(secret);
        throw;
    }
    wipe(secret);
    return key;
}

VaultCrypto::Bytes VaultCrypto::seal(const Bytes& plaintext, const SymmetricKey& key)
{
    return seal(plaintext.data(), plaintext.size(), key);
}

// Lays everything out in one buffer. For 100 bytes of plaintext it holds 134: the magic at 0, the
// nonce at 6, the ciphertext at 18 and the tag at 118.
VaultCrypto::Bytes VaultCrypto::seal(const std::uint8_t* plaintext, std::size_t length, const SymmetricKey& key)
{
    Bytes out(kOverhead + length);
    std::memcpy(out.data(), magicHeader.data(), magicHeader.size());
    std::uint8_t* nonce = out.data() + magicHeader.size();
    // Each seal needs a fresh nonce: using one twice under the same key breaks GCM's secrecy and
    // its authentication.
    if (RAND_bytes(nonce, static_cast<int>(kNonceLength)) != 1) throw std::runtime_error("AES-GCM nonce unavailable");
    std::uint8_t* cipher = nonce + kNonceLength;

    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) throw std::runtime_error("AES-GCM context unavailable");
    int len = 0;
    // The order matters: first the cipher, then the nonce length, and last the key and nonce,
    // which are read using that length.
    bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceLength), nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce) == 1;
    // EVP takes int lengths: feed large plaintexts in pieces.
    std::size_t done = 0;
    while (ok && done < length) {
        // 1u << 30 fits in an int, so 2.5 GiB goes through as pieces of 1, 1 and 0.5 GiB.
        const std::size_t piece = std::min<std::size_t>(length - done, 1u << 30);
        ok = EVP_EncryptUpdate(ctx, cipher + done, &len, plaintext + done, static_cast<int>(piece)) == 1;
        done += static_cast<std::size_t>(len);
    }
    // The tag exists only after the final call. GCM ciphertext is as long as its plaintext and the
    // final call adds no bytes, so the tag belongs at cipher + length.
    ok = ok && EVP_EncryptFinal_ex(ctx, cipher + done, &len) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLength), cipher + length) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) throw std::runtime_error("AES-256-GCM sealing failed");
    return out;
}

std::size_t VaultCrypto::plaintextLength(const Bytes& payload)
{
    // Guards the unsigned subtraction, which would wrap to a huge length: 33 bytes throw, 34 give
    // 0.
    if (payload.size() < kOverhead) throw CryptoError(CryptoError::Kind::invalidCiphertext);
    return payload.size() - kOverhead;
}

VaultCrypto::Bytes VaultCrypto::open(const Bytes& payload, const SymmetricKey& key)
{
    Bytes plain(plaintextLength(payload));
    openInto(payload, key, plain.data());
    return plain;
}

void VaultCrypto::openInto(const Bytes& payload, const SymmetricKey& key, std::uint8_t* plain)
{
    const std::size_t cipherLength = plaintextLength(payload);
    // The tag does not cover the magic, so it is compared here, before anything is written to
    // `plain`.
    if (std::memcmp(payload.data(), magicHeader.data(), magicHeader.size()) != 0)
        throw CryptoError(CryptoError::Kind::invalidCiphertext);
    const std::uint8_t* nonce = payload.data() + magicHeader.size();
    const std::uint8_t* cipher = nonce + kNonceLength;
    std::array<std::uint8_t, kTagLength> tag{};
    // Copied out because the control call that sets the tag takes a non-const pointer, while the
    // payload is const.
    std::memcpy(tag.data(), payload.data() + payload.size() - kTagLength, kTagLength);

    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) throw CryptoError(CryptoError::Kind::authenticationFailed);
    int len = 0;
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceLength), nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce) == 1;
    std::size_t done = 0;
    // An empty plaintext skips the loop, and the tag alone decides.
    while (ok && done < cipherLength) {
        const std::size_t piece = std::min<std::size_t>(cipherLength - done, 1u << 30);
        ok = EVP_DecryptUpdate(ctx, plain + done, &len, cipher + done, static_cast<int>(piece)) == 1;
        done += static_cast<std::size_t>(len);
    }
    // The expected tag must be set before the final call, which compares it. Until that returns 1,
    // the bytes in `plain` are unverified.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLength), tag.data()) == 1 &&
         EVP_DecryptFinal_ex(ctx, plain + done, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        if (cipherLength) secureWipe(plain, cipherLength);
        throw CryptoError(CryptoError::Kind::authenticationFailed);
    }
}

namespace {

// Pieces for the streamed seal and open: large enough that the per-call cost
// vanishes, small enough to stay in the caches.
constexpr std::size_t kStreamPiece = 1u << 20;

// Frees the context on every way out, including exceptions from reads and writes. `ctx` is null
// when allocation failed, so users test it; freeing null does nothing.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

void VaultCrypto::sealToFileAtomically(const std::uint8_t* plaintext, std::size_t length, const SymmetricKey& key,
                                       const std::filesystem::path& url, FileSystem& fileSystem)
{
    // A bare name such as "a.bin" has an empty parent; made absolute, it has the working
    // directory.
    const auto target = std::filesystem::absolute(url);
    createDirectoryChain(target.parent_path());
    std::array<std::uint8_t, 6 + kNonceLength> head{};
    std::memcpy(head.data(), magicHeader.data(), magicHeader.size());
    std::uint8_t* nonce = head.data() + magicHeader.size();
    if (RAND_bytes(nonce, static_cast<int>(kNonceLength)) != 1) throw std::runtime_error("AES-GCM nonce unavailable");

    CipherContext cipher;
    if (!cipher.ctx) throw std::runtime_error("AES-GCM context unavailable");
    if (EVP_EncryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceLength), nullptr) != 1 ||
        EVP_EncryptInit_ex(cipher.ctx, nullptr, nullptr, key.data(), nonce) != 1)
        throw std::runtime_error("AES-256-GCM sealing failed");

    // The callback appends in file order: header, ciphertext pieces, tag. It can run only once,
    // since it uses up the cipher context that was set up before the write began.
    AtomicFile::write(
        target,
        [&](const AtomicFile::Append& append) {
            const auto text = [](const std::uint8_t* bytes, std::size_t n) {
                return std::string_view(reinterpret_cast<const char*>(bytes), n);
            };
            append(text(head.data(), head.size()));
            // Sized to the input: 10 bytes of plaintext need a 26-byte buffer, and anything from 1
            // MiB up shares one of 1 MiB + 16.
            std::vector<std::uint8_t> piece(std::min(length, kStreamPiece) + kTagLength);
            for (std::size_t done = 0; done < length;) {
                const std::size_t n = std::min(length - done, kStreamPiece);
                int out = 0;
                if (EVP_EncryptUpdate(cipher.ctx, piece.data(), &out, plaintext + done, static_cast<int>(n)) != 1)
                    throw std::runtime_error("AES-256-GCM sealing failed");
                append(text(piece.data(), static_cast<std::size_t>(out)));
                done += n;
            }
            // Has room for a last block plus the tag. With GCM the final call yields 0 bytes, so
            // just the 16 tag bytes are appended.
            std::array<std::uint8_t, 16 + kTagLength> tail{};
            int out = 0;
            if (EVP_EncryptFinal_ex(cipher.ctx, tail.data(), &out) != 1 ||
                EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLength),
                                    tail.data() + out) != 1)
                throw std::runtime_error("AES-256-GCM sealing failed");
            append(text(tail.data(), static_cast<std::size_t>(out) + kTagLength));
        },
        0600, fileSystem);
}

void VaultCrypto::openFileInto(const std::filesystem::path& url, const SymmetricKey& key,
                               const std::function<std::uint8_t*(std::size_t)>& allocate, FileSystem& fileSystem)
{
    // Regular files only, opened without blocking on a FIFO in the file's place.
    const auto file = fileSystem.openForReading(url);
    const auto readFully = [&](std::uint8_t* into, std::size_t n, std::uint64_t at) { file->readAt(at, into, n); };
    // Every offset follows from this size. For a 134-byte file the ciphertext is 100 bytes from
    // offset 18 and the tag is read at 118.
    const auto fileSize = static_cast<std::size_t>(file->size());
    if (fileSize < kOverhead) throw CryptoError(CryptoError::Kind::invalidCiphertext);
    std::array<std::uint8_t, 6 + kNonceLength> head{};
    readFully(head.data(), head.size(), 0);
    if (std::memcmp(head.data(), magicHeader.data(), magicHeader.size()) != 0)
        throw CryptoError(CryptoError::Kind::invalidCiphertext);
    std::array<std::uint8_t, kTagLength> tag{};
    const std::size_t cipherLength = fileSize - kOverhead;
    readFully(tag.data(), tag.size(), fileSize - kTagLength);

    // Called only once the size and magic have been accepted, so a rejected file costs the caller
    // no buffer. Null is allowed when the length is 0.
    std::uint8_t* plain = allocate(cipherLength);
    if (!plain && cipherLength) throw std::bad_alloc();
    CipherContext cipher;
    // A null context makes `ok` false, skips the loop and ends as authenticationFailed.
    bool ok = cipher.ctx && EVP_DecryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceLength), nullptr) == 1 &&
              EVP_DecryptInit_ex(cipher.ctx, nullptr, nullptr, key.data(), head.data() + magicHeader.size()) == 1;
    try {
        // Each piece is read where its plaintext belongs and decrypted in place.
        for (std::size_t done = 0; ok && done < cipherLength;) {
            const std::size_t n = std::min(cipherLength - done, kStreamPiece);
            readFully(plain + done, n, head.size() + done);
            int out = 0;
            // EVP allows input and output to be the same address. The output length must equal n,
            // because the next piece is placed by ciphertext offset.
            ok = EVP_DecryptUpdate(cipher.ctx, plain + done, &out, plain + done, static_cast<int>(n)) == 1 &&
                 static_cast<std::size_t>(out) == n;
            done += n;
        }
        int out = 0;
        // Scratch space for the final call, since `plain` has no room beyond its last byte.
        std::array<std::uint8_t, 16> rest{};
        ok = ok && EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLength), tag.data()) == 1 &&
             EVP_DecryptFinal_ex(cipher.ctx, rest.data(), &out) == 1;
    } catch (...) {
        // A read that fails midway leaves earlier pieces decrypted but unverified, so they are
        // wiped before the original exception goes on.
        if (cipherLength) secureWipe(plain, cipherLength);
        throw;
    }
    if (!ok) {
        if (cipherLength) secureWipe(plain, cipherLength);
        throw CryptoError(CryptoError::Kind::authenticationFailed);
    }
}

// Writes the bytes as given; sealing them first is the caller's task.
void VaultCrypto::writeFileAtomically(const Bytes& bytes, const std::filesystem::path& url, FileSystem& fileSystem)
{
    const auto target = std::filesystem::absolute(url);
    createDirectoryChain(target.parent_path());
    AtomicFile::write(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0600,
                      fileSystem);
}

void VaultCrypto::writeEncryptedFile(const Bytes& data, const std::filesystem::path& url,
                                     const std::string& purpose) const
{
    // Derived before the file is touched, so a keyUnavailable error leaves an existing file as it
    // was.
    const SymmetricKey key = deriveDeviceBoundKey(purpose);
    const Bytes sealed = seal(data, key);
    writeFileAtomically(sealed, url);
}

// The purpose must be the one used for sealing; another derives another key and ends in
// authenticationFailed.
VaultCrypto::Bytes VaultCrypto::readEncryptedFile(const std::filesystem::path& url, const std::string& purpose) const
{
    const Bytes payload = WholeFile::readBytes(url);
    const SymmetricKey key = deriveDeviceBoundKey(purpose);
    return open(payload, key);
}

// Gives the same layout and key as writeEncryptedFile, without the file.
VaultCrypto::Bytes VaultCrypto::sealDeviceBound(const Bytes& data, const std::string& purpose) const
{
    return seal(data, deriveDeviceBoundKey(purpose));
}

VaultCrypto::Bytes VaultCrypto::openDeviceBound(const Bytes& data, const std::string& purpose) const
{
    return open(data, deriveDeviceBoundKey(purpose));
}

// Neither the master secret nor the machine identifier goes in, so the same material gives the
// same key on every machine.
SymmetricKey VaultCrypto::derivePackagedModelKey()
{
    std::array<std::uint8_t, 32> material{};
    const auto setting = Settings::value("PACKAGED_MODEL_KEY_MATERIAL");
    std::optional<std::vector<std::uint8_t>> decoded;
    // 64 hex digits make the 32 bytes of `material`. A setting of another length, or one that does
    // not decode, falls back to the tables without an error.
    if (setting && setting->size() == 64) decoded = HexBytes::decode(*setting);
    if (decoded) {
        std::copy(decoded->begin(), decoded->end(), material.begin());
        secureWipe(decoded->data(), decoded->size());
    } else {
        // The first table fills bytes 0 to 15 and the second 16 to 31, each unmasked with its own
        // byte.
        for (std::size_t i = 0; i < 16; ++i) {
            material[i] = kModelTableA[i] ^ kModelMaskA;
            material[16 + i] = kModelTableB[i] ^ kModelMaskB;
        }
    }
    SymmetricKey key;
    try {
        hkdfSHA256(material.data(), material.size(), kSaltLabel.reveal(), kInfoLabel.reveal() + kModelSuffix.reveal(),
                   key.data(), SymmetricKey::size);
    } catch (...) {
        secureWipe(material.data(), material.size());
        throw;
    }
    secureWipe(material.data(), material.size());
    return key;
}

} // namespace quillstone
