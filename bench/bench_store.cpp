// Sealed snapshot of the clause index: time to persist (serialise, seal,
// write atomically) and to restore (read, open, deserialise, migrate) for
// 10,000 and 100,000 clause nodes, against a bare sqlite3_serialize plus one
// AES-256-GCM pass over the same bytes.
#include "index/HybridTreeIndex.h"
#include "index/InMemoryVaultKeychain.h"
#include "index/VaultCrypto.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace quillstone;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double millisSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <typename F>
double medianMillis(int runs, F&& body)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        body();
        times.push_back(millisSince(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void fill(HybridTreeIndex& index, int nodeCount)
{
    const int documents = 100;
    const int perDocument = nodeCount / documents;
    VaultMount mount{"v_bench", "Bench", "/tmp", std::nullopt, documents, documents * 10, "FTS5 TOC", true,
                     std::chrono::system_clock::now()};
    std::vector<VaultDocument> docs;
    std::vector<TOCNode> nodes;
    nodes.reserve(static_cast<std::size_t>(nodeCount));
    for (int d = 0; d < documents; ++d) {
        const std::string docId = "doc_" + std::to_string(1000000 + d) + "_Contrato.pdf";
        docs.emplace_back(docId, "v_bench", "Contrato_" + std::to_string(d) + ".pdf", "/tmp/Contrato.pdf",
                          std::string(64, 'e'), 10, false, true, "FTS5 TOC", "EXP-EEEEEE · READ-ONLY", 100);
        for (int n = 0; n < perDocument; ++n) {
            const std::string title = "Cláusula " + std::to_string(n + 1) + " Obligaciones de pago";
            nodes.emplace_back(docId + "_p" + std::to_string(1 + n / 10) + "_n" + std::to_string(1 + n % 10), docId,
                               std::nullopt, title, 2, 1 + n / 10, "Contrato > " + title, "Contrato", title,
                               NormalizedBBox(72, 100 + (n % 10) * 60, 468, 48, 612, 792),
                               std::vector<NormalizedBBox>{NormalizedBBox(72, 100, 468, 12, 612, 792),
                                                           NormalizedBBox(72, 114, 400, 12, 612, 792)},
                               "Texto anterior de la cláusula.",
                               "El arrendatario pagará la renta mensual número " + std::to_string(n) +
                                   " dentro de los primeros cinco días hábiles de cada mes, mediante transferencia "
                                   "bancaria a la cuenta que el arrendador designe por escrito.",
                               "Texto posterior.", 40);
        }
    }
    index.upsertSyntheticVault(mount, docs, nodes);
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
        const fs::path store = dir / ("vault-" + std::to_string(nodeCount) + ".idx.enc");
        HybridTreeIndex index(store, crypto);
        fill(index, nodeCount);

        const double persist = medianMillis(runs, [&] { index.persistEncryptedSnapshot(); });
        std::unique_ptr<HybridTreeIndex> restored;
        const double restore = medianMillis(runs, [&] {
            restored.reset();
            restored = std::make_unique<HybridTreeIndex>(store, crypto);
        });
        const auto clauses = static_cast<std::size_t>(restored->corpusStats(std::nullopt).clauseCount);
        restored.reset();
        if (clauses != static_cast<std::size_t>(nodeCount)) {
            std::fprintf(stderr, "restored %zu clauses of %d\n", clauses, nodeCount);
            return 1;
        }

        const SymmetricKey key = crypto->deriveDeviceBoundKey("index");
        std::size_t bytes = 0;
        const double reference = medianMillis(runs, [&] {
            std::lock_guard<std::mutex> guard(index.indexLock());
            sqlite3_int64 size = 0;
            unsigned char* image = sqlite3_serialize(index.database(), "main", &size, 0);
            std::vector<std::uint8_t> plain(image, image + size);
            sqlite3_free(image);
            bytes = plain.size();
            const auto sealed = VaultCrypto::seal(plain, key);
            if (sealed.size() != plain.size() + 34) std::abort();
        });

        const std::string n = std::to_string(nodeCount);
        std::printf("nodes_%s_snapshot_size: %zu bytes\n", n.c_str(), bytes);
        std::printf("nodes_%s_persist: %.2f ms\n", n.c_str(), persist);
        std::printf("nodes_%s_restore: %.2f ms\n", n.c_str(), restore);
        std::printf("nodes_%s_reference_serialize_plus_gcm: %.2f ms\n", n.c_str(), reference);
        ratio = (persist + restore) / reference;
        std::printf("nodes_%s_ratio: %.2f x\n", n.c_str(), ratio);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::printf("ratio: %.2f\n", ratio);
    return 0;
}
