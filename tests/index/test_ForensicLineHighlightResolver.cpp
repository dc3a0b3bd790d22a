#include "index/ForensicLineHighlightResolver.h"

#include "platform/PdfDocument.h"
#include "support/PdfFixtures.h"

#include <gtest/gtest.h>

using namespace quillstone;
using namespace quillstone::test;
namespace Resolver = quillstone::ForensicLineHighlightResolver;

namespace {

constexpr double kSize = 12;

double baselineOf(int line) { return 100 + 18.0 * line; }

// A resolved text-layer line box against where the text was drawn: padded
// 3.5 left and right, 1.5 above the glyphs and 2.4 below them.
void expectLineBox(const NormalizedBBox& box, double x, int line, const std::string& text)
{
    SCOPED_TRACE(text);
    const double baseline = baselineOf(line);
    EXPECT_NEAR(box.x, x - 3.5, 1.5);
    EXPECT_NEAR(box.x + box.width, x + textWidth(text, kSize) + 3.5, 2.0);
    EXPECT_NEAR(box.y, baseline - kSize - 1.5, 2.0);
    EXPECT_GT(box.y + box.height, baseline + 2.4);
    EXPECT_LT(box.y + box.height, baseline + 2.4 + 4);
    EXPECT_EQ(box.pageWidth, 612);
    EXPECT_EQ(box.pageHeight, 792);
}

struct OpenedPage {
    std::unique_ptr<PdfDocument> doc;
    std::unique_ptr<PdfPage> page;
};

OpenedPage open(const std::filesystem::path& file, int index = 0)
{
    OpenedPage o;
    o.doc = PdfDocument::open(file);
    if (o.doc)
        o.page = o.doc->page(index);
    return o;
}

std::vector<NormalizedBBox> textLayerBoxes(const PdfPage& page, const std::string& citation)
{
    return Resolver::resolveLineBBoxes(page, citation, {}, {}, std::nullopt);
}

OCRLineBox ocr(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b, std::string text = "x")
{
    return OCRLineBox{l, t, r, b, std::move(text)};
}

const std::vector<std::string> kContract = {
    "CLÁUSULA PRIMERA. OBJETO",
    "El arrendador cede al arrendatario el uso",
    "del local comercial situado en la calle Mayor,",
    "número 12, de la ciudad de Madrid.",
    "CLÁUSULA SEGUNDA. PRECIO",
    "La renta mensual será de mil doscientos euros.",
};

} // namespace

TEST(LineHighlightResolver, ClauseAcrossLinesGivesOneBoxPerLine)
{
    ScratchDir dir;
    writePdf(dir / "c.pdf", {linesPage(kContract)});
    auto o = open(dir / "c.pdf");
    // Collapsed white space in the citation, line feeds on the page: found
    // by the whole-text pattern.
    const std::string citation =
        "El arrendador cede al arrendatario el uso del local comercial situado en la calle Mayor, número 12, de la "
        "ciudad de Madrid.";
    const auto boxes = textLayerBoxes(*o.page, citation);
    ASSERT_EQ(boxes.size(), 3u);
    for (int i = 0; i < 3; ++i)
        expectLineBox(boxes[static_cast<std::size_t>(i)], 72, i + 1, kContract[static_cast<std::size_t>(i) + 1]);

    // Within one line the folded exact search finds a part of it.
    const auto part = textLayerBoxes(*o.page, "LA RENTA MENSUAL SERA");
    ASSERT_EQ(part.size(), 1u);
    EXPECT_NEAR(part[0].x, 72 - 3.5, 1.5);
    EXPECT_NEAR(part[0].x + part[0].width, 72 + textWidth("La renta mensual será") + 3.5, 2.0);

    EXPECT_TRUE(textLayerBoxes(*o.page, "texto que no figura en la página").empty());
    EXPECT_TRUE(textLayerBoxes(*o.page, " \n\t ").empty());
}

