/*
 * Checks the order in which recognised text boxes are read on a page. Boxes carry short labels as
 * text, so the sorter's output can be compared as one string such as "L1 L2 R1 R2". The layouts
 * run from a single column to three, with headings, footers, tables and lines in pieces, and a
 * separate test covers a box that qualifies as header and footer at once. The last test calls the
 * gutter search directly and compares the gaps it finds as numbers.
 */
#include "reading/OCRLayoutSorter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace quillstone;

namespace {

// Coordinates go left, top, right, bottom. The text serves as the box's name in the expected
// strings.
OCRLineBox B(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b, std::string text)
{
    return OCRLineBox{l, t, r, b, std::move(text)};
}

std::string texts(const std::vector<OCRLineBox>& boxes)
{
    std::string out;
    for (const auto& b : boxes) out += (out.empty() ? "" : " ") + b.text;
    return out;
}

// A two-column page (columns 0-450 and 550-1000) with rows at the given tops.
std::vector<OCRLineBox> twoColumns(const std::vector<std::int64_t>& tops, std::vector<OCRLineBox> extra = {})
{
    // Left and right boxes are added in turn and the extras come last, wherever they lie on the
    // page. Three rows give L1 R1 L2 R2 L3 R3, so reading by columns has to rearrange the input,
    // and a title has to move from the end to the front.
    std::vector<OCRLineBox> boxes;
    int i = 1;
    for (auto top : tops) {
        boxes.push_back(B(0, top, 450, top + 20, std::string("L") + std::to_string(i)));
        boxes.push_back(B(550, top, 1000, top + 20, std::string("R") + std::to_string(i)));
        ++i;
    }
    boxes.insert(boxes.end(), extra.begin(), extra.end());
    return boxes;
}

} // namespace

