// Evidence certificates per second (PDF and PNG together), one at a time, on
// real-looking pages: clauses found by search in a folder of varied legal
// PDFs (Chromium-printed, groff-typeset, qpdf-rewritten, cairo-drawn), and
// clauses on scanned pages (200 dpi, turned, grain and blur, image-only
// PDF). Against, for the same hits in the same run, the bare steps any
// certificate needs: the file's SHA-256 and the cited window of the page
// drawn at twice its size by poppler into a cairo bitmap. The last line is
// the worse class's "ratio: <certificate time / bare time>".

#include "index/CitationHit.h"
#include "index/HybridTreeIndex.h"
#include "reading/ForensicExporter.h"
#include "support/BenchMeasure.h"
#include "support/ScannedLegalPages.h"
#include "support/VariedPdfCorpus.h"

#include <cairo.h>
#include <glib.h>
#include <openssl/evp.h>
#include <poppler.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quillstone;
namespace fs = std::filesystem;
using quillstone::bench::Clock;

namespace {

// Hits for phrases a user would look up, a few per query, each clause once.
std::vector<CitationHit> hitsFor(HybridTreeIndex& index, const std::vector<std::string>& queries, std::size_t perQuery)
{
    std::vector<CitationHit> hits;
    std::set<std::string> seen;
    for (const std::string& query : queries) {
        std::size_t taken = 0;
        for (const CitationHit& hit : index.search(query, std::nullopt, 25).hits) {
            if (taken == perQuery) break;
            if (hit.lineBBoxes.empty() || !seen.insert(hit.nodeId).second) continue;
            hits.push_back(hit);
            ++taken;
        }
    }
    return hits;
}

std::string sha256Hex(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> buffer(1 << 16);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
        EVP_DigestUpdate(ctx, buffer.data(), static_cast<std::size_t>(in.gcount()));
    unsigned char digest[32];
    unsigned length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

volatile std::size_t sink = 0;

// The bare steps: digest, open, draw the clause's window at twice the page
// size (the window as tall as the clause plus a margin, the page's width).
void bareCertificate(const CitationHit& hit)
{
    sink = sink + sha256Hex(hit.filePath).size();
    const std::string uri = "file://" + hit.filePath;
    PopplerDocument* document = poppler_document_new_from_file(uri.c_str(), nullptr, nullptr);
    if (!document) return;
    PopplerPage* page = poppler_document_get_page(document, static_cast<int>(hit.page - 1));
    if (page) {
        double w = 0, h = 0;
        poppler_page_get_size(page, &w, &h);
        const double scale = 2 * h / std::max(hit.bbox.pageHeight, 1.0);
        const int width = static_cast<int>(2 * w);
        const int top = std::max(0, static_cast<int>(hit.bbox.y * scale) - 48);
        const int height = std::min(static_cast<int>(2 * h) - top, static_cast<int>(hit.bbox.height * scale) + 96);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, std::max(height, 1));
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_translate(cr, 0, -top);
        cairo_scale(cr, 2, 2);
        poppler_page_render(page, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        sink = sink + static_cast<std::size_t>(cairo_image_surface_get_data(surface)[0]);
        cairo_surface_destroy(surface);
        g_object_unref(page);
    }
    g_object_unref(document);
}

struct Figures {
    double certificate = 0; // seconds per certificate
    double bare = 0;
    std::size_t pdfBytes = 0, pngBytes = 0;
};

// Round after round over the hits, one certificate at a time, the bare steps
// for the same hit right after each.
Figures measure(const std::vector<CitationHit>& hits, int rounds)
{
    Figures f;
    const auto when = std::chrono::system_clock::now();
    std::vector<double> ours, bare;
    for (const CitationHit& hit : hits) { // warm caches (fonts, file system)
        ForensicExporter::generateArtifacts(hit, "Bufete de Prueba", when);
        bareCertificate(hit);
    }
    for (int round = 0; round < rounds; ++round) {
        for (const CitationHit& hit : hits) {
            auto start = Clock::now();
            const auto artifacts = ForensicExporter::generateArtifacts(hit, "Bufete de Prueba", when);
            ours.push_back(bench::millisSince(start));
            f.pdfBytes = std::max(f.pdfBytes, artifacts.pdfData.size());
            f.pngBytes = std::max(f.pngBytes, artifacts.pngData.size());
            start = Clock::now();
            bareCertificate(hit);
            bare.push_back(bench::millisSince(start));
        }
    }
    for (double ms : ours) f.certificate += ms / 1000;
    for (double ms : bare) f.bare += ms / 1000;
    f.certificate /= static_cast<double>(ours.size());
    f.bare /= static_cast<double>(bare.size());
    return f;
}

double report(const char* name, const std::vector<CitationHit>& hits, const Figures& f)
{
    std::printf("%s_clauses: %zu clauses\n", name, hits.size());
    std::printf("%s_certificate_pdf_size_max: %zu bytes\n", name, f.pdfBytes);
    std::printf("%s_certificate_png_size_max: %zu bytes\n", name, f.pngBytes);
    std::printf("%s_certificate_latency: %.2f ms\n", name, f.certificate * 1000);
    std::printf("%s_certificates_per_second: %.2f certificates/s\n", name, 1 / f.certificate);
    std::printf("%s_bare_latency: %.2f ms\n", name, f.bare * 1000);
    std::printf("%s_ratio: %.2f x\n", name, f.certificate / f.bare);
    std::fflush(stdout);
    return f.certificate / f.bare;
}

} // namespace

int main()
{
    const fs::path folder = fs::temp_directory_path() / ("qs-bench-evidence-" + std::to_string(::getpid()));
    const std::vector<std::string> queries = {"plazo de preaviso", "renta", "fianza", "notario autorizante",
                                              "junta general", "tribunal considera", "indemnización daños",
                                              "cláusula", "arrendamiento", "garantía"};
    double worst = 0;
    try {
        // Text pages: clauses of a folder of varied documents, found by search.
        {
            const fs::path corpus = folder / "texto";
            bench::writeVariedPdfCorpus(corpus, 20, 20261219u);
            HybridTreeIndex index(std::nullopt, nullptr);
            index.indexFolderReadOnly(corpus, std::nullopt, std::nullopt, std::nullopt, nullptr,
                                      ThermalProfile::turboM4);
            const std::vector<CitationHit> hits = hitsFor(index, queries, 3);
            worst = std::max(worst, report("text_pages", hits, measure(hits, 3)));
        }
        // Scanned pages: the same clauses' places on the scans of born-digital
        // pages, found by search in the born-digital twin.
        {
            const fs::path born = folder / "digital" / "Contrato_digital.pdf";
            const fs::path scanned = folder / "escaneado" / "Contrato_escaneado.pdf";
            testsupport::writeBornDigitalPdf(born, testsupport::spanishLegalPages());
            testsupport::scanPdf(born, scanned, folder / "scan-work");
            HybridTreeIndex index(std::nullopt, nullptr);
            index.indexFolderReadOnly(born.parent_path(), std::nullopt, std::nullopt, std::nullopt, nullptr,
                                      ThermalProfile::turboM4);
            std::vector<CitationHit> hits = hitsFor(index, queries, 2);
            const std::string digest = sha256Hex(scanned);
            for (CitationHit& hit : hits) {
                hit.filePath = scanned.string();
                hit.doc = scanned.filename().string();
                hit.sha256 = digest;
            }
            worst = std::max(worst, report("scanned_pages", hits, measure(hits, 3)));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_evidence: %s\n", e.what());
        fs::remove_all(folder);
        return 1;
    }
    fs::remove_all(folder);
    std::printf("ratio: %.2f\n", worst);
    return 0;
}