TEST(LineHighlightResolver, UsesTheMatchOnTheRequestedPage)
{
    ScratchDir dir;
    FixturePage first = linesPage({"Texto repetido en dos páginas"});
    FixturePage second = linesPage({"otra cosa", "otra más", "Texto repetido en dos páginas"});
    writePdf(dir / "r.pdf", {first, second});
    auto doc = PdfDocument::open(dir / "r.pdf");
    const auto boxes = textLayerBoxes(*doc->page(1), "Texto repetido en dos páginas");
    ASSERT_EQ(boxes.size(), 1u);
    expectLineBox(boxes[0], 72, 2, "Texto repetido en dos páginas");
}

TEST(LineHighlightResolver, AnchorsAndPrefixWhenTheMiddleDiffers)
{
    ScratchDir dir;
    writePdf(dir / "a.pdf",
             {linesPage({"cola uno dos tres cuatro cinco antes",
                         "alfa beta gamma delta epsilon zeta eta",
                         "theta iota kappa lambda mu",
                         "palabras cortas a b c"})});
    auto o = open(dir / "a.pdf");
    const PageText& text = o.page->text();
    const struct {
        const char* citation;
        std::optional<std::string> covers; // the page text the selection covers
    } cases[] = {
        // 12 tokens, middle changed: head = first 5, tail = last 5.
        {"alfa beta gamma delta epsilon OTRA COSA theta iota kappa lambda mu",
         std::string("alfa beta gamma delta epsilon zeta eta\ntheta iota kappa lambda mu")},
        // The tail's words occur before the head on the page: never used,
        // and the prefix of 6 tokens does not occur either.
        {"alfa beta gamma delta epsilon OTRO X uno dos tres cuatro cinco", std::nullopt},
        // Anchors fail (the tail is not on the page): the first six tokens
        // are searched, folded.
        {"ALFA BETA GAMMA DELTA EPSILÓN ZETA nope nada", std::string("alfa beta gamma delta epsilon zeta")},
        // Three one-letter words: no anchors, and too short a prefix.
        {"a b d", std::nullopt},
        // Single letters are found as they stand on the page.
        {"cortas A B C", std::string("cortas a b c")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.citation);
        const auto range = Resolver::findCitationSelection(text, c.citation);
        ASSERT_EQ(range.has_value(), c.covers.has_value());
        if (!range)
            continue;
        std::string covered;
        for (const auto& part : text.selectionsByLine(*range))
            covered += part.text;
        EXPECT_EQ(covered, *c.covers);
    }
    // The anchored selection spans two lines: two boxes.
    EXPECT_EQ(textLayerBoxes(*o.page, cases[0].citation).size(), 2u);
}

TEST(LineHighlightResolver, BoxesStayOnThePage)
{
    ScratchDir dir;
    FixturePage top;
    top.lines.push_back(TextLine{2, 10, "Arriba del todo", kSize});
    writePdf(dir / "t.pdf", {top});
    auto o = open(dir / "t.pdf");
    const auto boxes = textLayerBoxes(*o.page, "Arriba del todo");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].y, 0);  // the padding above is clipped
    EXPECT_EQ(boxes[0].x, 0);  // and so is the padding on the left
}

TEST(LineHighlightResolver, RotatedAndShiftedPagesResolveToTheSameBoxes)
{
    ScratchDir dir;
    const std::string citation = "El arrendador cede al arrendatario el uso del local comercial";
    writePdf(dir / "ref.pdf", {linesPage(kContract)});
    const auto reference = textLayerBoxes(*open(dir / "ref.pdf").page, citation);
    ASSERT_EQ(reference.size(), 2u);
    for (int rotation : {90, 180, 270}) {
        SCOPED_TRACE(rotation);
        const auto file = dir / ("rot" + std::to_string(rotation) + ".pdf");
        writePdf(file, {linesPage(kContract)});
        shiftMediaBox(file, 30, -60);
        setRotation(file, 0, rotation);
        const auto boxes = textLayerBoxes(*open(file).page, citation);
        ASSERT_EQ(boxes.size(), reference.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_NEAR(boxes[i].x, reference[i].x, 0.01);
            EXPECT_NEAR(boxes[i].y, reference[i].y, 0.01);
            EXPECT_NEAR(boxes[i].width, reference[i].width, 0.01);
            EXPECT_NEAR(boxes[i].height, reference[i].height, 0.01);
        }
    }
}

