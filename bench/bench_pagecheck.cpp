// What checking a page before poppler sees it costs on ordinary documents:
// the check of every page of born-digital legal documents (one and two
// columns), their 200 dpi scans and the sample contracts, against poppler
// reading the text of the same pages, measured in the same run on one
// thread. The viewer's drawing of the same pages is printed beside them.

#include "platform/PdfPageBudget.h"
#include "reading/SampleLegalCorpusGenerator.h"
#include "support/BenchMeasure.h"
#include "support/ScannedLegalPages.h"

#include <glib-object.h>
#include <poppler.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quillstone;
using namespace quillstone::bench;
namespace fs = std::filesystem;

namespace {

// Each file is measured this many times over; the counts and averages printed at the end rely on
// it.
constexpr int kRounds = 5;

// Sums over page visits, not distinct pages: a 10-page file adds 50 to pages after five rounds,
// and a page refused in each round adds 5 to refused.
struct Totals {
    double checkMs = 0, textMs = 0, drawMs = 0;
    int pages = 0, refused = 0;
};

// Opens the file twice, in qpdf for the check and in poppler for text and drawing, and pairs the
// pages by index, so both timings cover the same page in the same round.
void measure(const fs::path& file, Totals& totals)
{
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    qpdf.processFile(file.c_str());
    const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(qpdf).getAllPages();
    gchar* uri = g_filename_to_uri(fs::absolute(file).c_str(), nullptr, nullptr);
    PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, nullptr);
    g_free(uri);
    // Returning before the first round leaves the totals untouched, so a file poppler cannot open
    // weighs on neither side of the ratio.
    if (!doc)
        return;
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            auto start = Clock::now();
            const bool allowed = PdfPageBudget::allows(pages[i].getObjectHandle());
            totals.checkMs += millisSince(start);
            totals.refused += allowed ? 0 : 1;

            PopplerPage* page = poppler_document_get_page(doc, static_cast<int>(i));
            // The clock restarts here so that fetching the page object is not charged to text
            // extraction.
            start = Clock::now();
            g_free(poppler_page_get_text(page));
            totals.textMs += millisSince(start);

            // Drawing is timed in the first round only and weighted by kRounds, because the
            // average divides by visits: a page drawn in 8 ms adds 40, and over its 5 visits gives
            // 8 again.
            if (round == 0) {
                // 918 by 1188 pixels is a 612 by 792 point page at the 1.5 scale set below. The
                // surface is made before the clock starts.
                cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 918, 1188);
                cairo_t* cr = cairo_create(surface);
                start = Clock::now();
                cairo_scale(cr, 1.5, 1.5);
                poppler_page_render(page, cr);
                totals.drawMs += millisSince(start) * kRounds;
                cairo_destroy(cr);
                cairo_surface_destroy(surface);
            }
            g_object_unref(page);
            ++totals.pages;
        }
    }
    g_object_unref(doc);
}

} // namespace

int main()
{
    const fs::path work = fs::temp_directory_path() / ("qs-bench-pagecheck-" + std::to_string(::getpid()));
    fs::create_directories(work);
    std::vector<fs::path> files;
    try {
        const fs::path born = work / "escritos.pdf";
        testsupport::writeBornDigitalPdf(born, testsupport::spanishLegalPages());
        files.push_back(born);
        const fs::path scanned = work / "escaneados.pdf";
        // Needs the born-digital file already written, since the scans are made from it.
        testsupport::scanPdf(born, scanned, work / "scan");
        files.push_back(scanned);
        SampleLegalCorpusGenerator::createRealPDFCorpus(work / "muestra", false);
        for (const auto& entry : fs::directory_iterator(work / "muestra"))
            if (entry.path().extension() == ".pdf")
                files.push_back(entry.path());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "corpus: %s\n", error.what());
        fs::remove_all(work);
        return 1;
    }

    Totals totals;
    for (const fs::path& file : files)
        measure(file, totals);
    // Has to wait until every file is measured, as measure reads them from this folder.
    fs::remove_all(work);

    // Counts visits; the floor of 1 avoids dividing by zero when no page was measured.
    const double pages = std::max(totals.pages, 1);
    std::printf("pages: %d count\n", totals.pages / kRounds);
    std::printf("refused_ordinary_pages: %d count\n", totals.refused / kRounds);
    std::printf("check_per_page: %.3f ms\n", totals.checkMs / pages);
    std::printf("poppler_text_per_page: %.3f ms\n", totals.textMs / pages);
    std::printf("viewer_draw_per_page: %.3f ms\n", totals.drawMs / pages);
    // Both sums cover the same visits, so no per-page division is needed: 2 ms of checks against
    // 100 ms of text gives 0.020.
    std::printf("ratio: %.3f\n", totals.checkMs / std::max(totals.textMs, 1e-9));
    return 0;
}