TEST(OCRLayoutSorter, ReadingOrderOfPageLayouts)
{
    struct Case {
        const char* name;
        std::vector<OCRLineBox> input;
        const char* expected;
    };
    // The gutter between the two standard columns runs from 450 to 550. One box from 420 to 580
    // leaves it usable, but S1 and S2 both cover it, and the page is then read row by row. X spans
    // 480 to 520, so its centre is 500, the middle of the gutter, and it goes right. In the
    // three-gutter case the gaps are 60, 80 and 60 wide; the 80 and the left 60 are kept, so C and
    // D share the last column and are read line by line.
    const std::vector<Case> cases = {
        {"empty", {}, ""},
        {"single box", {B(5, 5, 50, 20, "a")}, "a"},
        {"full-width lines only, top to bottom",
         {B(0, 60, 1000, 80, "c"), B(0, 0, 990, 20, "a"), B(10, 30, 1000, 50, "b")}, "a b c"},
        {"five narrow boxes: no columns",
         {B(0, 0, 300, 20, "a1"), B(700, 0, 1000, 20, "b1"), B(0, 30, 300, 50, "a2"), B(700, 30, 1000, 50, "b2"),
          B(0, 60, 300, 80, "a3")},
         "a1 b1 a2 b2 a3"},
        {"two columns with title, middle paragraph and footer",
         twoColumns({40, 70, 100, 200, 230},
                    {B(0, 0, 1000, 20, "T"), B(0, 140, 1000, 170, "P"), B(0, 300, 1000, 320, "F")}),
         "T L1 L2 L3 R1 R2 R3 P L4 L5 R4 R5 F"},
        {"a gutter crossed by one narrow box still separates columns",
         twoColumns({40, 70, 100}, {B(420, 120, 580, 135, "S")}), "L1 L2 L3 R1 R2 R3 S"},
        {"two overlapping boxes across the gutter interrupt it",
         twoColumns({40, 70, 100}, {B(420, 120, 580, 135, "S1"), B(430, 150, 570, 165, "S2")}),
         "L1 R1 L2 R2 L3 R3 S1 S2"},
        {"columns of 5 and 2: line grouping, full-width boxes included",
         {B(0, 0, 1000, 20, "T"), B(0, 40, 450, 60, "L1"), B(550, 40, 1000, 60, "R1"), B(0, 70, 450, 90, "L2"),
          B(550, 70, 1000, 90, "R2"), B(0, 100, 450, 120, "L3"), B(0, 130, 450, 150, "L4"),
          B(0, 160, 450, 180, "L5")},
         "T L1 R1 L2 R2 L3 L4 L5"},
        {"three gutters: the two widest make three columns",
         {B(0, 0, 200, 20, "A1"), B(260, 0, 460, 20, "B1"), B(540, 0, 740, 20, "C1"), B(800, 0, 1000, 20, "D1"),
          B(0, 30, 200, 50, "A2"), B(260, 30, 460, 50, "B2"), B(540, 30, 740, 50, "C2"), B(800, 30, 1000, 50, "D2"),
          B(0, 60, 200, 80, "A3"), B(260, 60, 460, 80, "B3"), B(540, 60, 740, 80, "C3"), B(800, 60, 1000, 80, "D3")},
         "A1 A2 A3 B1 B2 B3 C1 D1 C2 D2 C3 D3"},
        {"a short centred heading across the gutter comes before both columns",
         twoColumns({40, 70, 100}, {B(350, 5, 650, 25, "H")}), "H L1 L2 L3 R1 R2 R3"},
        {"a short centred line between column parts is read between them",
         twoColumns({40, 70, 100, 200, 230}, {B(380, 140, 620, 160, "M")}), "L1 L2 L3 R1 R2 R3 M L4 L5 R4 R5"},
        {"a single column with paragraph ends, a centred heading and a footer stays top to bottom",
         {B(0, 0, 1000, 20, "a1"), B(0, 30, 1000, 50, "a2"), B(0, 60, 380, 80, "a3"), B(350, 100, 650, 120, "H"),
          B(0, 140, 1000, 160, "b1"), B(0, 170, 1000, 190, "b2"), B(0, 200, 300, 220, "b3"),
          B(0, 230, 1000, 250, "c1"), B(0, 260, 420, 280, "c2"), B(450, 320, 550, 335, "F")},
         "a1 a2 a3 H b1 b2 b3 c1 c2 F"},
        {"justified lines cut into word pieces stay whole, in order",
         {B(0, 0, 300, 20, "a1"), B(360, 0, 620, 20, "a2"), B(700, 0, 1000, 20, "a3"), B(0, 30, 180, 50, "b1"),
          B(240, 30, 560, 50, "b2"), B(640, 30, 1000, 50, "b3"), B(0, 60, 420, 80, "c1"), B(480, 60, 1000, 80, "c2"),
          B(0, 90, 350, 110, "d1")},
         "a1 a2 a3 b1 b2 b3 c1 c2 d1"},
        {"a table of three columns inside a single column is read row by row",
         {B(0, 0, 1000, 20, "p1"), B(0, 30, 1000, 50, "p2"), B(0, 70, 180, 90, "k1"), B(400, 70, 520, 90, "v1"),
          B(800, 70, 1000, 90, "w1"), B(0, 100, 260, 120, "k2"), B(400, 100, 470, 120, "v2"),
          B(800, 100, 930, 120, "w2"), B(0, 130, 120, 150, "k3"), B(400, 130, 560, 150, "v3"),
          B(800, 130, 960, 150, "w3"), B(0, 170, 1000, 190, "q1"), B(0, 200, 600, 220, "q2")},
         "p1 p2 k1 v1 w1 k2 v2 w2 k3 v3 w3 q1 q2"},
        {"a table whose cells are all as wide is still read row by row",
         {B(0, 0, 1000, 20, "p1"), B(0, 40, 250, 60, "k1"), B(400, 40, 600, 60, "v1"), B(800, 40, 1000, 60, "w1"),
          B(0, 70, 250, 90, "k2"), B(400, 70, 600, 90, "v2"), B(800, 70, 1000, 90, "w2"), B(0, 100, 250, 120, "k3"),
          B(400, 100, 600, 120, "v3"), B(800, 100, 1000, 120, "w3"), B(0, 140, 1000, 160, "q1")},
         "p1 k1 v1 w1 k2 v2 w2 k3 v3 w3 q1"},
        {"two columns whose lines come in pieces",
         twoColumns({40, 70, 100}, {B(0, 130, 200, 150, "L4a"), B(260, 130, 450, 150, "L4b"),
                                    B(550, 130, 700, 150, "R4a"), B(760, 130, 1000, 150, "R4b")}),
         "L1 L2 L3 L4a L4b R1 R2 R3 R4a R4b"},
        {"a centre on the boundary belongs to the right column",
         twoColumns({40, 70, 100}, {B(480, 10, 520, 25, "X")}), "L1 L2 L3 X R1 R2 R3"},
        {"line grouping by vertical overlap",
         {B(300, 121, 400, 141, "c"), B(200, 105, 300, 125, "b"), B(0, 100, 100, 120, "a")}, "a b c"},
        {"within a line, left to right even when the right box is higher",
         {B(0, 104, 100, 124, "left"), B(500, 100, 600, 120, "right")}, "left right"},
    };
    // In the last case "left" spans rows 104 to 124 and "right" 100 to 120. They share 16 of their
    // 20 rows and so form one line; sorting by top alone would put "right" first.
    for (const Case& c : cases) {
        const auto sorted = OCRLayoutSorter::sort(c.input);
        EXPECT_EQ(texts(sorted), c.expected) << c.name;
        // Every box exactly once.
        auto a = c.input, b = sorted;
        // Both lists are put in label order so that equality compares whole boxes, coordinates
        // included. Labels must be unique within a case, because std::sort promises no order among
        // equal ones.
        auto key = [](const OCRLineBox& x, const OCRLineBox& y) { return x.text < y.text; };
        std::sort(a.begin(), a.end(), key);
        std::sort(b.begin(), b.end(), key);
        EXPECT_EQ(a, b) << c.name;
    }
}

