// Sealed snapshot of the clause index at 10,000 and 100,000 realistic
// clauses: persist (serialise, seal, write atomically) and restore (read,
// open, deserialise, migrate), against a bare program doing the same
// necessary steps on the same bytes in the same run, interleaved, streamed
// a piece at a time as the project streams them: persist = sqlite3_serialize,
// AES-256-GCM into a temporary file, fsync, rename, fsync of the folder;
// restore = read and AES-256-GCM open in place, sqlite3_deserialize. Also the memory a persist adds on top of the
// index, next to the snapshot's size.
#include "index/HybridTreeIndex.h"
#include "index/VaultCrypto.h"
#include "support/BenchCorpus.h"
#include "support/BenchMeasure.h"
#include "support/InMemoryVaultKeychain.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace quillstone;
using quillstone::bench::Clock;
using quillstone::bench::millisSince;
using quillstone::bench::percentile;
using quillstone::bench::statusMegabytes;
namespace fs = std::filesystem;

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "bare step failed: %s\n", what);
        std::exit(1);
    }
}

// Pieces of the streamed seal and open, as large as the project's.
constexpr std::size_t kPiece = 1u << 20;

// The bare persist: serialise, then seal a piece at a time into a temporary
// file beside the target, fsync, rename over the target, fsync the folder:
// the least a program does to replace a sealed file safely without holding
// a second copy of the image.
void barePersist(sqlite3* db, std::mutex& lock, const unsigned char* key, const fs::path& file)
{
    sqlite3_int64 size = 0;
    unsigned char* image = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        image = sqlite3_serialize(db, "main", &size, 0);
    }
    check(image != nullptr, "serialize");
    const fs::path temporary = file.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0, "open for writing");
    unsigned char head[18];
    std::copy_n("QSGCM1", 6, head);
    RAND_bytes(head + 6, 12);
    check(::write(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head), "write");
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    check(EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, head + 6) == 1, "seal");
    std::vector<unsigned char> piece(std::min<std::size_t>(static_cast<std::size_t>(size), kPiece));
    for (std::size_t done = 0; done < static_cast<std::size_t>(size);) {
        const std::size_t n = std::min(static_cast<std::size_t>(size) - done, kPiece);
        int out = 0;
        check(EVP_EncryptUpdate(ctx, piece.data(), &out, image + done, static_cast<int>(n)) == 1, "seal");
        check(::write(fd, piece.data(), static_cast<std::size_t>(out)) == out, "write");
        done += n;
    }
    unsigned char tail[32];
    int out = 0;
    check(EVP_EncryptFinal_ex(ctx, tail, &out) == 1 && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tail + out) == 1,
          "seal");
    EVP_CIPHER_CTX_free(ctx);
    sqlite3_free(image);
    check(::write(fd, tail, static_cast<std::size_t>(out) + 16) == out + 16, "write");
    check(::fsync(fd) == 0, "fsync");
    ::close(fd);
    check(::rename(temporary.c_str(), file.c_str()) == 0, "rename");
    const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    check(folder >= 0 && ::fsync(folder) == 0, "fsync folder");
    ::close(folder);
}

// The bare restore: each piece read where its plaintext belongs in the
// buffer SQLite takes over and decrypted in place, the tag checked, the
// buffer deserialised into a new connection.
sqlite3* bareRestore(const unsigned char* key, const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    check(fd >= 0, "open for reading");
    struct stat info{};
    ::fstat(fd, &info);
    const auto total = static_cast<std::size_t>(info.st_size);
    unsigned char head[18], tag[16];
    check(::pread(fd, head, sizeof head, 0) == sizeof head && ::pread(fd, tag, sizeof tag, info.st_size - 16) == 16,
          "read");
    const std::size_t length = total - 34;
    auto* plain = static_cast<unsigned char*>(sqlite3_malloc64(length));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    check(EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, head + 6) == 1, "open");
    for (std::size_t done = 0; done < length;) {
        const std::size_t n = std::min(length - done, kPiece);
        check(::pread(fd, plain + done, n, static_cast<off_t>(sizeof head + done)) == static_cast<ssize_t>(n), "read");
        int out = 0;
        check(EVP_DecryptUpdate(ctx, plain + done, &out, plain + done, static_cast<int>(n)) == 1, "open");
        done += n;
    }
    ::close(fd);
    int tail = 0;
    unsigned char rest[16];
    check(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1 && EVP_DecryptFinal_ex(ctx, rest, &tail) == 1,
          "open");
    EVP_CIPHER_CTX_free(ctx);
    sqlite3* db = nullptr;
    sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    check(sqlite3_deserialize(db, "main", plain, static_cast<sqlite3_int64>(length),
                              static_cast<sqlite3_int64>(length),
                              SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) == SQLITE_OK,
          "deserialize");
    return db;
}

} // namespace

