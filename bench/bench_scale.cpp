// The clause index at 10,000, 100,000 and 300,000 realistic clauses (each
// with its neighbours' text, as folder indexing stores it, in vaults of
// 10,000): sealed snapshot size, persist and restore time, the cost of one
// small change (mounting a folder of three PDFs, which persists the whole
// index), search p50/p95 and peak memory. Reference: the same three-PDF
// mount on an empty index in the same run; the ratio is the small change at
// the largest size over it, what the size of the index adds to every change.
#include "index/HybridTreeIndex.h"
#include "index/VaultCrypto.h"
#include "reading/SampleLegalCorpusGenerator.h"
#include "support/BenchCorpus.h"
#include "support/BenchMeasure.h"
#include "support/InMemoryVaultKeychain.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quillstone;
using quillstone::bench::Clock;
using quillstone::bench::millisSince;
using quillstone::bench::percentile;
using quillstone::bench::statusMegabytes;
namespace fs = std::filesystem;

namespace {

// The accented and unaccented spellings are both deliberate test input. Each query must find
// something at each size, because main stops with an error on an empty result.
const std::vector<std::string> queries = {
    "renta", "arrendatario pago", "cláusula penal", "indemnizacion daños perjuicios", "notario escritura",
    "resolución incumplimiento grave", "fianza garantía bancario", "tribunales Madrid",
    "confidencialidad datos personales", "plazo preaviso días",
};

void line(const std::string& name, double value, const char* unit)
{
    char buffer[64];
    // to_chars writes no terminating zero, so the text is cut at the returned end pointer before
    // it goes to printf. A value of 12.345 keeps two decimals.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2).ptr;
    std::printf("%s: %s %s\n", name.c_str(), std::string(buffer, end).c_str(), unit);
    std::fflush(stdout);
}

// Starts a new peak: the kernel sets VmHWM back to the current VmRSS.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

template <typename F>
double medianMillis(int runs, F&& body)
{
    // Each run is timed on its own and the median taken, so one slow run out of three does not set
    // the figure.
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        body();
        times.push_back(millisSince(start));
    }
    return percentile(times, 0.5);
}

// The three sample instruments mounted as a new vault, snapshot included.
double mountThreePdfs(HybridTreeIndex& index, const fs::path& folder)
{
    const auto start = Clock::now();
    const VaultMount mount = index.indexFolderReadOnly(folder);
    const double ms = millisSince(start);
    // Checked after the clock has stopped. A mount that read fewer documents would look fast and
    // spoil the ratio, so the run ends here.
    if (mount.documentCount != 3) {
        std::fprintf(stderr, "the three-PDF folder gave %lld documents\n", static_cast<long long>(mount.documentCount));
        std::exit(1);
    }
    return ms;
}

} // namespace

