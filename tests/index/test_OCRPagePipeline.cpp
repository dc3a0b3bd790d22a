#include "index/OCRPagePipeline.h"
#include "platform/PdfDocument.h"
#include "platform/PdfPage.h"

#include "support/PdfFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

namespace {

// Answers each page with the text layer of the page it was handed, so a
// page read in place of another comes out wrong. Earlier pages take longer,
// so that under the maximum-speed profile later pages finish first. Throws
// for the pages in `failing`; records the threads it ran on and the most
// calls that overlapped.
class EchoOcr : public OCRProvider {
public:
    std::set<std::int64_t> failing;

    std::string providerName() const override { return "PP-OCRv4"; }
    OCRPageResult recognizePDFPage(const PdfPage& page, std::int64_t pageNumber, ThermalProfile) override
    {
        const int overlapping = ++running_;
        {
            std::lock_guard lock(mutex_);
            maxRunning_ = std::max(maxRunning_, overlapping);
            threads_.insert(std::this_thread::get_id());
            called_.insert(pageNumber);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pageNumber % 3 == 1 ? 40 : 5));
        const std::string own = page.text().utf8();
        --running_;
        if (failing.count(pageNumber))
            throw std::runtime_error("engine failure");
        return OCRPageResult{pageNumber, 100, 100, {{0, 0, 10, 10, own}}, "leído: " + own, "PP-OCRv4"};
    }
    void unload() override {}

    int maxRunning() const
    {
        std::lock_guard lock(mutex_);
        return maxRunning_;
    }
    std::set<std::thread::id> threads() const
    {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    std::set<std::int64_t> called() const
    {
        std::lock_guard lock(mutex_);
        return called_;
    }

private:
    mutable std::mutex mutex_;
    std::atomic<int> running_{0};
    int maxRunning_ = 0;
    std::set<std::thread::id> threads_;
    std::set<std::int64_t> called_;
};

// Fourteen pages: every fourth has a full text layer, the others a short one
// (at most 23 characters) that sends them to OCR. More scanned pages than
// the pipeline reads or looks ahead at once.
constexpr int kPages = 14;

bool hasFullText(int pageNumber) { return pageNumber % 4 == 0; }

std::string layerOf(int pageNumber)
{
    return hasFullText(pageNumber) ? "Página " + std::to_string(pageNumber) + " con su propia capa de texto completa"
                                   : "hoja " + std::to_string(pageNumber);
}

fs::path writeMixedDocument(const ScratchDir& dir)
{
    std::vector<FixturePage> pages;
    for (int n = 1; n <= kPages; ++n)
        pages.push_back(linesPage({layerOf(n)}));
    const fs::path file = dir / "mixto.pdf";
    writePdf(file, pages);
    return file;
}

} // namespace

TEST(OCRPagePipeline, PagesComeOutInOrderWithTheirOwnReadings)
{
    enum class Copies { opened, unavailable };
    const struct {
        const char* name;
        ThermalProfile profile;
        Copies copies;
        bool provider;
    } cases[] = {
        {"silent", ThermalProfile::coldAir, Copies::opened, true},
        {"maximum speed", ThermalProfile::turboM4, Copies::opened, true},
        // Workers that cannot open their copy leave the reading to the caller.
        {"maximum speed without copies", ThermalProfile::turboM4, Copies::unavailable, true},
        {"no provider", ThermalProfile::turboM4, Copies::opened, false},
    };
    ScratchDir dir;
    const fs::path file = writeMixedDocument(dir);
    const std::set<std::int64_t> failing = {6};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ocr = std::make_shared<EchoOcr>();
        ocr->failing = failing;
        const auto document = PdfDocument::open(file);
        ASSERT_TRUE(document);
        std::atomic<int> copiesOpened{0};
        OCRPagePipeline pipeline(*document, c.provider ? ocr : nullptr, c.profile,
                                 [&]() -> std::unique_ptr<PdfDocument> {
                                     ++copiesOpened;
                                     return c.copies == Copies::opened ? PdfDocument::open(file) : nullptr;
                                 });
        int expected = 1;
        while (const std::optional<OCRPagePipeline::Page> page = pipeline.next()) {
            ASSERT_TRUE(page->page);
            const int n = page->page->pageNumber();
            EXPECT_EQ(n, expected++);
            EXPECT_EQ(page->text, layerOf(n)) << n;
            const bool read = c.provider && !hasFullText(n) && !failing.count(n);
            ASSERT_EQ(page->ocr.has_value(), read) << n;
            if (read) {
                EXPECT_EQ(page->ocr->pageNumber, n);
                EXPECT_EQ(page->ocr->fullText, "leído: " + layerOf(n));
            }
            EXPECT_EQ(page->ocrFailure != nullptr, c.provider && failing.count(n) == 1) << n;
        }
        EXPECT_EQ(expected, kPages + 1);
        EXPECT_FALSE(pipeline.next());

        std::set<std::int64_t> scanned;
        for (int n = 1; n <= kPages; ++n)
            if (c.provider && !hasFullText(n))
                scanned.insert(n);
        EXPECT_EQ(ocr->called(), scanned);
        if (c.profile == ThermalProfile::coldAir) {
            // One page after another, on the caller's thread, with no copies.
            EXPECT_EQ(ocr->maxRunning(), 1);
            EXPECT_EQ(ocr->threads(), std::set<std::thread::id>{std::this_thread::get_id()});
            EXPECT_EQ(copiesOpened.load(), 0);
        } else {
            EXPECT_LE(ocr->maxRunning(), ThermalProfiles::pagesInFlight(c.profile));
            EXPECT_LE(copiesOpened.load(), ThermalProfiles::pagesInFlight(c.profile));
        }
    }
}

TEST(OCRPagePipeline, LeavingEarlyEndsTheReadingsAhead)
{
    ScratchDir dir;
    const fs::path file = writeMixedDocument(dir);
    auto ocr = std::make_shared<EchoOcr>();
    const auto document = PdfDocument::open(file);
    ASSERT_TRUE(document);
    {
        OCRPagePipeline pipeline(*document, ocr, ThermalProfile::turboM4, [&] { return PdfDocument::open(file); });
        const auto first = pipeline.next();
        ASSERT_TRUE(first && first->ocr);
        EXPECT_EQ(first->ocr->fullText, "leído: hoja 1");
    }
    // Readings already queued ahead may have run to their end; the other
    // scanned pages were never sent.
    const std::size_t queuedAhead = static_cast<std::size_t>(ThermalProfiles::pagesInFlight(ThermalProfile::turboM4)) + 1;
    EXPECT_LE(ocr->called().size(), queuedAhead);
}
