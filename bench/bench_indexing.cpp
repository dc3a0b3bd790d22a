// Indexing speed over a folder of varied legal PDFs (Chromium-printed,
// groff-typeset, qpdf-rewritten and cairo-drawn; several hundred pages),
// indexed into a memory-only vault in the maximum-speed profile, next to
// pdftotext (poppler-utils) extracting the same files in the same run with
// the same number of files in flight, the two interleaved round by round
// (median of the rounds). Prints pages per second and the CPU seconds of
// each side, and the silent profile's figure; the last line is
// "ratio: <our wall time / pdftotext wall time>".

#include "index/HybridTreeIndex.h"
#include "index/ThermalProfile.h"
#include "index/VaultCrypto.h"
#include "support/InMemoryVaultKeychain.h"
#include "support/VariedPdfCorpus.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDocuments = 120;

std::string format(double value, int decimals = 1)
{
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, r.ptr);
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// CPU seconds (user and system) of this process, or of its waited-for children.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool runPdftotext(const fs::path& file)
{
    const std::string path = file.string();
    char* argv[] = {const_cast<char*>("pdftotext"), const_cast<char*>("-q"), const_cast<char*>(path.c_str()),
                    const_cast<char*>("/dev/null"), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "pdftotext", nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Timing {
    double wall = 0;
    double cpu = 0;
};

} // namespace

int main()
{
    using namespace quillstone;
    char pattern[] = "/tmp/quillstone-bench-indexing-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::cerr << "cannot create a scratch folder\n";
        return 1;
    }
    const fs::path root(pattern);
    const fs::path corpus = root / "corpus";
    std::vector<fs::path> files;
    try {
        files = bench::writeVariedPdfCorpus(corpus, kDocuments, 20261218u);
    } catch (const std::exception& e) {
        std::cerr << "cannot make the corpus: " << e.what() << "\n";
        fs::remove_all(root);
        return 1;
    }

    auto crypto = std::make_shared<VaultCrypto>(std::make_shared<InMemoryVaultKeychain>(),
                                                [] { return std::string("BENCH-MACHINE"); });
    HybridTreeIndex index(std::nullopt, crypto);

    const std::size_t workers =
        std::min<std::size_t>(files.size(), ThermalProfiles::documentsInFlight(ThermalProfile::turboM4));
    const auto runOurs = [&](ThermalProfile profile) {
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const auto start = Clock::now();
        const VaultMount mounted = index.indexFolderReadOnly(corpus, std::nullopt, std::nullopt, std::nullopt, nullptr,
                                                             profile);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        return std::make_pair(Timing{wall, cpuSeconds(RUSAGE_SELF) - cpuBefore}, mounted);
    };
    // pdftotext on as many files at once as the indexer reads.
    std::atomic<bool> ok{true};
    const auto runReference = [&] {
        const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        const auto start = Clock::now();
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t i; (i = next++) < files.size();)
                if (!runPdftotext(files[i]))
                    ok = false;
        };
        std::vector<std::thread> pool;
        for (std::size_t w = 0; w < workers; ++w)
            pool.emplace_back(work);
        for (std::thread& thread : pool)
            thread.join();
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        return Timing{wall, cpuSeconds(RUSAGE_CHILDREN) - cpuBefore};
    };
    // One warm-up pass of each (fonts, caches), then measured rounds, ours
    // and pdftotext's in turn.
    runOurs(ThermalProfile::turboM4);
    runReference();
    std::vector<Timing> ours, reference;
    VaultMount mount;
    for (int round = 0; round < 5; ++round) {
        auto [timing, mounted] = runOurs(ThermalProfile::turboM4);
        ours.push_back(timing);
        mount = mounted;
        reference.push_back(runReference());
    }
    const Timing silent = runOurs(ThermalProfile::coldAir).first;
    const auto byWall = [](const Timing& a, const Timing& b) { return a.wall < b.wall; };
    std::sort(ours.begin(), ours.end(), byWall);
    std::sort(reference.begin(), reference.end(), byWall);
    const Timing our = ours[ours.size() / 2];
    const Timing ref = reference[reference.size() / 2];
    const auto pages = static_cast<double>(mount.pageCount);

    const CorpusStats stats = index.corpusStats(std::nullopt);
    std::cout << "documents: " << mount.documentCount << " files\n";
    std::cout << "pages: " << mount.pageCount << " pages\n";
    std::cout << "clauses: " << stats.clauseCount << " nodes\n";
    std::cout << "files_in_flight: " << workers << " files\n";
    std::cout << "indexing: " << format(pages / our.wall) << " pages/s\n";
    std::cout << "indexing_wall: " << format(our.wall, 3) << " s\n";
    std::cout << "indexing_cpu: " << format(our.cpu, 3) << " s\n";
    std::cout << "indexing_silent_profile: " << format(pages / silent.wall) << " pages/s\n";
    std::cout << "pdftotext: " << format(pages / ref.wall) << " pages/s\n";
    std::cout << "pdftotext_wall: " << format(ref.wall, 3) << " s\n";
    std::cout << "pdftotext_cpu: " << format(ref.cpu, 3) << " s\n";
    std::cout << "cpu_ratio: " << format(our.cpu / ref.cpu, 2) << " x\n";
    if (!ok)
        std::cout << "pdftotext_failures: 1 flag\n";
    fs::remove_all(root);
    std::cout << "ratio: " << format(our.wall / ref.wall, 2) << "\n";
    return mount.documentCount == static_cast<std::int64_t>(files.size()) ? 0 : 1;
}