int main()
{
    const fs::path dir = fs::temp_directory_path() / ("qs-bench-store-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto keychain = std::make_shared<InMemoryVaultKeychain>();
    auto crypto = std::make_shared<VaultCrypto>(keychain, [] { return std::string("BENCH-MACHINE"); });
    const int runs = 6;
    double ratio = 0;

    for (int nodeCount : {10000, 100000}) {
        const std::string n = std::to_string(nodeCount);
        const fs::path store = dir / ("vault-" + n + ".idx.enc");
        const fs::path bare = dir / ("bare-" + n + ".idx.enc");
        HybridTreeIndex index(store, crypto);
        for (int v = 0; v * 10000 < nodeCount; ++v)
            bench::fillRealisticVault(index, "v_store_" + std::to_string(v), 10000, 20261219u + v);
        const SymmetricKey key = crypto->deriveDeviceBoundKey("index");

        // Memory a persist adds: the peak is reset to the resident size first.
        std::ofstream("/proc/self/clear_refs") << "5";
        const double resident = statusMegabytes("VmRSS:");
        index.persistEncryptedSnapshot();
        const double persistExtra = statusMegabytes("VmHWM:") - resident;

        std::vector<double> persist, restore, barePersistTimes, bareRestoreTimes;
        // Each side goes first in every other run: neither always finds the
        // disk busy with the other's writes.
        for (int run = 0; run < runs; ++run) {
            const auto ours = [&] {
                auto start = Clock::now();
                index.persistEncryptedSnapshot();
                persist.push_back(millisSince(start));
                start = Clock::now();
                auto restored = std::make_unique<HybridTreeIndex>(store, crypto);
                restore.push_back(millisSince(start));
                return restored->corpusStats(std::nullopt).clauseCount == nodeCount;
            };
            const auto bareSteps = [&] {
                auto start = Clock::now();
                barePersist(index.database(), index.indexLock(), key.data(), bare);
                barePersistTimes.push_back(millisSince(start));
                start = Clock::now();
                sqlite3* db = bareRestore(key.data(), bare);
                bareRestoreTimes.push_back(millisSince(start));
                sqlite3_close(db);
            };
            if (run % 2 == 1)
                bareSteps();
            if (!ours()) {
                std::fprintf(stderr, "the restored index lost clauses\n");
                return 1;
            }
            if (run % 2 == 0)
                bareSteps();
        }

        const double p = percentile(persist, 0.5), r = percentile(restore, 0.5);
        const double bp = percentile(barePersistTimes, 0.5), br = percentile(bareRestoreTimes, 0.5);
        const double snapshot = static_cast<double>(fs::file_size(store)) / (1024 * 1024);
        std::printf("nodes_%s_snapshot_size: %.1f MB\n", n.c_str(), snapshot);
        std::printf("nodes_%s_persist: %.2f ms\n", n.c_str(), p);
        std::printf("nodes_%s_restore: %.2f ms\n", n.c_str(), r);
        std::printf("nodes_%s_persist_extra_memory: %.1f MB\n", n.c_str(), persistExtra);
        std::printf("nodes_%s_bare_persist: %.2f ms\n", n.c_str(), bp);
        std::printf("nodes_%s_bare_restore: %.2f ms\n", n.c_str(), br);
        ratio = (p + r) / (bp + br);
        std::printf("nodes_%s_ratio: %.2f x\n", n.c_str(), ratio);
        std::fflush(stdout);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::printf("ratio: %.2f\n", ratio);
    return 0;
}
