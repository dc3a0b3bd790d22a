// Indexing speed: a generated corpus of text pages indexed into a memory-only
// vault in the maximum-speed profile, next to pdftotext (poppler-utils)
// extracting the same files in the same run, the two interleaved round by
// round (median of the rounds). Prints pages per second for both, and the
// silent profile's figure; the last line is
// "ratio: <our time / pdftotext time>".

#include "index/HybridTreeIndex.h"
#include "index/VaultCrypto.h"
#include "support/InMemoryVaultKeychain.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDocuments = 25;
constexpr int kPagesPerDocument = 24;

const char* const kSentences[] = {
    "El arrendatario se obliga a pagar la renta pactada dentro de los cinco primeros días de cada mes.",
    "Las partes se someten a los juzgados y tribunales de la ciudad de Madrid para cualquier controversia.",
    "La fianza equivalente a dos mensualidades se devolverá al término del contrato salvo daños.",
    "Cualquier modificación del presente contrato deberá constar por escrito y firmada por ambas partes.",
    "El incumplimiento de cualquiera de las obligaciones faculta a la otra parte para resolver el contrato.",
    "Los gastos de comunidad y el impuesto sobre bienes inmuebles corren a cargo de la parte arrendadora.",
};

std::string format(double value)
{
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return std::string(buffer, r.ptr);
}

void writeDocument(const fs::path& file, int doc)
{
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    int clause = 1;
    for (int page = 0; page < kPagesPerDocument; ++page) {
        double y = 72;
        cairo_set_font_size(cr, 9);
        cairo_move_to(cr, 72, 40);
        cairo_show_text(cr, ("EXP-" + std::to_string(1000 + doc) + " · Contrato de arrendamiento").c_str());
        cairo_set_font_size(cr, 10);
        for (int block = 0; block < 5; ++block) {
            cairo_move_to(cr, 72, y);
            cairo_show_text(cr, ("CLÁUSULA " + std::to_string(clause++) + ". OBLIGACIONES").c_str());
            y += 14;
            for (int line = 0; line < 7; ++line) {
                const char* s = kSentences[(doc + page + block + line) % 6];
                cairo_move_to(cr, 72, y);
                cairo_show_text(cr, s);
                y += 13;
            }
            y += 8;
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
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
    fs::create_directories(corpus);
    std::vector<fs::path> files;
    for (int d = 0; d < kDocuments; ++d) {
        files.push_back(corpus / ("contrato_" + std::to_string(100 + d) + ".pdf"));
        writeDocument(files.back(), d);
    }
    const int pages = kDocuments * kPagesPerDocument;

    auto crypto = std::make_shared<VaultCrypto>(std::make_shared<InMemoryVaultKeychain>(),
                                                [] { return std::string("BENCH-MACHINE"); });
    HybridTreeIndex index(std::nullopt, crypto);

    // One warm-up pass of each (fonts, caches), then measured rounds, ours
    // and pdftotext's in turn.
    const auto runOurs = [&](ThermalProfile profile) {
        const auto start = Clock::now();
        const VaultMount mounted = index.indexFolderReadOnly(corpus, std::nullopt, std::nullopt, std::nullopt, nullptr,
                                                             profile);
        return std::make_pair(std::chrono::duration<double>(Clock::now() - start).count(), mounted);
    };
    bool ok = true;
    const auto runReference = [&] {
        const auto start = Clock::now();
        for (const auto& f : files)
            ok = runPdftotext(f) && ok;
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    runOurs(ThermalProfile::turboM4);
    runReference();
    std::vector<double> ours, reference;
    VaultMount mount;
    for (int round = 0; round < 5; ++round) {
        auto [seconds, mounted] = runOurs(ThermalProfile::turboM4);
        ours.push_back(seconds);
        mount = mounted;
        reference.push_back(runReference());
    }
    const double silentSeconds = runOurs(ThermalProfile::coldAir).first;
    std::sort(ours.begin(), ours.end());
    std::sort(reference.begin(), reference.end());
    const double ourSeconds = ours[ours.size() / 2];
    const double refSeconds = reference[reference.size() / 2];

    const CorpusStats stats = index.corpusStats(std::nullopt);
    std::cout << "documents: " << mount.documentCount << " files\n";
    std::cout << "pages: " << mount.pageCount << " pages\n";
    std::cout << "clauses: " << stats.clauseCount << " nodes\n";
    std::cout << "indexing: " << format(pages / ourSeconds) << " pages/s\n";
    std::cout << "indexing_silent_profile: " << format(pages / silentSeconds) << " pages/s\n";
    std::cout << "pdftotext: " << format(pages / refSeconds) << " pages/s\n";
    if (!ok)
        std::cout << "pdftotext_failures: 1 flag\n";
    fs::remove_all(root);
    char ratio[32];
    auto r = std::to_chars(ratio, ratio + sizeof ratio, ourSeconds / refSeconds, std::chars_format::fixed, 2);
    std::cout << "ratio: " << std::string(ratio, r.ptr) << "\n";
    return mount.pageCount == pages ? 0 : 1;
}