TEST(LineHighlightResolver, OcrAndFallbackSources)
{
    ScratchDir dir;
    FixturePage scan;
    scan.grayBlock = true;
    FixturePage tiny;
    tiny.width = 1;
    tiny.height = 1;
    writePdf(dir / "s.pdf", {scan, tiny});
    auto doc = PdfDocument::open(dir / "s.pdf");
    auto page = doc->page(0);

    // A raster of twice the page size: the clause's two lines, one other.
    const std::vector<OCRLineBox> lines = {ocr(144, 200, 800, 230, "Cláusula tercera: fianza"),
                                           ocr(144, 240, 900, 270, "de dos mensualidades"),
                                           ocr(144, 600, 700, 630, "otra cosa")};
    const Resolver::ImageSize image{1224, 1584};
    auto boxes = Resolver::resolveLineBBoxes(*page, "clausula TERCERA fianza de dos mensualidades", lines, image,
                                             std::nullopt);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_DOUBLE_EQ(boxes[0].x, 72 - 3.5);
    EXPECT_DOUBLE_EQ(boxes[0].y, 100 - 1.5);
    EXPECT_DOUBLE_EQ(boxes[0].width, 328 + 7);
    EXPECT_DOUBLE_EQ(boxes[0].height, 15 + 3);
    // No clause word among the lines: the whole OCR page.
    EXPECT_EQ(Resolver::resolveLineBBoxes(*page, "nada", lines, image, std::nullopt).size(), 3u);
    // A zero image size (as the viewer passes) skips OCR.
    EXPECT_TRUE(Resolver::resolveLineBBoxes(*page, "fianza", lines, {}, std::nullopt).empty());

    // Fallback: padded, in the media box.
    const NormalizedBBox stored(100, 200, 300, 40, 612, 792);
    boxes = Resolver::resolveLineBBoxes(*page, "fianza", {}, {}, stored);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_DOUBLE_EQ(boxes[0].x, 96.5);
    EXPECT_DOUBLE_EQ(boxes[0].y, 198.5);
    EXPECT_DOUBLE_EQ(boxes[0].width, 307);
    EXPECT_DOUBLE_EQ(boxes[0].height, 43);
    // Beyond the page's edge: the padded box overlaps by under a point, so the
    // stored box comes back unchanged.
    const NormalizedBBox outside(616, 200, 50, 40, 612, 792);
    boxes = Resolver::resolveLineBBoxes(*page, "fianza", {}, {}, outside);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], outside);

    // A page of 1 x 1 point: the stored box as it is, or nothing.
    auto speck = doc->page(1);
    EXPECT_EQ(Resolver::resolveLineBBoxes(*speck, "fianza", lines, image, stored),
              std::vector<NormalizedBBox>{stored});
    EXPECT_TRUE(Resolver::resolveLineBBoxes(*speck, "fianza", lines, image, std::nullopt).empty());
}

TEST(LineHighlightResolver, MergeLineRectsOrdersRowsAndJoinsFragments)
{
    // User space: larger y is higher on the page.
    const auto merged = Resolver::mergeLineRects({
        PdfRect{300, 500, 100, 12},   // right half of the upper line
        PdfRect{72, 400, 100, 12},    // lower line
        PdfRect{72, 501.5, 200, 12},  // left half of the upper line, centre 1.5 points off
        PdfRect{72, 460, 50, 12},     // middle line
    });
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0], (PdfRect{72, 500, 328, 13.5}));
    EXPECT_EQ(merged[1], (PdfRect{72, 460, 50, 12}));
    EXPECT_EQ(merged[2], (PdfRect{72, 400, 100, 12}));
    // Centres 3.5 points apart merge (small rectangles), 10 apart do not.
    EXPECT_EQ(Resolver::mergeLineRects({PdfRect{0, 100, 10, 4}, PdfRect{20, 96.5, 10, 4}}).size(), 1u);
    EXPECT_EQ(Resolver::mergeLineRects({PdfRect{0, 100, 10, 4}, PdfRect{20, 90, 10, 4}}).size(), 2u);
}

