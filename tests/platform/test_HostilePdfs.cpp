#include "platform/PdfDocument.h"

#include "support/HostilePdfs.h"
#include "support/PdfFixtures.h"

#include <gtest/gtest.h>

#include <map>

using namespace quillstone;
using namespace quillstone::test;

namespace {

std::size_t countItems(const std::vector<PdfDocument::OutlineItem>& items, int depth, int& deepest)
{
    deepest = std::max(deepest, depth);
    std::size_t n = 0;
    for (const auto& item : items)
        n += 1 + countItems(item.children, depth + 1, deepest);
    return n;
}

// What each fixture must give. Fixtures not listed open with one page that
// is drawn, and no outline.
struct Expected {
    bool opens = true;
    int pages = 1;
    std::size_t outlineItems = 0;
    bool mustDraw = true; // page 1 drawn at the viewer's size (false: either way)
    bool readable = true; // page 1 gives text and drawing at all
    bool drawn = true;    // drawn here at all (see font-size-huge)
};

const std::map<std::string, Expected>& expectations()
{
    static const std::map<std::string, Expected> table = {
        {"deep-outline", {.outlineItems = 64}},
        {"sibling-cycle", {.outlineItems = 2}},
        {"child-cycle", {.outlineItems = 2}},
        {"shared-title", {.outlineItems = 0}}, // read in full it costs gigabytes
        {"kids-loop", {.pages = 1}},
        {"kids-loop-inner", {.pages = 2}},
        {"count-10M", {.pages = 0}},
        {"count-10M-objects", {.pages = 2}},
        {"media-sliver", {.mustDraw = false}},
        // cairo 1.16 fails on the glyph a million points high and keeps the
        // font in error: every later drawing with it fails in the process.
        // Not ours to mend; drawn here, it would hide the other results.
        {"font-size-huge", {.drawn = false}},
        {"inflation-bomb", {.mustDraw = false, .readable = false}},
        {"truncated-xref", {.opens = false}},
        {"truncated-half", {.opens = false}},
        {"empty", {.opens = false}},
        {"not-a-pdf", {.opens = false}},
        {"user-password", {.opens = false}},
        {"broken-content-flate", {.mustDraw = false}},
        {"broken-content-length", {.mustDraw = false}},
        {"broken-image-data", {.pages = 2, .mustDraw = false}},
        {"broken-image-jpx", {.pages = 2, .mustDraw = false}},
        {"busy-shared-form-resources", {.pages = 2}},
        {"busy-form-5000-times", {.pages = 2}},
        {"busy-unbalanced-q", {.pages = 2}},
        {"busy-scan-300dpi-jpeg", {.pages = 2, .mustDraw = false}},
        {"busy-scan-600dpi-jpx", {.pages = 2, .mustDraw = false}},
        {"busy-type3-glyphs", {.pages = 2}},
        {"busy-inline-images", {.pages = 2}},
    };
    return table;
}

} // namespace

// Every hostile file opens as far as it reads, or not at all, with bounded
// work: no crash, no endless loop, no memory beyond the file's worth.
TEST(HostilePdfs, OpenAsFarAsTheyRead)
{
    ScratchDir dir;
    for (const HostilePdf& fixture : hostilePdfs()) {
        SCOPED_TRACE(fixture.name);
        const auto known = expectations().find(fixture.name);
        Expected expected = known == expectations().end() ? Expected{} : known->second;
        if (fixture.refusedFirstPage)
            expected = Expected{.pages = 2, .mustDraw = false, .readable = false};
        const std::filesystem::path file = dir / (fixture.name + ".pdf");
        writeBytes(file, fixture.bytes());

        const auto doc = PdfDocument::open(file);
        ASSERT_EQ(doc != nullptr, expected.opens);
        if (!doc)
            continue;
        EXPECT_EQ(doc->pageCount(), expected.pages);
        int deepest = 0;
        EXPECT_EQ(countItems(doc->outline(), 0, deepest), expected.outlineItems);
        EXPECT_LE(deepest, 64);
        EXPECT_FALSE(doc->page(doc->pageCount()));

        for (int i = 0; i < doc->pageCount(); ++i) {
            const auto page = doc->page(i);
            ASSERT_TRUE(page) << i;
            const PageGeometry& g = page->geometry();
            EXPECT_GT(g.shownMediaWidth(), 0);
            EXPECT_GT(g.shownMediaHeight(), 0);
            EXPECT_TRUE(g.rotation() % 90 == 0 && g.rotation() >= 0 && g.rotation() < 360);
            const std::string text = page->text().utf8();
            if (i == 0 && !fixture.readableText.empty()) {
                EXPECT_NE(text.find(fixture.readableText), std::string::npos) << text.substr(0, 200);
            }
            if (!expected.drawn)
                continue;
            const auto raster = page->render(850, 1100, PdfPage::PixelFormat::rgb8);
            if (i == 0) {
                EXPECT_EQ(page->isReadable(), expected.readable);
                if (expected.mustDraw) {
                    EXPECT_TRUE(raster);
                }
                if (!expected.readable) {
                    EXPECT_TRUE(text.empty());
                    EXPECT_FALSE(raster);
                }
            }
            if (i == 1 && fixture.refusedFirstPage) {
                EXPECT_TRUE(page->isReadable());
                EXPECT_NE(text.find(kHostileBodyText), std::string::npos) << text.substr(0, 200);
                EXPECT_TRUE(raster);
            }
        }
    }
}

// Checking a page's drawing instructions must not cost more than reading
// them: a page is checked once, and ordinary pages stay readable.
TEST(HostilePdfs, PageChecksKeepOrdinaryPagesAndRepeatTheirVerdict)
{
    ScratchDir dir;
    writePdf(dir / "plain.pdf", {linesPage({"uno"}), linesPage({"dos"})});
    const auto plain = PdfDocument::open(dir / "plain.pdf");
    ASSERT_TRUE(plain);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(plain->page(i)->isReadable());

    writeBytes(dir / "bomb.pdf", hostilePdf("inflation-bomb").bytes());
    const auto bomb = PdfDocument::open(dir / "bomb.pdf");
    ASSERT_TRUE(bomb);
    for (int round = 0; round < 3; ++round)
        EXPECT_FALSE(bomb->page(0)->isReadable());
}
