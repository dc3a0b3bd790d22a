// Sealed snapshot of the clause index at 10,000 and 100,000 realistic
// clauses: persist (serialise, seal, write atomically) and restore (read,
// open, deserialise, migrate), against a bare program doing the same
// necessary steps on the same bytes in the same run, interleaved: persist =
// sqlite3_serialize, AES-256-GCM, write, fsync; restore = read, AES-256-GCM
// open, sqlite3_deserialize. Also the memory a persist adds on top of the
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

// The bare persist: serialise, seal in one pass, write, fsync.
void barePersist(sqlite3* db, std::mutex& lock, const unsigned char* key, const fs::path& file)
{
    sqlite3_int64 size = 0;
    unsigned char* image = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        image = sqlite3_serialize(db, "main", &size, 0);
    }
    check(image != nullptr, "serialize");
    std::vector<unsigned char> sealed(static_cast<std::size_t>(size) + 34);
    std::copy_n("QSGCM1", 6, sealed.begin());
    RAND_bytes(sealed.data() + 6, 12);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int out = 0, tail = 0;
    check(EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, sealed.data() + 6) == 1 &&
              EVP_EncryptUpdate(ctx, sealed.data() + 18, &out, image, static_cast<int>(size)) == 1 &&
              EVP_EncryptFinal_ex(ctx, sealed.data() + 18 + out, &tail) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + 18 + size) == 1,
          "seal");
    EVP_CIPHER_CTX_free(ctx);
    sqlite3_free(image);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0, "open for writing");
    check(::write(fd, sealed.data(), sealed.size()) == static_cast<ssize_t>(sealed.size()), "write");
    check(::fsync(fd) == 0, "fsync");
    ::close(fd);
}

// The bare restore: read, open the seal, deserialise into a new connection.
sqlite3* bareRestore(const unsigned char* key, const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    check(fd >= 0, "open for reading");
    struct stat info{};
    ::fstat(fd, &info);
    const auto total = static_cast<std::size_t>(info.st_size);
    std::vector<unsigned char> sealed(total);
    check(::read(fd, sealed.data(), total) == static_cast<ssize_t>(total), "read");
    ::close(fd);
    const std::size_t length = total - 34;
    auto* plain = static_cast<unsigned char*>(sqlite3_malloc64(length));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int out = 0, tail = 0;
    check(EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, sealed.data() + 6) == 1 &&
              EVP_DecryptUpdate(ctx, plain, &out, sealed.data() + 18, static_cast<int>(length)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, sealed.data() + 18 + length) == 1 &&
              EVP_DecryptFinal_ex(ctx, plain + out, &tail) == 1,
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
    const int runs = 5;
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
        for (int run = 0; run < runs; ++run) {
            auto start = Clock::now();
            index.persistEncryptedSnapshot();
            persist.push_back(millisSince(start));
            start = Clock::now();
            barePersist(index.database(), index.indexLock(), key.data(), bare);
            barePersistTimes.push_back(millisSince(start));

            start = Clock::now();
            auto restored = std::make_unique<HybridTreeIndex>(store, crypto);
            restore.push_back(millisSince(start));
            if (restored->corpusStats(std::nullopt).clauseCount != nodeCount) {
                std::fprintf(stderr, "the restored index lost clauses\n");
                return 1;
            }
            restored.reset();
            start = Clock::now();
            sqlite3* db = bareRestore(key.data(), bare);
            bareRestoreTimes.push_back(millisSince(start));
            sqlite3_close(db);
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