TEST(LineHighlightResolver, MatchingOcrBoxes)
{
    std::vector<OCRLineBox> boxes;
    for (int i = 0; i < 40; ++i)
        boxes.push_back(ocr(0, i * 20, 100, i * 20 + 15, "linea " + std::to_string(i)));
    auto withWord = [&](std::vector<int> indices) {
        auto copy = boxes;
        for (int i : indices)
            copy[static_cast<std::size_t>(i)].text = "la Fianza depositada";
        return copy;
    };
    // Span 27 > max(16, 4): only the matched boxes.
    auto far = withWord({3, 30});
    auto result = Resolver::matchingOCRBoxes(far, "FIANZA");
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0], far[3]);
    EXPECT_EQ(result[1], far[30]);
    // Span 9: every box from the first to the last match.
    auto near = withWord({3, 12});
    result = Resolver::matchingOCRBoxes(near, "fianza");
    ASSERT_EQ(result.size(), 10u);
    EXPECT_EQ(result.front(), near[3]);
    EXPECT_EQ(result.back(), near[12]);
    // One-character tokens never match; nothing wanted gives nothing.
    EXPECT_TRUE(Resolver::matchingOCRBoxes(near, "a y o").empty());
    EXPECT_TRUE(Resolver::matchingOCRBoxes({}, "fianza").empty());

    // A two-column scan read in reading order: the clause's lines in the
    // left column, the other column's lines sharing only the common words of
    // legal prose. Only the clause's lines (and the gap between them) belong.
    const std::vector<std::string> page = {
        "CLÁUSULA QUINTA. FIANZA",                                   // 0
        "El arrendatario entrega en este acto una fianza legal",     // 1
        "equivalente a dos mensualidades de renta, que el",          // 2
        "arrendador depositará en el organismo autonómico.",         // 3
        "CLÁUSULA SEXTA. OBRAS",                                     // 4
        "El arrendatario no podrá realizar obras sin el",            // 5
        "consentimiento escrito de la parte arrendadora.",           // 6
        "CLÁUSULA NOVENA. NOTIFICACIONES",                           // 7
        "Las partes señalan como domicilio a efectos de este",       // 8
        "contrato el que figura en el encabezamiento, y en él",      // 9
        "se tendrán por hechas las notificaciones de la renta.",     // 10
        "12",                                                        // 11
    };
    std::vector<OCRLineBox> scan;
    for (std::size_t i = 0; i < page.size(); ++i)
        scan.push_back(ocr(0, static_cast<int>(i) * 20, 100, static_cast<int>(i) * 20 + 15, page[i]));
    const std::string clause = "El arrendatario entrega en este acto una fianza legal equivalente a dos mensualidades "
                               "de renta, que el arrendador depositará en el organismo autonómico.";
    result = Resolver::matchingOCRBoxes(scan, clause);
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result.front(), scan[1]);
    EXPECT_EQ(result.back(), scan[3]);

    EXPECT_EQ(Resolver::foldedTokens("Cláusula 12.ª: PRECIO-Renta, y x"),
              (std::vector<std::u16string>{u"clausula", u"12", u"precio", u"renta"}));
    // Pieces are measured in user-perceived characters, not UTF-16 units: a
    // letter with a spacing vowel sign, or one letter outside the BMP, is one
    // character and dropped; two such characters are kept.
    EXPECT_EQ(Resolver::foldedTokens("कि \U0001D49C x \U0001D49C\U0001D49E कपि"),
              (std::vector<std::u16string>{u"\U0001D49C\U0001D49E", u"कपि"}));
    EXPECT_TRUE(Resolver::matchingOCRBoxes({ocr(0, 0, 10, 10, "कि"), ocr(0, 20, 10, 30, "\U0001D49C")},
                                           "कि \U0001D49C").empty());
}

