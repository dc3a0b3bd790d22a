/*
 * Opens small generated PDFs and checks what comes back: text with its position, rendered pixels,
 * outline, permissions and search results. Three coordinate systems meet here: user space with y
 * upwards, top-left boxes with y downwards, and raster pixels; page geometry converts between
 * them. Many tests draw at known points and expect the same stored boxes however the page is
 * turned or its media box shifted. Searches return ranges in the page text, and selectionsByLine
 * turns a range into per-line text and bounds. Input that cannot be opened gives an empty result,
 * not an exception.
 */
#include "platform/PdfDocument.h"

#include "support/PdfFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <future>

using namespace quillstone;
using namespace quillstone::test;

namespace {

// The search tests depend on this wording, its accents and its line breaks, so a change here needs
// their expected texts changed too.
const std::vector<std::string> kLines = {
    "CLÁUSULA PRIMERA. OBJETO",
    "El arrendador cede el uso del local comercial.",
    "Segunda línea con acentos: indemnización.",
};

// A second call with the same name writes the file anew, which the rotation test relies on. The
// file lies in the scratch folder, so dir must outlive its use.
std::filesystem::path makeTextPdf(const ScratchDir& dir, const std::string& name)
{
    const auto file = dir / name;
    writePdf(file, {linesPage(kLines)});
    return file;
}

// Top-left boxes of each text line of page 0, in line order.
std::vector<PdfRect> lineBoxes(const PdfDocument& doc)
{
    auto page = doc.page(0);
    const PageText& text = page->text();
    std::vector<PdfRect> boxes;
    for (const auto& part : text.selectionsByLine(PageText::Range{0, text.length()}))
        if (part.bounds)
            boxes.push_back(page->geometry().userToTopLeft(*part.bounds));
    // Parts without bounds have given no box, so a box's index equals its line's index only when
    // none was left out. Callers compare the count first.
    return boxes;
}

void expectSameBoxes(const std::vector<PdfRect>& actual, const std::vector<PdfRect>& expected)
{
    // A mismatch ends this helper before the loop can index past the shorter list. The calling
    // test itself goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, 0.01) << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 0.01) << i;
        EXPECT_NEAR(actual[i].width, expected[i].width, 0.01) << i;
        EXPECT_NEAR(actual[i].height, expected[i].height, 0.01) << i;
    }
}

} // namespace