TEST(OCRLayoutSorter, BoxThatIsBothHeaderAndFooterIsEmittedOnce)
{
    // All column boxes within an 8-pixel band: a full-width box at 104 passes
    // both the header test (bottom <= 104) and the footer test (top >= 104).
    std::vector<OCRLineBox> boxes;
    // Tops run from 100 to 102 and bottoms from 106 to 108, so 104 is the middle of the band.
    for (int i = 0; i < 3; ++i) {
        boxes.push_back(B(100, 100 + i, 300, 106 + i, std::string("L") + std::to_string(i)));
        boxes.push_back(B(700, 100 + i, 900, 106 + i, std::string("R") + std::to_string(i)));
    }
    // Top and bottom are both 104, which is what lets one box pass both tests; with any positive
    // height it would fail at least one.
    boxes.push_back(B(0, 104, 1000, 104, "W"));
    const auto sorted = OCRLayoutSorter::sort(boxes);
    EXPECT_EQ(sorted.size(), boxes.size());
    EXPECT_EQ(std::count_if(sorted.begin(), sorted.end(), [](const auto& b) { return b.text == "W"; }), 1);
    // W also has a fixed place: it comes out as a header, before both columns, and not after them.
    EXPECT_EQ(texts(sorted), "W L0 L1 L2 R0 R1 R2");
}

TEST(OCRLayoutSorter, GutterSearchMergesSliversAndDropsMarginsAndNarrowGaps)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::int64_t>> spans; // each span given twice (coverage 2)
        std::vector<std::pair<double, double>> expected;
    };
    // On a width of 1000, 1% is 10 units. A sliver of 5 units is absorbed, so 100-200 and 205-300
    // become one gap; at 6 units they stay apart. A gap of 11 units is dropped and one of 12 kept.
    // Of the gaps 60, 80 and 60 wide, the 80 and the first 60 remain, listed left to right.
    const std::vector<Case> cases = {
        {"sliver of 0.5% merges", {{0, 100}, {200, 205}, {300, 1000}}, {{100, 300}}},
        {"sliver of 0.6% does not", {{0, 100}, {200, 206}, {300, 1000}}, {{100, 200}, {206, 300}}},
        {"gap at the left margin dropped", {{5, 400}, {500, 1000}}, {{400, 500}}},
        {"gap at the right margin dropped", {{0, 400}, {500, 995}}, {{400, 500}}},
        {"gap narrower than 1.2% dropped", {{0, 400}, {411, 1000}}, {}},
        {"gap of 1.2% kept", {{0, 400}, {412, 1000}}, {{400, 412}}},
        {"widest two of three, by position",
         {{0, 200}, {260, 460}, {540, 740}, {800, 1000}},
         {{200, 260}, {460, 540}}},
    };
    for (const Case& c : cases) {
        std::vector<OCRLineBox> boxes;
        for (auto [l, r] : c.spans) {
            // Two rows with the same horizontal extent, because a single box across a gap doesn't
            // close it, as the sorter case with one crossing box shows.
            boxes.push_back(B(l, 0, r, 10, ""));
            boxes.push_back(B(l, 20, r, 30, ""));
        }
        EXPECT_EQ(OCRLayoutSorter::findLayoutColumns(boxes, 0, 1000, 1000), c.expected) << c.name;
    }
    // No boxes: the whole width is one gap, which touches both margins.
    EXPECT_TRUE(OCRLayoutSorter::findLayoutColumns({}, 0, 1000, 1000).empty());
}