TEST(LineHighlightResolver, OcrLinesGroupPadAndClip)
{
    const PdfRect media{0, 0, 612, 792};
    const Resolver::ImageSize image{612, 792};
    // Two words on one line (centres within the tolerance), one lower line.
    auto boxes = Resolver::lineBBoxesFromOCRBoxes(
        {ocr(300, 100, 400, 120), ocr(50, 102, 250, 122), ocr(50, 200, 150, 220)}, image, media);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], NormalizedBBox(46.5, 98.5, 357, 25, 612, 792));
    EXPECT_EQ(boxes[1], NormalizedBBox(46.5, 198.5, 107, 23, 612, 792));
    // Clipped to the page at its corner.
    boxes = Resolver::lineBBoxesFromOCRBoxes({ocr(0, 0, 10, 10)}, image, media);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], NormalizedBBox(0, 0, 13.5, 11.5, 612, 792));
    EXPECT_TRUE(Resolver::lineBBoxesFromOCRBoxes({ocr(0, 0, 10, 10)}, {1, 500}, media).empty());
    EXPECT_TRUE(Resolver::lineBBoxesFromOCRBoxes({}, image, media).empty());

    // A page turned 90 degrees is rasterised landscape; its lines map back
    // to the unrotated media box.
    const auto turned = Resolver::lineBBoxesFromOCRBoxes({ocr(100, 50, 300, 70)}, {792, 612}, media, 90);
    ASSERT_EQ(turned.size(), 1u);
    // Shown (96.5, 48.5, 207, 23) -> user x 48.5..71.5, y 96.5..303.5.
    EXPECT_NEAR(turned[0].x, 48.5, 1e-9);
    EXPECT_NEAR(turned[0].y, 792 - 303.5, 1e-9);
    EXPECT_NEAR(turned[0].width, 23, 1e-9);
    EXPECT_NEAR(turned[0].height, 207, 1e-9);
}

// What an OCR engine sees on a drawn raster maps back onto the page where
// the ink is, whatever the page's rotation and media box origin.
TEST(LineHighlightResolver, OcrBoxesOfARasterMapBackToTheInk)
{
    ScratchDir dir;
    FixturePage page;
    page.grayBlock = true; // ink at top-left (72, 72), 468 x 264
    for (int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        const auto file = dir / "ink.pdf";
        writePdf(file, {page});
        shiftMediaBox(file, -20, 35);
        setRotation(file, 0, rotation);
        auto doc = PdfDocument::open(file);
        auto p = doc->page(0);
        const auto& g = p->geometry();
        const int width = static_cast<int>(g.shownMediaWidth() * 1.5);
        const int height = static_cast<int>(g.shownMediaHeight() * 1.5);
        const auto raster = p->render(width, height, PdfPage::PixelFormat::grey8);
        ASSERT_TRUE(raster);
        std::int64_t left = width, top = height, right = 0, bottom = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (raster->pixels[static_cast<std::size_t>(y) * width + x] < 128) {
                    left = std::min<std::int64_t>(left, x);
                    top = std::min<std::int64_t>(top, y);
                    right = std::max<std::int64_t>(right, x + 1);
                    bottom = std::max<std::int64_t>(bottom, y + 1);
                }
        const auto boxes = Resolver::lineBBoxesFromOCRBoxes(
            {OCRLineBox{left, top, right, bottom, "tinta"}},
            {static_cast<double>(width), static_cast<double>(height)}, p->mediaBox(), p->rotation());
        ASSERT_EQ(boxes.size(), 1u);
        // The ink padded by 3.5 across and 1.5 along the raster's lines.
        const bool across = rotation == 0 || rotation == 180;
        const double padX = across ? 3.5 : 1.5, padY = across ? 1.5 : 3.5;
        EXPECT_NEAR(boxes[0].x, 72 - padX, 1.0);
        EXPECT_NEAR(boxes[0].y, 72 - padY, 1.0);
        EXPECT_NEAR(boxes[0].width, 468 + 2 * padX, 1.5);
        EXPECT_NEAR(boxes[0].height, 264 + 2 * padY, 1.5);
    }
}