TEST(PdfDocument, TextLinesSitWhereTheyWereDrawn)
{
    ScratchDir dir;
    auto doc = PdfDocument::open(makeTextPdf(dir, "plain.pdf"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pageCount(), 1);
    EXPECT_FALSE(doc->isEncrypted());
    EXPECT_TRUE(doc->allowsCommenting());

    auto page = doc->page(0);
    ASSERT_TRUE(page);
    // Page numbers count from 1, while the index given to page() counts from 0.
    EXPECT_EQ(page->pageNumber(), 1);
    EXPECT_EQ(page->mediaBox(), (PdfRect{0, 0, 612, 792}));
    EXPECT_EQ(page->rotation(), 0);
    const std::string text = page->text().utf8();
    for (const auto& line : kLines)
        EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;

    const auto boxes = lineBoxes(*doc);
    // The loop below uses one index for both lists, so a different count has to stop the test
    // here.
    ASSERT_EQ(boxes.size(), kLines.size());
    for (std::size_t i = 0; i < kLines.size(); ++i) {
        SCOPED_TRACE(kLines[i]);
        // The fixture's baselines start 100 points from the top and lie 18 apart, so the third
        // line is at 136. With y growing downwards, maxY is the bottom of a box: the first line's
        // box starts near 88 and ends between 100 and 104.
        const double baseline = 100 + 18.0 * static_cast<double>(i);
        EXPECT_NEAR(boxes[i].x, 72, 1.0);
        EXPECT_NEAR(boxes[i].maxX(), 72 + textWidth(kLines[i]), 1.5);
        // The box spans the glyphs: its top above the baseline by about the
        // font size, its bottom a little below it.
        EXPECT_GT(boxes[i].maxY(), baseline);
        EXPECT_LT(boxes[i].maxY(), baseline + 4);
        EXPECT_NEAR(boxes[i].minY(), baseline - 12, 2.0);
    }
    // An index past the end or below zero gives no page.
    EXPECT_FALSE(doc->page(1));
    EXPECT_FALSE(doc->page(-1));
}

// Rotation and a media box away from (0, 0) change how poppler reports the
// text; the stored boxes must come out the same as on the plain page.
TEST(PdfDocument, RotatedAndShiftedPagesGiveTheSameStoredBoxes)
{
    ScratchDir dir;
    // The document is a temporary that lasts until the end of this statement. That is enough,
    // because lineBoxes returns its own rectangles.
    const auto reference = lineBoxes(*PdfDocument::open(makeTextPdf(dir, "reference.pdf")));
    const struct {
        int rotation;
        double dx, dy;
    } cases[] = {{90, 0, 0}, {180, 0, 0}, {270, 0, 0}, {0, 100, 50}, {90, -30, 200}, {270, 15.5, -40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " shift " << c.dx << "," << c.dy);
        // The plain page is written again for each case, so that shifts and rotations do not add
        // up from one case to the next.
        const auto file = makeTextPdf(dir, "case.pdf");
        if (c.dx != 0 || c.dy != 0)
            shiftMediaBox(file, c.dx, c.dy);
        if (c.rotation != 0)
            setRotation(file, 0, c.rotation);
        auto doc = PdfDocument::open(file);
        ASSERT_TRUE(doc);
        auto page = doc->page(0);
        EXPECT_EQ(page->rotation(), c.rotation);
        // The media box is reported as stored: it keeps 612 x 792 even on a page turned by 90
        // degrees, and only its origin moves.
        EXPECT_EQ(page->mediaBox(), (PdfRect{c.dx, c.dy, 612, 792}));
        expectSameBoxes(lineBoxes(*doc), reference);
    }
}

TEST(PdfDocument, RasterMatchesTheGeometryOnRotatedShiftedPages)
{
    ScratchDir dir;
    // A grey block at top-left (72, 72), 468 x 264, and nothing else.
    FixturePage blockPage;
    blockPage.grayBlock = true;
    // In top-left points the block covers x from 72 to 540 and y from 72 to 336. It is off centre
    // on the page, so a wrong rotation moves it to another place.
    const PdfRect block{72, 72, 468, 264};
    for (int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        const auto file = dir / "block.pdf";
        writePdf(file, {blockPage});
        // With an origin away from zero, a conversion that forgets the media box's corner puts the
        // samples in the wrong place.
        shiftMediaBox(file, 40, -25);
        setRotation(file, 0, rotation);
        auto doc = PdfDocument::open(file);
        auto page = doc->page(0);
        const auto& g = page->geometry();
        // The raster gets one pixel per point. At 90 and 270 degrees the sides change places,
        // giving 792 x 612.
        const int width = static_cast<int>(g.shownMediaWidth());
        const int height = static_cast<int>(g.shownMediaHeight());
        for (auto format : {PdfPage::PixelFormat::grey8, PdfPage::PixelFormat::rgb8}) {
            const auto raster = page->render(width, height, format);
            ASSERT_TRUE(raster);
            const int channels = format == PdfPage::PixelFormat::grey8 ? 1 : 3;
            // The exact size shows that rows follow each other without padding, which the index in
            // at() takes for granted.
            ASSERT_EQ(raster->pixels.size(), static_cast<std::size_t>(width * height * channels));
            // Reads the first channel of a pixel: rows times width plus column, times the number
            // of channels. For a grey block on white one channel is enough.
            auto at = [&](double x, double y) {
                return raster->pixels[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * channels];
            };
            // The block is shrunk by 10 points a side, to 82..530 by 82..326, so that smoothed
            // edges and rounding do not touch the samples. Its opposite corners are still opposite
            // corners after any quarter turn.
            const PdfRect inside = g.userToRaster(g.topLeftToUser(block.grownBy(-10, -10)), width, height);
            // This small square lies below and to the left of the block, so its centre must be
            // pure white.
            const PdfRect outside = g.userToRaster(g.topLeftToUser(PdfRect{20, 600, 10, 10}), width, height);
            EXPECT_LT(at(inside.minX(), inside.minY()), 128);
            EXPECT_LT(at(inside.maxX(), inside.maxY()), 128);
            EXPECT_EQ(at(outside.midX(), outside.midY()), 255);
        }
    }
}

TEST(PdfDocument, RenderGivesExactlyTheAskedSize)
{
    ScratchDir dir;
    auto doc = PdfDocument::open(makeTextPdf(dir, "size.pdf"));
    auto page = doc->page(0);
    const auto grey = page->render(1082, 1400, PdfPage::PixelFormat::grey8);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->width, 1082);
    EXPECT_EQ(grey->height, 1400);
    EXPECT_EQ(grey->pixels.size(), 1082u * 1400u);
    // A row of 33 rgb pixels has 99 bytes. If rows were padded to a multiple of four, the total
    // would be 1700 instead of 1683.
    const auto odd = page->render(33, 17, PdfPage::PixelFormat::rgb8);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->pixels.size(), 33u * 17u * 3u);
    EXPECT_FALSE(page->render(0, 10, PdfPage::PixelFormat::grey8));
    EXPECT_FALSE(page->render(10, -1, PdfPage::PixelFormat::grey8));
    // The side itself is too long here: 100000 x 10 is a million pixels, fewer than the 1082 x
    // 1400 rendered above.
    EXPECT_FALSE(page->render(100000, 10, PdfPage::PixelFormat::grey8));
}

