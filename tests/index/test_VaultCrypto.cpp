/*
 * Exercises the vault's AES-256-GCM sealing from three sides: payloads in memory, keys derived
 * from a stored secret plus a machine id and a purpose, and sealed files on disk. Fixed keys drive
 * the pure format tests, while in-memory keychains supply the master secret wherever derivation is
 * under test. Failures are told apart by kind, so a malformed payload, a failed tag and a missing
 * key must each surface as their own error, and I/O trouble as std::system_error. Two tests change
 * process-wide environment variables, so they must not run in parallel with other tests in the
 * same process.
 */
#include "index/VaultCrypto.h"
#include "support/InMemoryVaultKeychain.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <thread>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

const std::string kAccount = VaultCrypto::masterAccount;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Turns a refused payload into the kind of its CryptoError, so callers can compare kinds directly.
// An exception of another type passes through and fails the calling test.
CryptoError::Kind openKind(const Bytes& payload, const SymmetricKey& key)
{
    try {
        VaultCrypto::open(payload, key);
    } catch (const CryptoError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "payload opened";
    // No caller expects this kind, so a payload that opened by mistake also fails the caller's own
    // comparison.
    return CryptoError::Kind::keyUnavailable;
}

SymmetricKey fixedKey(std::uint8_t fill)
{
    std::array<std::uint8_t, 32> raw;
    raw.fill(fill);
    return SymmetricKey(raw.data());
}

// A keychain that answers "absent" and forgets every write: a store failure
// the keychain does not report.
class ForgetfulKeychain : public VaultKeychainStorage {
public:
    KeychainLookup lookup(const std::string&) const override { return KeychainLookup::absent(); }
    // Counting the attempts lets a test distinguish "tried to store and noticed the loss" from
    // "did not try at all".
    void setData(const std::vector<std::uint8_t>&, const std::string&) override { ++writes; }
    void deleteItem(const std::string&) override {}
    int writes = 0;
};

// Keeps the permission bits only, dropping the file type that stat packs into the same field. If
// stat fails the zeroed struct yields 0, which matches none of the modes expected here.
mode_t modeOf(const fs::path& p)
{
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

} // namespace

TEST(VaultCryptoSealing, LayoutAndRejectedPayloads)
{
    const auto key = fixedKey(7);
    const Bytes empty = VaultCrypto::seal({}, key);
    // Sealing nothing exposes the fixed overhead: 6 bytes of magic plus 28 bytes of nonce and tag
    // make 34. The other size checks build on this number.
    ASSERT_EQ(empty.size(), 34u);
    EXPECT_EQ(std::string(empty.begin(), empty.begin() + 6), "QSGCM1");
    EXPECT_TRUE(VaultCrypto::open(empty, key).empty());

    const Bytes plain = bytesOf("cláusula de confidencialidad");
    const Bytes a = VaultCrypto::seal(plain, key);
    const Bytes b = VaultCrypto::seal(plain, key);
    EXPECT_EQ(a.size(), plain.size() + 34);
    EXPECT_NE(a, b); // fresh nonce each time
    EXPECT_EQ(VaultCrypto::open(a, key), plain);
    EXPECT_EQ(VaultCrypto::open(b, key), plain);

    // One byte under the minimum must be refused as malformed, before decryption has anything to
    // work on.
    EXPECT_EQ(openKind(Bytes(empty.begin(), empty.begin() + 33), key), CryptoError::Kind::invalidCiphertext);
    // Right magic and exactly 34 bytes, so the format checks pass and the refusal has to come from
    // the tag.
    Bytes random34 = bytesOf("QSGCM1");
    for (int i = 0; i < 28; ++i) random34.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    EXPECT_EQ(openKind(random34, key), CryptoError::Kind::authenticationFailed);

    // Flips one bit in each byte in turn. Bytes 0 to 5 are the magic and count as malformed; from
    // byte 6 on, nonce, body and tag are all covered by authentication, so no position may be
    // changed unnoticed.
    for (std::size_t i = 0; i < a.size(); ++i) {
        Bytes changed = a;
        changed[i] ^= 0x20;
        EXPECT_EQ(openKind(changed, key),
                  i < 6 ? CryptoError::Kind::invalidCiphertext : CryptoError::Kind::authenticationFailed)
            << "byte " << i;
    }
    EXPECT_EQ(openKind(a, fixedKey(8)), CryptoError::Kind::authenticationFailed);
    EXPECT_STREQ(CryptoError(CryptoError::Kind::authenticationFailed).what(), "AES-256-GCM authentication tag mismatch");
    EXPECT_STREQ(CryptoError(CryptoError::Kind::invalidCiphertext).what(), "Invalid AES-256-GCM sealed payload");
}

// Seals once, then varies one input of the derivation at a time. Each refusal must be a tag
// mismatch, which shows that a different key was derived rather than none.
TEST(VaultCryptoKeys, PurposeMachineAndSecretBindTheKey)
{
    auto keychain = std::make_shared<InMemoryVaultKeychain>();
    auto crypto = memoryCrypto(keychain, "MACHINE-A");
    const Bytes sealed = crypto->sealDeviceBound(bytesOf("snapshot"), "index");
    EXPECT_EQ(crypto->openDeviceBound(sealed, "index"), bytesOf("snapshot"));
    // A second instance with the same keychain and machine id must open the payload, as a
    // restarted application would need; the key cannot depend on instance state.
    EXPECT_EQ(memoryCrypto(keychain, "MACHINE-A")->openDeviceBound(sealed, "index"), bytesOf("snapshot"));

    // Returns true only for a tag mismatch. A successful open and any other CryptoError kind both
    // give false, so neither can pass as the expected refusal.
    const auto failsWith = [&](const VaultCrypto& c, const std::string& purpose) {
        try {
            c.openDeviceBound(sealed, purpose);
        } catch (const CryptoError& e) {
            return e.kind() == CryptoError::Kind::authenticationFailed;
        }
        return false;
    };
    EXPECT_TRUE(failsWith(*crypto, "models"));
    EXPECT_TRUE(failsWith(*memoryCrypto(keychain, "MACHINE-B"), "index"));
    // An empty keychain gets a secret of its own here, which is why this ends in a tag mismatch
    // and not in keyUnavailable.
    EXPECT_TRUE(failsWith(*memoryCrypto(std::make_shared<InMemoryVaultKeychain>(), "MACHINE-A"), "index"));
}

// Walks through what the keychain may hold against whether the instance may create a secret. The
// rule the table fixes: a missing or wrong-length secret is replaced only when creating is
// allowed, and an unavailable keychain is not written to, since a good secret may sit behind it.
TEST(VaultCryptoKeys, MasterSecretStatesDecideCreation)
{
    const Bytes secret32(32, 0x11);
    const Bytes short16(16, 0x22);
    // writes is the expected number of stores. For "wrong length, creating", the 16-byte value is
    // replaced once and 32 bytes remain; for "wrong length, read-only", derivation fails and the
    // 16 bytes stay.
    struct Case {
        const char* what;
        std::optional<Bytes> stored;
        bool unavailable;
        bool creates;
        bool derives;
        int writes;
    } cases[] = {
        {"valid secret, creating", secret32, false, true, true, 0},
        {"valid secret, read-only", secret32, false, false, true, 0},
        {"absent, creating", std::nullopt, false, true, true, 1},
        {"absent, read-only", std::nullopt, false, false, false, 0},
        {"wrong length, creating", short16, false, true, true, 1},
        {"wrong length, read-only", short16, false, false, false, 0},
        {"unavailable, creating", std::nullopt, true, true, false, 0},
        {"unavailable with a secret behind it", secret32, true, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, Bytes> initial;
        if (c.stored) initial[kAccount] = *c.stored;
        auto keychain = std::make_shared<InMemoryVaultKeychain>(initial);
        keychain->setUnavailable(c.unavailable);
        auto crypto = memoryCrypto(keychain, "M", c.creates);
        if (c.derives) {
            const auto key = crypto->deriveDeviceBoundKey("index");
            // The second derivation must find the secret the first one stored. Were it to create
            // another, the keys would differ and the write count below would be 2.
            EXPECT_EQ(key, crypto->deriveDeviceBoundKey("index"));
        } else {
            try {
                crypto->deriveDeviceBoundKey("index");
                ADD_FAILURE() << "derived a key";
            } catch (const CryptoError& e) {
                EXPECT_EQ(e.kind(), CryptoError::Kind::keyUnavailable);
                EXPECT_STREQ(e.what(), "Master key unavailable");
            }
        }
        EXPECT_EQ(keychain->writeCount(), c.writes);
        // Lifts the simulated outage so the stored value itself can be inspected, including in the
        // rows where derivation failed because of it.
        keychain->setUnavailable(false);
        const auto now = keychain->getData(kAccount);
        if (c.writes > 0) {
            ASSERT_TRUE(now);
            EXPECT_EQ(now->size(), 32u);
            EXPECT_NE(*now, secret32);
        } else {
            EXPECT_EQ(now, c.stored); // untouched
        }
    }
}

TEST(VaultCryptoKeys, SecretThatDoesNotReadBackIsNeverUsed)
{
    auto keychain = std::make_shared<ForgetfulKeychain>();
    VaultCrypto crypto(keychain, [] { return std::string("M"); });
    // The lookup still says "absent" after the write. Using the key anyway would seal data under a
    // secret that is gone on the next start, so derivation must throw.
    EXPECT_THROW(crypto.deriveDeviceBoundKey("index"), CryptoError);
    // One attempt, with no retry after the failed read-back.
    EXPECT_EQ(keychain->writes, 1);
}

// Six instances race to create the master secret in one shared keychain. A lock held per instance
// would not be enough: two of them could both see "absent", and the later write would orphan
// whatever the earlier key had sealed.
TEST(VaultCryptoKeys, ConcurrentFirstDerivationsShareOneSecret)
{
    auto keychain = std::make_shared<InMemoryVaultKeychain>();
    std::vector<std::shared_ptr<VaultCrypto>> instances;
    for (int i = 0; i < 6; ++i) instances.push_back(memoryCrypto(keychain, "M"));
    // Sized before the threads start, so each thread assigns its own element and the vector does
    // not reallocate under them.
    std::vector<SymmetricKey> keys(instances.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < instances.size(); ++i)
        threads.emplace_back([&, i] { keys[i] = instances[i]->deriveDeviceBoundKey("index"); });
    // Joining first makes the key writes visible here and ends the use of the locals captured by
    // reference.
    for (auto& t : threads) t.join();
    EXPECT_EQ(keychain->writeCount(), 1);
    for (const auto& k : keys) EXPECT_EQ(k, keys[0]);
}

TEST(VaultCryptoFiles, SealedFilesAreWrittenWholeWithPrivatePermissions)
{
    ScratchDir dir;
    auto crypto = memoryCrypto(std::make_shared<InMemoryVaultKeychain>());
    const fs::path file = dir / "a" / "b" / "vault.idx.enc";
    crypto->writeEncryptedFile(bytesOf("one"), file, "index");
    // Both missing parents are created by the write, and each must be private, not just the
    // innermost one.
    EXPECT_EQ(modeOf(dir / "a"), 0700u);
    EXPECT_EQ(modeOf(dir / "a" / "b"), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(crypto->readEncryptedFile(file, "index"), bytesOf("one"));

    // Loosens the existing file on purpose: the rewrite must end at 0600 again instead of
    // inheriting the mode of the file it replaces.
    fs::permissions(file, fs::perms(0644));
    crypto->writeEncryptedFile(bytesOf("two"), file, "index");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(crypto->readEncryptedFile(file, "index"), bytesOf("two"));

    // A target that cannot be replaced fails and leaves no temporary file behind.
    fs::create_directories(dir / "busy" / "vault.idx.enc" / "inside");
    // The target is a directory, so a file cannot be renamed over it.
    EXPECT_THROW(crypto->writeEncryptedFile(bytesOf("x"), dir / "busy" / "vault.idx.enc", "index"), std::system_error);
    // The directory itself is the single entry allowed to remain; a leftover temporary would make
    // this 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "busy"), fs::directory_iterator()), 1);
    // A parent that is a file.
    writeFileBytes(dir / "plain", bytesOf("x"));
    EXPECT_THROW(crypto->writeEncryptedFile(bytesOf("x"), dir / "plain" / "f", "index"), std::system_error);
    EXPECT_THROW(crypto->readEncryptedFile(dir / "missing", "index"), std::system_error);
    // A directory in place of the file is reported as an I/O error, not as a damaged payload.
    EXPECT_THROW(crypto->readEncryptedFile(dir / "busy", "index"), std::system_error);
}

TEST(VaultCryptoFiles, SupportDirectoryUnderHome)
{
    ScratchDir dir;
    const char* oldHome = std::getenv("HOME");
    // Copied into a string because the pointer from getenv may stop being valid once setenv runs.
    const std::string saved = oldHome ? oldHome : "";
    ::setenv("HOME", (dir / "home").c_str(), 1);
    const fs::path support = VaultCrypto::defaultSupportDirectory();
    EXPECT_EQ(support, dir / "home" / ".local" / "share" / "com.glimmerfen.quillstone");
    EXPECT_TRUE(fs::is_directory(support));
    EXPECT_EQ(modeOf(support), 0700u);

    writeFileBytes(dir / "file", bytesOf("x"));
    ::setenv("HOME", (dir / "file").c_str(), 1);
    // HOME is now a regular file, so the folders cannot be created. The path is still returned
    // without a throw, and the failure is left to whoever uses it.
    EXPECT_EQ(VaultCrypto::defaultSupportDirectory(), dir / "file" / ".local" / "share" / "com.glimmerfen.quillstone");
    // Restores the earlier state exactly: an unset HOME is unset again rather than left as an
    // empty string.
    if (oldHome) ::setenv("HOME", saved.c_str(), 1);
    else ::unsetenv("HOME");
}

TEST(VaultCryptoHelpers, ZeroedBufferAndPackagedModelKey)
{
    const Bytes input = bytesOf("secret");
    // The body gets a mutable buffer although the input is const, so it works on a copy, and its
    // result is handed back: 6 for "secret".
    EXPECT_EQ(VaultCrypto::withZeroedBuffer(input, [](Bytes& b) { return b.size(); }), 6u);
    // An exception from the body must reach the caller with its type intact.
    EXPECT_THROW(VaultCrypto::withZeroedBuffer(input, [](Bytes&) -> int { throw std::runtime_error("body"); }),
                 std::runtime_error);

    // Derived with the environment as found. The fallback comparison below holds only if the
    // variable starts out unset or unusable.
    const auto key = VaultCrypto::derivePackagedModelKey();
    EXPECT_EQ(key, VaultCrypto::derivePackagedModelKey());
    const Bytes sealed = VaultCrypto::seal(bytesOf("model"), key);
    ::setenv("QUILLSTONE_PACKAGED_MODEL_KEY_MATERIAL", std::string(64, 'a').c_str(), 1);
    const auto other = VaultCrypto::derivePackagedModelKey();
    ::setenv("QUILLSTONE_PACKAGED_MODEL_KEY_MATERIAL", "not hex", 1);
    const auto fallback = VaultCrypto::derivePackagedModelKey();
    ::unsetenv("QUILLSTONE_PACKAGED_MODEL_KEY_MATERIAL");
    EXPECT_FALSE(other == key);
    // Material that does not parse is ignored in favour of the built-in key, so a mistyped
    // variable does not make packaged models unreadable.
    EXPECT_EQ(fallback, key);
    EXPECT_EQ(VaultCrypto::open(sealed, VaultCrypto::derivePackagedModelKey()), bytesOf("model"));
}

// Sealing to a file and opening from one go piece by piece: the file must
// be the same one-message format `seal` makes, and every damaged file must
// be refused with nothing but a wiped buffer left.
TEST(VaultCryptoFiles, StreamedSealAndOpenKeepTheFormat)
{
    ScratchDir dir;
    const auto key = fixedKey(9);
    // The callback receives the plaintext size and returns where to write. The 0xAA fill keeps
    // bytes that were skipped from passing as zeros, and the buffer has to outlive the call.
    const auto openFile = [&](const fs::path& file, const SymmetricKey& k) {
        Bytes out;
        VaultCrypto::openFileInto(file, k, [&](std::size_t n) {
            out.assign(n, 0xAA);
            return out.data();
        });
        return out;
    };
    // Sizes around the 1 MiB pieces, and none at all.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1} << 20, (std::size_t{1} << 20) + 1,
                                   std::size_t{3} * (1 << 20) + 17}) {
        Bytes plain(size);
        // The i / 977 term keeps pieces distinct. i * 131 alone repeats every 256 bytes, so all
        // full 1 MiB pieces would be equal and a swap would go unseen; with it, byte 0 is 0 and
        // byte 1048576 is 49.
        for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i * 131 + i / 977);
        const fs::path file = dir / "sub" / ("s" + std::to_string(size) + ".enc");
        VaultCrypto::sealToFileAtomically(plain.data(), plain.size(), key, file);
        EXPECT_EQ(modeOf(file), 0600u);
        const Bytes sealed = readFileBytes(file);
        ASSERT_EQ(sealed.size(), size + 34);
        EXPECT_EQ(VaultCrypto::open(sealed, key), plain) << size;
        EXPECT_EQ(openFile(file, key), plain) << size;
        // The opposite direction: a payload sealed in one go must open through the streaming
        // reader.
        writeFileBytes(dir / "whole.enc", VaultCrypto::seal(plain, key));
        EXPECT_EQ(openFile(dir / "whole.enc", key), plain) << size;
    }

    const Bytes plain(5000, 0x42);
    const Bytes sealed = VaultCrypto::seal(plain, key);
    // Expects a refusal and checks what it left behind. The buffer is prefilled with the
    // plaintext's own byte, so only real wiping gives zeros. If the refusal comes before a buffer
    // is requested, there is nothing to check.
    const auto refusal = [&](const Bytes& bytes, const SymmetricKey& k) {
        writeFileBytes(dir / "bad.enc", bytes);
        Bytes buffer;
        try {
            VaultCrypto::openFileInto(dir / "bad.enc", k, [&](std::size_t n) {
                buffer.assign(n, 0x42);
                return buffer.data();
            });
        } catch (const CryptoError& e) {
            for (const std::uint8_t b : buffer) EXPECT_EQ(b, 0) << "buffer left unwiped";
            return e.kind();
        }
        ADD_FAILURE() << "damaged file opened";
        return CryptoError::Kind::keyUnavailable;
    };
    // One flip for each region of the 5034 bytes: 2 lies in the magic, 8 just behind it in the
    // nonce, 2000 in the body, and the last byte in the tag.
    Bytes flippedMagic = sealed, flippedNonce = sealed, flippedBody = sealed, flippedTag = sealed;
    flippedMagic[2] ^= 1;
    flippedNonce[8] ^= 1;
    flippedBody[2000] ^= 1;
    flippedTag.back() ^= 1;
    // "cut short" keeps 5033 bytes with valid magic, still above the 34-byte minimum, so only the
    // tag can reveal the missing byte.
    const struct {
        const char* name;
        Bytes bytes;
        SymmetricKey key;
        CryptoError::Kind kind;
    } cases[] = {
        {"shorter than the overhead", Bytes(sealed.begin(), sealed.begin() + 33), key,
         CryptoError::Kind::invalidCiphertext},
        {"wrong magic", flippedMagic, key, CryptoError::Kind::invalidCiphertext},
        {"changed nonce", flippedNonce, key, CryptoError::Kind::authenticationFailed},
        {"changed body", flippedBody, key, CryptoError::Kind::authenticationFailed},
        {"changed tag", flippedTag, key, CryptoError::Kind::authenticationFailed},
        {"cut short", Bytes(sealed.begin(), sealed.end() - 1), key, CryptoError::Kind::authenticationFailed},
        {"another key", sealed, fixedKey(10), CryptoError::Kind::authenticationFailed},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.bytes, c.key), c.kind) << c.name;

    EXPECT_THROW(openFile(dir / "missing.enc", key), std::system_error);
    EXPECT_THROW(openFile(dir / "sub", key), std::system_error);
    // A failed write leaves the old file and no temporary.
    fs::create_directories(dir / "busy" / "vault.idx.enc" / "inside");
    EXPECT_THROW(VaultCrypto::sealToFileAtomically(plain.data(), plain.size(), key, dir / "busy" / "vault.idx.enc"),
                 std::system_error);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "busy"), fs::directory_iterator()), 1);
}
