// Evidence certificates per second (PDF and PNG together) for a clause in the
// middle of a 50-page document, against a bare cairo render of the same page
// crop measured in the same run.

#include "index/CitationHit.h"
#include "platform/PdfDocument.h"
#include "platform/PdfPage.h"
#include "reading/ForensicExporter.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <poppler.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace quillstone;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPages = 50;
constexpr int kClausePage = 25;

const char* kLine =
    "El contratista cubrira una penalizacion por mora del 0.5% diario sobre el valor de los trabajos pendientes.";

// A 50-page text document: 40 lines per page.
void writeDocument(const fs::path& file)
{
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "Liberation Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 10);
    for (int page = 1; page <= kPages; ++page) {
        for (int line = 0; line < 40; ++line) {
            cairo_move_to(cr, 56, 80 + line * 16);
            cairo_show_text(cr, kLine);
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// The reference: the cited page drawn by poppler at twice its size into a
// cairo bitmap and cut to the same window, nothing else.
void bareCropRender(const fs::path& file)
{
    const auto document = PdfDocument::open(file);
    const auto page = document->page(kClausePage - 1);
    const auto raster = page->render(1224, 1584, PdfPage::PixelFormat::rgb8);
    cairo_surface_t* crop = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1128, 360);
    unsigned char* data = cairo_image_surface_get_data(crop);
    const int stride = cairo_image_surface_get_stride(crop);
    for (int y = 0; y < 360; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        const std::uint8_t* in = raster->pixels.data() + (static_cast<std::size_t>(y + 500) * 1224 + 48) * 3;
        for (int x = 0; x < 1128; ++x, in += 3) row[x] = 0xFF000000u | (in[0] << 16) | (in[1] << 8) | in[2];
    }
    cairo_surface_mark_dirty(crop);
    cairo_surface_destroy(crop);
}

template <typename F>
double secondsPerCall(F&& call, int minimumCalls, double minimumSeconds)
{
    call(); // warm caches (fonts, file system)
    int calls = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    while (calls < minimumCalls || elapsed < minimumSeconds) {
        call();
        ++calls;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    return elapsed / calls;
}

} // namespace

int main()
{
    const fs::path folder = fs::temp_directory_path() / ("qs-bench-evidence-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / "Contrato_50_paginas.pdf";
    writeDocument(file);

    CitationHit hit;
    hit.filePath = file.string();
    hit.doc = file.filename().string();
    hit.chapterTitle = "CAPÍTULO VII — RESPONSABILIDADES, INCUMPLIMIENTO Y PENAS CONVENCIONALES";
    hit.clauseTitle = "Cláusula 14.2 · Penalización por Mora en Entregables Críticos";
    hit.page = kClausePage;
    hit.totalPages = kPages;
    for (int i = 0; i < 8; ++i) hit.fullText += std::string(kLine) + " ";
    hit.bbox = NormalizedBBox(56, 276, 500, 128, 612, 792);
    for (int i = 0; i < 8; ++i) hit.lineBBoxes.push_back(NormalizedBBox(56, 276 + i * 16, 500, 13, 612, 792));
    const auto when = std::chrono::system_clock::now();
    hit.sha256 = ForensicExporter::generateArtifacts(hit, std::nullopt, when).computedSHA256;

    std::size_t pdfBytes = 0, pngBytes = 0;
    const double certificate = secondsPerCall(
        [&] {
            const auto artifacts = ForensicExporter::generateArtifacts(hit, "Bufete de Prueba", when);
            pdfBytes = artifacts.pdfData.size();
            pngBytes = artifacts.pngData.size();
        },
        10, 3.0);
    const double bare = secondsPerCall([&] { bareCropRender(file); }, 10, 3.0);

    std::printf("document_pages: %d pages\n", kPages);
    std::printf("certificate_pdf_size: %zu bytes\n", pdfBytes);
    std::printf("certificate_png_size: %zu bytes\n", pngBytes);
    std::printf("certificate_latency: %.2f ms\n", certificate * 1000);
    std::printf("certificates_per_second: %.2f certificates/s\n", 1 / certificate);
    std::printf("bare_crop_render_latency: %.2f ms\n", bare * 1000);
    std::printf("bare_crop_renders_per_second: %.2f renders/s\n", 1 / bare);
    // How many bare crop renders one certificate costs.
    std::printf("ratio: %.2f\n", certificate / bare);

    fs::remove_all(folder);
    return 0;
}