TEST(PdfDocument, OutlineGivesTitlesAndDestinationPages)
{
    ScratchDir dir;
    const auto file = dir / "outline.pdf";
    // An outline entry gives its title, its page counted from 1 and the index of its parent in
    // this list, with -1 for the top level. The document reports pages from 0, so "Cláusula 2" on
    // page 2 is expected at pageIndex 1.
    writePdf(file, {linesPage({"uno"}), linesPage({"dos"}), linesPage({"tres"})},
             {{"CAPÍTULO I", 1, -1}, {"Cláusula 1", 1, 0}, {"Cláusula 2", 2, 0}, {"CAPÍTULO II", 3, -1}});
    auto doc = PdfDocument::open(file);
    ASSERT_TRUE(doc);
    const auto outline = doc->outline();
    // The checks below index into the outline, so its shape is settled first.
    ASSERT_EQ(outline.size(), 2u);
    EXPECT_EQ(outline[0].title, "CAPÍTULO I");
    EXPECT_EQ(outline[0].pageIndex, 0);
    ASSERT_EQ(outline[0].children.size(), 2u);
    EXPECT_EQ(outline[0].children[0].title, "Cláusula 1");
    EXPECT_EQ(outline[0].children[0].pageIndex, 0);
    EXPECT_EQ(outline[0].children[1].pageIndex, 1);
    EXPECT_EQ(outline[1].title, "CAPÍTULO II");
    EXPECT_EQ(outline[1].pageIndex, 2);

    EXPECT_TRUE(PdfDocument::open(makeTextPdf(dir, "none.pdf"))->outline().empty());
}

TEST(PdfDocument, PermissionsAndPasswords)
{
    ScratchDir dir;
    const auto restricted = makeTextPdf(dir, "restricted.pdf");
    // Such a file is encrypted and yet opens without a password. Its text stays readable; what it
    // denies is commenting.
    restrictPermissions(restricted);
    auto doc = PdfDocument::open(restricted);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->isEncrypted());
    EXPECT_FALSE(doc->allowsCommenting());
    EXPECT_NE(doc->page(0)->text().utf8().find("OBJETO"), std::string::npos);

    const auto locked = makeTextPdf(dir, "locked.pdf");
    requirePassword(locked, "s3cret");
    // When a password is needed, open gives nothing, the same as for a damaged file.
    EXPECT_FALSE(PdfDocument::open(locked));
}

TEST(PdfDocument, UnopenableInputGivesNothing)
{
    ScratchDir dir;
    writeBytes(dir / "garbage.pdf", "this is not a PDF at all");
    writeBytes(dir / "empty.pdf", "");
    const std::string good = readBytes(makeTextPdf(dir, "whole.pdf"));
    // The first 40 bytes keep the PDF header but lose the cross-reference table and trailer, which
    // stand at the end.
    writeBytes(dir / "truncated.pdf", good.substr(0, 40));
    std::filesystem::create_directory(dir / "folder.pdf");
    ASSERT_EQ(mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);

    for (const char* name : {"garbage.pdf", "empty.pdf", "truncated.pdf", "folder.pdf", "pipe.pdf", "missing.pdf"}) {
        SCOPED_TRACE(name);
        // A FIFO must not block the caller: run with a deadline.
        auto opened = std::async(std::launch::async, [&] { return PdfDocument::open(dir / name) != nullptr; });
        // The result is waited for with a limit before get(), which would wait without one.
        ASSERT_EQ(opened.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_FALSE(opened.get());
    }
}

TEST(PdfDocument, PagesWithoutTextAndOddFileNames)
{
    ScratchDir dir;
    FixturePage image;
    image.grayBlock = true;
    // A file name that is not UTF-8 still opens.
    const std::filesystem::path file = dir.path() / std::string("scan-\xff\xfe.pdf");
    // The page without text comes first and one with text second, so the empty result below
    // belongs to the page and not to the whole file.
    writePdf(file, {image, linesPage({"texto"})});
    auto doc = PdfDocument::open(file);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->pageCount(), 2);
    auto page = doc->page(0);
    EXPECT_TRUE(page->text().empty());
    // A range past the end of an empty text gives no parts and no error.
    EXPECT_TRUE(page->text().selectionsByLine(PageText::Range{0, 10}).empty());
    EXPECT_FALSE(page->text().findFolded("texto"));
    EXPECT_EQ(doc->page(1)->text().utf8().substr(0, 5), "texto");
}