int main()
{
    const fs::path dir = fs::temp_directory_path() / ("qs-bench-scale-" + std::to_string(::getpid()));
    const fs::path samples = dir / "tres-pdf";
    fs::create_directories(samples);
    SampleLegalCorpusGenerator::createRealPDFCorpus(samples, false);
    // One VaultCrypto, with a fixed machine name, serves each index below, so a snapshot sealed by
    // one instance can be opened by the next.
    auto crypto = std::make_shared<VaultCrypto>(std::make_shared<InMemoryVaultKeychain>(),
                                                [] { return std::string("BENCH-MACHINE"); });

    double reference = 0;
    {
        HybridTreeIndex empty(dir / "empty.idx.enc", crypto);
        mountThreePdfs(empty, samples); // fonts, poppler and caches warmed
        // Without this removal the second mount would meet a folder that is already indexed, not
        // an empty index. The identifier is derived from the absolute path.
        empty.removeVault(HybridTreeIndex::vaultIdentifierForFolderPath(fs::absolute(samples).string()));
        reference = mountThreePdfs(empty, samples);
    }
    line("empty_index_small_change", reference, "ms");

    double largest = 0;
    for (const int clauses : {10000, 100000, 300000}) {
        const std::string n = std::to_string(clauses);
        const fs::path store = dir / ("vault-" + n + ".idx.enc");
        resetPeak();
        const double before = statusMegabytes("VmRSS:");
        std::unique_ptr<HybridTreeIndex> index = std::make_unique<HybridTreeIndex>(store, crypto);
        const auto built = Clock::now();
        // 10,000 clauses give one vault and 300,000 give thirty (v from 0 to 29). The seed depends
        // on v alone, so a larger size repeats the smaller one's seeds and then adds new ones.
        for (int v = 0; v * 10000 < clauses; ++v)
            bench::fillRealisticVault(*index, "v_scale_" + std::to_string(v), std::min(10000, clauses - v * 10000),
                                      20261218u + static_cast<unsigned>(v));
        line("clauses_" + n + "_build", millisSince(built) / 1000, "s");
        const double indexMemory = statusMegabytes("VmRSS:") - before;
        line("clauses_" + n + "_index_memory", indexMemory, "MB");

        // The build's own peak must not count here: what VmHWM shows after the three persists,
        // less the resident size read next, is the extra memory of persisting.
        resetPeak();
        const double atPersist = statusMegabytes("VmRSS:");
        const double persist = medianMillis(3, [&] { index->persistEncryptedSnapshot(); });
        const double persistPeak = statusMegabytes("VmHWM:") - atPersist;
        line("clauses_" + n + "_snapshot_size", static_cast<double>(fs::file_size(store)) / (1024 * 1024), "MB");
        line("clauses_" + n + "_persist", persist, "ms");
        line("clauses_" + n + "_persist_extra_memory", persistPeak, "MB");

        // Destroys the filled index outside the timing. The second and third timed runs do include
        // destroying the index restored just before.
        index.reset();
        const double restore = medianMillis(3, [&] {
            // Emptied first because the assignment alone would keep the old index alive while the
            // new one is built, holding two in memory.
            index.reset();
            index = std::make_unique<HybridTreeIndex>(store, crypto);
        });
        line("clauses_" + n + "_restore", restore, "ms");
        // Must come before the mount below, which adds clauses of its own to the count.
        if (index->corpusStats(std::nullopt).clauseCount != clauses) {
            std::fprintf(stderr, "the restored index lost clauses\n");
            return 1;
        }

        const double change = mountThreePdfs(*index, samples);
        line("clauses_" + n + "_small_change", change, "ms");

        std::vector<double> searched;
        // An untimed pass, so the first timed round does not carry the cost of cold caches.
        for (const auto& query : queries) index->search(query, std::nullopt, 25);
        // Ten rounds of ten queries give 100 samples for the percentiles.
        for (int round = 0; round < 10; ++round) {
            for (const auto& query : queries) {
                const auto start = Clock::now();
                const SearchOutcome outcome = index->search(query, std::nullopt, 25);
                searched.push_back(millisSince(start));
                if (outcome.hits.empty()) {
                    std::fprintf(stderr, "no hits for %s\n", query.c_str());
                    return 1;
                }
            }
        }
        line("clauses_" + n + "_search_p50", percentile(searched, 0.50), "ms");
        line("clauses_" + n + "_search_p95", percentile(searched, 0.95), "ms");
        // The peak since the reset before persisting, so it covers persist, restore, mount and
        // search but not the build.
        line("clauses_" + n + "_peak_memory", statusMegabytes("VmHWM:"), "MB");
        // Released before the next size takes its VmRSS baseline.
        index.reset();
        fs::remove(store);
        // Overwritten on each pass, so the value left for the ratio is the one at 300,000 clauses.
        largest = change;
    }
    std::error_code ec;
    // The error_code form does not throw on a failed deletion, so the ratio is still printed. A 50
    // ms change against a 20 ms reference gives 2.50.
    fs::remove_all(dir, ec);
    std::printf("ratio: %.2f\n", largest / reference);
    return 0;
}