TEST(PageText, FoldedSearchAndSelectionsByLine)
{
    ScratchDir dir;
    auto doc = PdfDocument::open(makeTextPdf(dir, "search.pdf"));
    auto page = doc->page(0);
    const PageText& text = page->text();

    const struct {
        const char* needle;
        const char* expected; // the page text the match covers
    } cases[] = {
        {"clausula primera", "CLÁUSULA PRIMERA"},
        {"INDEMNIZACIÓN", "indemnización"},
        {"Linea con ACENTOS", "línea con acentos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.needle);
        const auto found = text.findFolded(c.needle);
        // found is dereferenced next, so a missing match has to stop the test here.
        ASSERT_TRUE(found);
        const auto parts = text.selectionsByLine(*found);
        ASSERT_EQ(parts.size(), 1u);
        // Matching ignores case and accents, but the range must point into the page's own text:
        // "clausula primera" brings back "CLÁUSULA PRIMERA".
        EXPECT_EQ(parts[0].text, c.expected);
    }
    EXPECT_FALSE(text.findFolded("arrendatario"));
    // The search starts where asked.
    const auto first = text.findFolded("el");
    ASSERT_TRUE(first);
    // Starting one past the first match keeps the search from returning that match again.
    const auto later = text.findFolded("el", first->location + 1);
    ASSERT_TRUE(later);
    EXPECT_GT(later->location, first->location);

    // A range over two lines gives two parts, the first ending at its line feed.
    const auto objeto = text.findFolded("OBJETO");
    const auto local = text.findFolded("local");
    ASSERT_TRUE(objeto && local);
    // The range runs from the start of "OBJETO" to the end of "local", so its length is the second
    // match's end less the first one's start.
    const auto parts = text.selectionsByLine(
        PageText::Range{objeto->location, local->location + local->length - objeto->location});
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].text, "OBJETO\n");
    EXPECT_EQ(parts[1].text, "El arrendador cede el uso del local");
    ASSERT_TRUE(parts[0].bounds && parts[1].bounds);
    EXPECT_GT(parts[0].bounds->minY(), parts[1].bounds->maxY()); // user space: the first line is higher
}

TEST(PageText, WordsAcrossWhiteSpaceRuns)
{
    ScratchDir dir;
    auto doc = PdfDocument::open(makeTextPdf(dir, "words.pdf"));
    auto page = doc->page(0);
    const PageText& text = page->text();
    // covers is the page text that the match must span, with the page's own line feeds and letter
    // case; an empty optional means that no match may be found.
    const struct {
        const char* needle;
        std::optional<std::string> covers;
    } cases[] = {
        // Line feeds on the page stand between words like any space.
        {"objeto el ARRENDADOR", std::string("OBJETO\nEl arrendador")},
        {"  comercial.\t\tSegunda  ", std::string("comercial.\nSegunda")},
        // Letter case is ignored, diacritics are not.
        {"SEGUNDA LÍNEA", std::string("Segunda línea")},
        {"segunda linea", std::nullopt},
        // Words must follow each other.
        {"cede uso", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.needle);
        const auto found = text.findWords(c.needle);
        // Presence is compared first, so that an expected miss can skip the rest and covers is
        // read only when it is set.
        ASSERT_EQ(found.has_value(), c.covers.has_value());
        if (!found)
            continue;
        // A match may run over several lines, so the parts are joined again. Each part keeps its
        // line feed, which is why "OBJETO\nEl arrendador" comes out whole.
        std::string covered;
        for (const auto& part : text.selectionsByLine(*found))
            covered += part.text;
        EXPECT_EQ(covered, *c.covers);
    }
}

// poppler gives a footer's left and right parts, on one baseline, as two
// lines (here even apart, each after its column); a reader sees one. Two
// columns stay two columns, whichever way the page is turned.
TEST(PageText, LinesAreTheVisualLinesOfThePage)
{
    const std::string folio = "Folio 001 · Instrumento Original";
    const std::string pageLabel = "Página 1 de 2";
    // The label is set flush right: its end falls on 540, which is 72 points in from the 612-point
    // page's right edge.
    const double labelX = 540 - textWidth(pageLabel, 9);
    const std::vector<std::string> left = {"La primera columna habla", "de la fianza y de la", "renta del local."};
    const std::vector<std::string> right = {"La segunda columna trata", "del plazo y de la", "entrega de llaves."};
    FixturePage page = linesPage({"CLÁUSULA PRIMERA. OBJETO", "El arrendador cede el uso del local comercial."});
    for (std::size_t i = 0; i < left.size(); ++i) {
        const double baseline = 200 + 18.0 * static_cast<double>(i);
        // Left and right lines are added in turn on shared baselines at 200, 218 and 236. The
        // drawing order thus runs across the columns, and reading each column on its own cannot
        // come from that order.
        page.lines.push_back(TextLine{72, baseline, left[i], 12});
        page.lines.push_back(TextLine{330, baseline, right[i], 12});
    }
    // Both footer parts stand on baseline 740 with a wide gap between them, and are expected back
    // as one line.
    page.lines.push_back(TextLine{72, 740, folio, 9});
    page.lines.push_back(TextLine{labelX, 740, pageLabel, 9});

    ScratchDir dir;
    for (int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(testing::Message() << "rotation " << rotation);
        const auto file = dir / "footer.pdf";
        writePdf(file, {page});
        if (rotation != 0)
            setRotation(file, 0, rotation);
        auto doc = PdfDocument::open(file);
        ASSERT_TRUE(doc);
        auto pdfPage = doc->page(0);
        const PageText& text = pdfPage->text();
        SCOPED_TRACE(text.utf8());

        // The page text line by line, as the index reads it.
        std::vector<std::string> lines;
        for (const auto& part : text.selectionsByLine(PageText::Range{0, text.length()})) {
            std::string line = part.text;
            // Parts of a longer range end in their line feed, which is dropped to compare with the
            // drawn strings.
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            lines.push_back(line);
        }
        // Two heading lines, three from each column and one joined footer make 9. Were the footer
        // left in two lines, there would be 10.
        EXPECT_EQ(lines.size(), 2 + left.size() + right.size() + 1);
        // The two parts are joined by a single space, however wide the gap on the page is.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), folio + " " + pageLabel), 1);
        for (const auto& column : {left, right}) {
            for (std::size_t i = 0; i < column.size(); ++i) {
                const auto at = std::find(lines.begin(), lines.end(), column[i]);
                // The line before this one is read next, so a line that was not found must stop
                // the test.
                ASSERT_NE(at, lines.end()) << column[i];
                if (i > 0) {
                    EXPECT_EQ(*(at - 1), column[i - 1]); // a column's lines follow each other
                }
            }
        }

        // The joined line's characters keep the boxes they were drawn in.
        const struct {
            const std::string& piece;
            double x;
        } pieces[] = {{folio, 72}, {pageLabel, labelX}};
        for (const auto& piece : pieces) {
            SCOPED_TRACE(piece.piece);
            const auto found = text.findFolded(piece.piece);
            ASSERT_TRUE(found);
            const auto parts = text.selectionsByLine(*found);
            ASSERT_EQ(parts.size(), 1u);
            ASSERT_TRUE(parts[0].bounds);
            // The bounds are turned back into top-left points, so the same expected numbers serve
            // all four rotations.
            const PdfRect box = pdfPage->geometry().userToTopLeft(*parts[0].bounds);
            EXPECT_NEAR(box.x, piece.x, 1.0);
            EXPECT_NEAR(box.maxX(), piece.x + textWidth(piece.piece, 9), 1.5);
            // The footer is set in 9 points, so the top of its box is expected about 740 - 9 = 731
            // from the top.
            EXPECT_NEAR(box.minY(), 740 - 9, 2.0);
        }
        // A search across the join finds both parts on the one line.
        const auto across = text.findFolded("Instrumento Original Página 1");
        ASSERT_TRUE(across);
        EXPECT_EQ(text.selectionsByLine(*across).size(), 1u);
    }
}
