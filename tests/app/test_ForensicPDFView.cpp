/*
 * Drives ForensicPDFView in shown windows over PDFs written for each test, and checks both what
 * the viewer reports and what it paints. A test builds a jump with target(), hands it over through
 * refresh or setTarget, lets settle() run the event loop until the page is drawn and the pulse has
 * ended, then compares rectangles or scans a grab of the viewport for amber pixels. Interaction
 * holds are counted in one coordinator shared by the whole process, so each viewer has to give its
 * holds back before the next test starts. Appearance and language are process-wide too, which is
 * why tests that switch them do so before building a view.
 */
#include "app/support/WidgetShots.h"
#include "index/L10n.h"
#include "platform/PdfDocument.h"
#include "platform/PdfPage.h"
#include "reading/ViewerHoldCoordinator.h"
#include "support/HostilePdfs.h"
#include "support/PdfFixtures.h"
#include "theme/QuillstonePalette.h"
#include "theme/QuillstoneTheme.h"
#include "viewer/ForensicPDFView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>

using namespace quillstone;
namespace fs = std::filesystem;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

// Has to stay one whole line of contractLines and plain ASCII: expectedTextRect searches for these
// bytes and uses the byte offsets as indexes of character boxes.
const std::string kCited = "The Contractor shall indemnify the Owner against latent defects.";

// Only the heading depends on the page number. The cited line is the same on each page, so the
// text alone cannot tell the viewer which page a jump means; the page number must.
std::vector<std::string> contractLines(int page)
{
    return {
        "CONSTRUCTION AGREEMENT - SECTION " + std::to_string(page),
        "This agreement is made between the Owner and the Contractor named below.",
        "The works shall be completed within the period stated in Schedule B.",
        "Payment is due within thirty days of each certified valuation.",
        kCited,
        "Any dispute shall be referred to arbitration under the rules in force.",
        "Notices shall be given in writing to the addresses stated herein.",
    };
}

// A three-page agreement; the cited line is the fifth line of every page.
fs::path writeAgreement(const test::ScratchDir& dir, const std::string& name)
{
    const fs::path file = dir / name;
    test::writePdf(file, {test::linesPage(contractLines(1)), test::linesPage(contractLines(2)),
                          test::linesPage(contractLines(3))});
    return file;
}

// Polls through QTest::qWait, which keeps the event loop turning, so timers, queued signals and
// repaints go on while a test waits. The condition is tested before the clock, so one that already
// holds returns at once, whatever the limit.
bool waitFor(const std::function<bool()>& done, int milliseconds = 8000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

// Builds a jump that counts as new, because each call makes its own token; a test that wants a
// repeated jump copies an existing target instead. The box is the whole clause on a 612 by 792
// page, shown when there is neither matching text nor stored line boxes.
ForensicJumpTarget target(const fs::path& file, std::int64_t page, const std::string& citation)
{
    ForensicJumpTarget t;
    t.filePath = QString::fromStdString(file.string());
    t.pageNumber = page;
    t.bbox = NormalizedBBox(72, 80, 400, 30, 612, 792);
    t.citationText = QString::fromStdString(citation);
    t.jumpToken = QUuid::createUuid();
    return t;
}

// Shows the view and waits until the active page is drawn and the pulse is over.
void settle(ForensicPDFView& view)
{
    // An active index below zero means that no page is highlighted, so there is no drawing to wait
    // for. A failed ASSERT here leaves only this helper; the calling test goes on with its own
    // checks.
    ASSERT_TRUE(waitFor([&] { return view.activePageIndex() < 0 || view.isPageDrawn(view.activePageIndex()); }));
    // The colour changes while the pulse runs, and isAmber needs the final one, so a grab taken
    // earlier could measure too small an area or none.
    ASSERT_TRUE(waitFor([&] { return view.pulseOpacity() >= 1.0; }));
    QApplication::processEvents();
}

// Separates the highlight from paper, ink and stage by warmth, not by an exact colour, so it
// serves both palettes. White has red minus blue of 0 and fails; (250, 240, 200) has 50 and
// passes; (250, 240, 215) has 35 and fails.
bool isAmber(QColor c)
{
    return c.red() - c.blue() >= 40 && c.red() >= c.green();
}

// Grows one rectangle over all amber pixels, so separate patches come back as a single box that
// includes the gap between them. Uniting with a null QRect yields the other operand, hence an
// image without amber returns QRect(), which callers compare against.
QRect amberBounds(const QImage& image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isAmber(image.pixelColor(x, y))) {
                bounds = bounds.united(QRect(x, y, 1, 1));
            }
        }
    }
    return bounds;
}

// Where poppler itself puts the cited text on the page, in the viewport.
QRectF expectedTextRect(const fs::path& file, int pageIndex, const ForensicPDFView& view)
{
    // Takes the position from the page's raw character boxes and not from the viewer's own text
    // search, so that a mistake in that search cannot confirm itself.
    const test::RawPageLayout layout = test::rawPageLayout(file, pageIndex);
    const std::size_t at = layout.text.find(kCited);
    if (at == std::string::npos) {
        // An empty rectangle tells the caller that the text is missing; the caller asserts on it
        // before comparing anything.
        return {};
    }
    QRectF text;
    for (std::size_t i = at; i < at + kCited.size(); ++i) {
        const test::CharBox& b = layout.boxes[i];
        // normalized() puts the corners in order whichever way up a box is given; without it a box
        // of negative height could spoil the union.
        text = text.united(QRectF(QPointF(b.x1, b.y1), QPointF(b.x2, b.y2)).normalized());
    }
    const auto document = PdfDocument::open(file);
    const auto page = document->page(pageIndex);
    const QRectF shown = view.pageRect(pageIndex);
    // The mapping only scales and shifts, so the character boxes must already be in the
    // orientation in which the page is displayed, rotation included. Adding the origin of the
    // shown page then gives viewport coordinates, with the scroll position accounted for.
    const PageGeometry::ScaleShift m = page->geometry().displayToRaster(shown.width(), shown.height());
    return {shown.x() + m.offsetX + text.x() * m.scaleX, shown.y() + m.offsetY + text.y() * m.scaleY,
            text.width() * m.scaleX, text.height() * m.scaleY};
}

// Gives each test its own scratch folder object and ends it with a count of open holds. Views are
// local to the test bodies and so are destroyed before TearDown runs; a hold left behind would
// otherwise falsify the counts of the next test, since the coordinator is shared.
class ViewerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Every hold the viewer took is given back.
        EXPECT_TRUE(waitFor([] { return ViewerHoldCoordinator::shared().activeInteractionCount() == 0; }, 2000));
    }

    test::ScratchDir dir;
};

} // namespace

TEST(ForensicPDFViewRules, ZoomPageAndLatency)
{
    // An empty result means fitting the width. 1.004 and 0.995 are near enough to 1.0 to mean
    // that, 1.01 is not; other finite values are clamped to 0.5 to 2.5, so 0.3 and -2 both give
    // 0.5. NaN and the infinities fall back to fitting.
    const std::pair<double, std::optional<double>> zooms[] = {
        {1.0, std::nullopt}, {1.004, std::nullopt}, {0.995, std::nullopt}, {kNaN, std::nullopt},
        {kInf, std::nullopt}, {-kInf, std::nullopt}, {0.3, 0.5}, {4, 2.5}, {1.15, 1.15}, {0.88, 0.88},
        {1.01, 1.01}, {-2, 0.5},
    };
    for (auto [zoom, fixed] : zooms) {
        EXPECT_EQ(ForensicPDFView::fixedZoom(zoom), fixed) << zoom;
    }

    // Page numbers count from 1 and indexes from 0. The 64-bit extremes are there because
    // subtracting 1 from the smallest value overflows, so the clamp has to come before the
    // subtraction. A document without pages has no valid index and gives -1.
    struct Page {
        std::int64_t number;
        int count;
        int index;
    } pages[] = {
        {1, 3, 0}, {2, 3, 1}, {3, 3, 2}, {4, 3, 2}, {0, 3, 0}, {-5, 3, 0},
        {kMin64, 3, 0}, {kMax64, 3, 2}, {kMax64, 1, 0}, {kMin64 + 1, 1, 0}, {5, 0, -1},
    };
    for (const Page& p : pages) {
        EXPECT_EQ(ForensicPDFView::clampedPageIndex(p.number, p.count), p.index) << p.number << " of " << p.count;
    }

    // Reports are in tenths of a millisecond with a floor of 0.8, which also catches zero,
    // negative and NaN input. 1.25 is exact in binary and so a true tie: it must go up to 1.3,
    // where rounding half to even would give 1.2.
    const std::pair<double, double> latencies[] = {
        {0.5, 0.8}, {0.0, 0.8}, {-3, 0.8}, {12.34, 12.3}, {12.36, 12.4}, {1.25, 1.3}, {250, 250}, {kNaN, 0.8},
    };
    for (auto [elapsed, reported] : latencies) {
        EXPECT_DOUBLE_EQ(ForensicPDFView::roundedLatency(elapsed), reported) << elapsed;
    }
}

TEST_F(ViewerTest, HighlightSitsOverTheCitedTextOnEveryPageGeometry)
{
    // Each case alters the file after it is written. The rotations touch index 1, the second page,
    // which is the page the jump goes to.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
    } cases[] = {
        {"unrotated", [](const fs::path&) {}},
        {"rotated 90", [](const fs::path& f) { test::setRotation(f, 1, 90); }},
        {"rotated 180", [](const fs::path& f) { test::setRotation(f, 1, 180); }},
        {"rotated 270", [](const fs::path& f) { test::setRotation(f, 1, 270); }},
        {"shifted media box", [](const fs::path& f) { test::shiftMediaBox(f, 40, -25); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name for each case keeps one case's rotation or shift out of the next.
        const fs::path file = writeAgreement(dir, "case" + std::to_string(n++) + ".pdf");
        // Must run before the view opens the file, or the view would show the unaltered page.
        c.prepare(file);

        ForensicPDFView view;
        view.resize(720, 900);
        view.show();
        view.refresh(target(file, 2, kCited), 1.0, QuillstonePalette::editorialLight().viewerStageBg(), {});
        settle(view);
        ASSERT_EQ(view.activePageIndex(), 1);
        ASSERT_EQ(view.activeLineBBoxes().size(), 1u);

        // Grabbing the viewport, not the whole view, gives the image the same origin as pageRect.
        // Image pixels are compared directly with viewport coordinates, which holds at a device
        // pixel ratio of 1.
        const QImage shot = view.viewport()->grab().toImage();
        const QRectF expected = expectedTextRect(file, 1, view);
        // Were the text not found, the containment checks below would compare against an empty
        // rectangle and prove nothing.
        ASSERT_FALSE(expected.isEmpty());
        const QRect amber = amberBounds(shot);
        ASSERT_FALSE(amber.isEmpty()) << "no highlight drawn";
        // Over the text: covers it (less antialiased edges) ...
        EXPECT_TRUE(QRectF(amber).adjusted(-1, -1, 1, 1).contains(expected.adjusted(1, 1, -1, -1)))
            << "amber " << amber.x() << "," << amber.y() << " " << amber.width() << "x" << amber.height()
            << " text " << expected.x() << "," << expected.y() << " " << expected.width() << "x" << expected.height();
        // ... and nowhere else: only the line's padding around it.
        const double pad = 6.5 * view.scaleFactor() + 2;
        // The allowance is 6.5 page points at the current scale plus 2 pixels, so 8.5 pixels on
        // each side at scale 1.0. A stray amber patch elsewhere widens the bounds: the check above
        // would still pass, this one fails.
        EXPECT_TRUE(expected.adjusted(-pad, -pad, pad, pad).contains(QRectF(amber)))
            << "amber " << amber.x() << "," << amber.y() << " " << amber.width() << "x" << amber.height()
            << " text " << expected.x() << "," << expected.y() << " " << expected.width() << "x" << expected.height();
    }
}

TEST_F(ViewerTest, AClauseOverTwoLinesGetsOneBoxPerLine)
{
    const std::vector<std::string> lines = contractLines(1);
    // Two neighbouring lines joined by a space, where the page has a line break instead; the
    // viewer's search has to bridge that difference and still split the result by line.
    const std::string clause = lines[3] + " " + lines[4];
    for (int rotation : {0, 90}) {
        SCOPED_TRACE(rotation);
        const fs::path file = dir / ("two-lines-" + std::to_string(rotation) + ".pdf");
        test::writePdf(file, {test::linesPage(lines)});
        test::setRotation(file, 0, rotation);
        ForensicPDFView view;
        view.resize(720, 900);
        view.show();
        view.setTarget(target(file, 1, clause));
        settle(view);
        ASSERT_EQ(view.activeLineBBoxes().size(), 2u);
        const std::vector<QRectF> rects = view.highlightRects();
        ASSERT_EQ(rects.size(), 2u);
        // Boxes that overlapped would paint their common strip twice and make it darker if the
        // colour is translucent.
        EXPECT_FALSE(rects[0].intersects(rects[1]));
        const QRect amber = amberBounds(view.viewport()->grab().toImage());
        const QRectF both = rects[0].united(rects[1]);
        // Containment is checked in both directions with one pixel of slack, which ties the
        // painted area to the reported rectangles: nothing painted outside them, and their outer
        // edges reached.
        EXPECT_TRUE(both.adjusted(-1, -1, 1, 1).contains(QRectF(amber)));
        EXPECT_TRUE(QRectF(amber).adjusted(-1, -1, 1, 1).contains(both.adjusted(1, 1, -1, -1)));
    }
}

// Covers the order of fallbacks: text found on the page comes first, then the stored line boxes,
// then the box of the whole clause.
TEST_F(ViewerTest, StoredBoxesWhenTheTextIsNotOnThePage)
{
    const fs::path file = writeAgreement(dir, "a.pdf");
    ForensicPDFView view;
    view.resize(700, 900);
    view.show();

    const NormalizedBBox line1(72, 160, 300, 14, 612, 792);
    const NormalizedBBox line2(72, 178, 250, 14, 612, 792);
    struct Case {
        const char* name;
        std::string citation;
        std::vector<NormalizedBBox> lines;
        std::vector<NormalizedBBox> shown;
    } cases[] = {
        {"empty text: stored lines", "", {line1, line2}, {line1, line2}},
        {"text not on the page: stored lines", "Nothing like this is printed anywhere", {line1}, {line1}},
        {"no lines: the clause box", "", {}, {NormalizedBBox(72, 80, 400, 30, 612, 792)}},
    };
    // One view serves all the cases; target() makes a new token each time, so each case is a real
    // jump and replaces the boxes of the one before.
    for (const Case& c : cases) {
        ForensicJumpTarget t = target(file, 1, c.citation);
        t.lineBBoxes = c.lines;
        view.setTarget(t);
        EXPECT_EQ(view.activeLineBBoxes(), c.shown) << c.name;
        const std::vector<QRectF> rects = view.highlightRects();
        ASSERT_EQ(rects.size(), c.shown.size()) << c.name;
        // The box as stored, scaled, no padding added.
        const QRectF page = view.pageRect(0);
        // The page is unrotated and its box starts at zero, so a stored x of 72 lies 72 points
        // times the scale from the page's left edge.
        EXPECT_NEAR(rects[0].x(), page.x() + c.shown[0].x * view.scaleFactor(), 1e-6) << c.name;
        EXPECT_NEAR(rects[0].width(), c.shown[0].width * view.scaleFactor(), 1e-6) << c.name;
    }
}

TEST_F(ViewerTest, BoxesAreClippedToThePageAndSliversDropped)
{
    const fs::path file = writeAgreement(dir, "a.pdf");
    ForensicPDFView view;
    view.resize(700, 900);
    view.show();
    ForensicJumpTarget t = target(file, 1, "");
    t.lineBBoxes = {NormalizedBBox::raw(580, 100, 100, 20, 612, 792),  // half off the right edge
                    NormalizedBBox::raw(611.5, 200, 10, 20, 612, 792), // 0.5 points left on the page
                    NormalizedBBox::raw(72, 300, 100, 0.5, 612, 792)}; // half a point high
    view.setTarget(t);
    const std::vector<QRectF> rects = view.highlightRects();
    // Only the first box survives. The other two have 0.5 points left in one direction, the second
    // in width after clipping (612 - 611.5), the third in height from the start.
    ASSERT_EQ(rects.size(), 1u);
    const QRectF page = view.pageRect(0);
    EXPECT_NEAR(rects[0].right(), page.right(), 1e-6);
    // The box starts at 580 on a page 612 wide, so 32 of its 100 points remain.
    EXPECT_NEAR(rects[0].width(), 32 * view.scaleFactor(), 1e-6);
}

TEST_F(ViewerTest, SameTokenDoesNothingNewTokenJumps)
{
    const fs::path file = writeAgreement(dir, "a.pdf");
    ForensicPDFView view;
    view.resize(700, 900);
    view.show();
    std::vector<double> latencies;
    auto callback = [&](double ms) { latencies.push_back(ms); };
    const QColor stage = QuillstonePalette::graphiteDark().viewerStageBg();

    const ForensicJumpTarget first = target(file, 1, kCited);
    view.refresh(first, 1.0, stage, callback);
    // Checked before the event loop runs again: the hold is taken inside refresh itself, while the
    // latency report arrives later.
    EXPECT_EQ(ViewerHoldCoordinator::shared().activeInteractionCount(), 1);
    ASSERT_TRUE(waitFor([&] { return latencies.size() == 1; }));
    EXPECT_GE(latencies[0], 0.8);
    // The reported value is already in tenths, so rounding it again must change nothing.
    EXPECT_DOUBLE_EQ(latencies[0], std::round(latencies[0] * 10) / 10);
    ASSERT_TRUE(waitFor([] { return ViewerHoldCoordinator::shared().activeInteractionCount() == 0; }));

    // The same token again, even with another page and zoom: no jump, no
    // hold, no report; the zoom and background still apply.
    ForensicJumpTarget same = first;
    // The copy keeps jumpToken, and the token alone decides whether to jump. The changed page
    // number is therefore ignored and the active index stays 0, while the zoom of 0.3 is applied
    // and clamped to 0.5.
    same.pageNumber = 3;
    view.refresh(same, 0.3, QuillstonePalette::editorialLight().viewerStageBg(), callback);
    EXPECT_EQ(ViewerHoldCoordinator::shared().activeInteractionCount(), 0);
    EXPECT_EQ(view.activePageIndex(), 0);
    EXPECT_DOUBLE_EQ(view.scaleFactor(), 0.5);
    EXPECT_EQ(view.stageBackground(), QuillstonePalette::editorialLight().viewerStageBg());

    // None clears the highlights but keeps the document; the same token
    // back does not bring them back.
    view.refresh(std::nullopt, 1.0, stage, callback);
    EXPECT_EQ(view.activePageIndex(), -1);
    EXPECT_TRUE(view.highlightRects().empty());
    EXPECT_TRUE(view.hasDocument());
    view.refresh(first, 1.0, stage, callback);
    // Clearing the target does not forget the last token, so the earlier target is still a repeat
    // and no page becomes active.
    EXPECT_EQ(view.activePageIndex(), -1);

    // A new token on another page of the loaded file: no reload, the old
    // page's highlights go.
    view.refresh(target(file, 3, kCited), 1.0, stage, callback);
    EXPECT_EQ(view.activePageIndex(), 2);
    EXPECT_EQ(view.pageCount(), 3);
    ASSERT_TRUE(waitFor([&] { return latencies.size() == 2; }));
    // Leaves time for a surplus report to arrive; one jump must give exactly one.
    QTest::qWait(50);
    EXPECT_EQ(latencies.size(), 2u);
}

TEST_F(ViewerTest, PageNumbersAreClamped)
{
    const fs::path file = writeAgreement(dir, "a.pdf");
    ForensicPDFView view;
    view.resize(700, 900);
    view.show();
    const std::pair<std::int64_t, int> cases[] = {{0, 0}, {-5, 0}, {kMin64, 0}, {2, 1}, {3, 2}, {99, 2}, {kMax64, 2}};
    for (auto [number, index] : cases) {
        view.setTarget(target(file, number, kCited));
        EXPECT_EQ(view.activePageIndex(), index) << number;
        // The cited line is on each page, so one highlight is due whichever page the number is
        // clamped to.
        EXPECT_EQ(view.highlightRects().size(), 1u) << number;
    }
}

TEST_F(ViewerTest, ZoomFitsTheWidthOrHoldsAFixedScale)
{
    const fs::path file = writeAgreement(dir, "a.pdf");
    ForensicPDFView view;
    view.resize(700, 900);
    view.show();
    view.setTarget(target(file, 1, kCited));
    QApplication::processEvents(); // the deferred fit after a new document
    // The page is 612 points wide and a margin stays free on either side: a viewport of 612 pixels
    // plus two margins would give a scale of 1.0.
    const double fit = (view.viewport()->width() - 2 * ForensicPDFView::pageMargin) / 612.0;

    struct Case {
        double zoom;
        bool autoScale;
        double scale;
    } cases[] = {{1.0, true, fit}, {1.004, true, fit}, {0.3, false, 0.5}, {4, false, 2.5},
                 {1.15, false, 1.15}, {kNaN, true, fit}, {0.88, false, 0.88}, {kInf, true, fit}};
    // Fitted and fixed cases alternate, so each return to fitting has to compute the scale anew.
    // 1.004 must give the plain fit, not 1.004 times the fit.
    for (const Case& c : cases) {
        view.applyZoom(c.zoom);
        EXPECT_EQ(view.prefersAutoScale(), c.autoScale) << c.zoom;
        EXPECT_NEAR(view.scaleFactor(), c.scale, 1e-9) << c.zoom;
    }

    // Fitting: 2 points of change or less does not refit, more does.
    view.applyZoom(1.0);
    const double before = view.scaleFactor();
    // Exactly at the limit of 2, which still counts as no change.
    view.resize(view.width() + 2, view.height());
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(view.scaleFactor(), before);
    view.resize(view.width() + 40, view.height());
    QApplication::processEvents();
    // The last fit was taken 42 pixels of width earlier (2 and then 40), so the scale grows by
    // roughly 42 / 612, about 0.07.
    EXPECT_GT(view.scaleFactor(), before);
    // A fixed scale never refits.
    view.applyZoom(1.15);
    // Far beyond the 2-point limit, so only the fixed zoom can explain an unchanged scale.
    view.resize(view.width() - 200, view.height());
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(view.scaleFactor(), 1.15);
}

TEST_F(ViewerTest, AZoomChangeKeepsTheCitedLineWhereTheJumpPutIt)
{
    // The cited clause low on the second page, under its heading and the
    // line above that: a jump leaves 96 points of page above the clause, and
    // a zoom change afterwards must keep that room (at the new scale).
    test::FixturePage page;
    page.lines = {{72, 470, "The Owner shall insure the works until completion.", 12},
                  {72, 488, "14. INDEMNITY", 12},
                  {72, 506, kCited, 12}};
    const fs::path file = dir / "low.pdf";
    // The third page gives room to scroll. At scale 0.5 a page is 396 pixels high, less than the
    // 500-pixel view, so if the document ended with page two the scroll bar would stop before the
    // clause reached its place.
    test::writePdf(file, {page, page, page});

    // The zoom 1.0 stands for fitting the width, so the pairs cover fixed to fixed, fitted to
    // fixed and fixed to fitted, in both directions of size.
    struct Case {
        double from;
        double to;
    } cases[] = {{1.15, 0.88}, {0.88, 1.15}, {1.0, 0.88}, {2.5, 0.5}, {0.5, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        ForensicPDFView view;
        view.resize(700, 500);
        view.show();
        view.refresh(target(file, 2, kCited), c.from, QuillstonePalette::editorialLight().viewerStageBg(), {});
        QApplication::processEvents(); // the deferred fit after a new document
        ASSERT_EQ(view.highlightRects().size(), 1u);
        // Scroll bars move in whole pixels, so the position cannot be exact: at scale 1.15 the
        // room should be 96 * 1.15 = 110.4. The tolerance of 1.5 absorbs that.
        EXPECT_NEAR(view.highlightRects()[0].top(), 96 * view.scaleFactor(), 1.5) << "after the jump";

        view.applyZoom(c.to);
        ASSERT_EQ(view.highlightRects().size(), 1u);
        EXPECT_NEAR(view.highlightRects()[0].top(), 96 * view.scaleFactor(), 1.5) << "after the zoom change";
    }
}

TEST_F(ViewerTest, UnopenableFileEmptiesTheStage)
{
    const fs::path good = writeAgreement(dir, "good.pdf");
    const fs::path garbage = dir / "garbage.pdf";
    test::writeBytes(garbage, "%PDF-1.7\nthis is not a document\n");
    const fs::path locked = dir / "locked.pdf";
    fs::copy_file(good, locked);
    // The locked file is a copy of the good one, so the password is the only reason for it to
    // fail.
    test::requirePassword(locked, "secret");
    const fs::path fifo = dir / "fifo.pdf";
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here;
    // a viewer that simply opened the path would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = dir / "folder.pdf";
    fs::create_directory(folder);

    const QColor stage = QuillstonePalette::graphiteDark().viewerStageBg();
    for (const fs::path& bad : {garbage, locked, fifo, folder, dir / "missing.pdf"}) {
        SCOPED_TRACE(bad.filename().string());
        ForensicPDFView view;
        view.resize(600, 700);
        view.show();
        std::vector<double> latencies;
        auto callback = [&](double ms) { latencies.push_back(ms); };
        // A good document is shown first, so the failed open that follows has pages, highlights
        // and a latency report to be measured against, not an empty view.
        view.refresh(target(good, 2, kCited), 1.0, stage, callback);
        settle(view);
        ASSERT_TRUE(waitFor([&] { return latencies.size() == 1; }));

        view.refresh(target(bad, 1, kCited), 1.0, stage, callback);
        EXPECT_FALSE(view.hasDocument());
        EXPECT_EQ(view.pageCount(), 0);
        EXPECT_EQ(view.currentPageIndex(), -1);
        EXPECT_EQ(view.activePageIndex(), -1);
        EXPECT_TRUE(view.highlightRects().empty());
        // No events have run since refresh, so a failed open must end its hold before it returns.
        EXPECT_EQ(ViewerHoldCoordinator::shared().activeInteractionCount(), 0);
        QTest::qWait(30);
        EXPECT_EQ(latencies.size(), 1u) << "a failed open reports no latency";

        // Nothing but the stage colour is left on screen.
        const QImage shot = view.viewport()->grab().toImage();
        EXPECT_EQ(amberBounds(shot), QRect());
        // The middle of the viewport is where the good page was, so a page left over from it would
        // show here.
        EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2).rgb(), stage.rgb());

        // The good file opens again afterwards.
        view.setTarget(target(good, 1, kCited));
        EXPECT_TRUE(view.hasDocument());
        EXPECT_EQ(view.activePageIndex(), 0);
    }

    // A document without pages: nothing to show, the hold ends at once.
    const fs::path empty = dir / "empty.pdf";
    test::writeEmptyPdf(empty);
    ForensicPDFView view;
    view.resize(600, 700);
    view.show();
    int reports = 0;
    view.refresh(target(empty, 1, kCited), 1.0, stage, [&](double) { ++reports; });
    // The file is valid but offers no page to draw, so no drawing will ever come to end the hold;
    // it has to be over when refresh returns.
    EXPECT_EQ(ViewerHoldCoordinator::shared().activeInteractionCount(), 0);
    EXPECT_EQ(view.activePageIndex(), -1);
    QTest::qWait(30);
    EXPECT_EQ(reports, 0);
}

TEST_F(ViewerTest, AnOriginalOpensOnlyBeneathItsVault)
{
    // The vault holds an agreement; the private file beside it must never be
    // shown, however a link inside the vault points at it.
    const fs::path vault = dir / "vault";
    const fs::path outside = dir / "private";
    // The folders must exist before writeAgreement is given names with a path in them.
    fs::create_directories(vault / "deeds");
    fs::create_directories(outside);
    const fs::path agreement = writeAgreement(dir, "vault/deeds/agreement.pdf");
    const fs::path secret = writeAgreement(dir, "private/secret.pdf");
    fs::create_symlink(secret, vault / "swapped.pdf");
    // A relative link is resolved from the folder that holds it, here vault, so this one leads to
    // the same private file as the absolute link above.
    fs::create_symlink("../private/secret.pdf", vault / "relative.pdf");
    fs::create_symlink(outside, vault / "escape");
    fs::create_symlink("deeds/agreement.pdf", vault / "alias.pdf");
    fs::create_directories(dir / "vault-other");
    // "vault-other" begins with the same characters as "vault", so comparing paths as plain
    // strings would let this file in; the comparison has to go by whole path components.
    const fs::path neighbour = writeAgreement(dir, "vault-other/agreement.pdf");

    const QString root = QString::fromStdString(vault.string());
    const struct {
        const char* name;
        fs::path file;
        // Without a value there is no folder to keep to, and the last case expects the link to be
        // followed.
        std::optional<QString> root;
        bool opens;
    } cases[] = {
        {"file in the vault", agreement, root, true},
        {"link staying in the vault", vault / "alias.pdf", root, true},
        {"absolute link leading out", vault / "swapped.pdf", root, false},
        {"relative link leading out", vault / "relative.pdf", root, false},
        {"folder link leading out", vault / "escape" / "secret.pdf", root, false},
        {"path out of the vault", vault / ".." / "private" / "secret.pdf", root, false},
        {"folder sharing the vault's name prefix", neighbour, root, false},
        {"vault not known: links are followed", vault / "swapped.pdf", std::nullopt, true},
    };
    const QColor stage = QuillstonePalette::graphiteDark().viewerStageBg();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForensicPDFView view;
        view.resize(600, 700);
        view.show();
        ForensicJumpTarget t = target(c.file, 1, kCited);
        // Set before refresh, because the rule applies at the moment the file is opened.
        t.vaultRoot = c.root;
        view.refresh(t, 1.0, stage, {});
        EXPECT_EQ(view.hasDocument(), c.opens);
        if (c.opens) {
            settle(view);
            EXPECT_TRUE(view.isPageDrawn(0));
            EXPECT_FALSE(amberBounds(view.viewport()->grab().toImage()).isEmpty());
            continue;
        }
        // Give a stray render worker the time it would need, then check that
        // nothing but the stage colour is on screen.
        QTest::qWait(150);
        QApplication::processEvents();
        EXPECT_EQ(view.pageCount(), 0);
        const QImage shot = view.viewport()->grab().toImage();
        EXPECT_EQ(amberBounds(shot), QRect());
        EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2).rgb(), stage.rgb());
    }

    // The same file name jumped to again with its vault now known is opened
    // anew under the vault's rule, not kept from the earlier open.
    ForensicPDFView view;
    view.resize(600, 700);
    view.show();
    ForensicJumpTarget t = target(vault / "swapped.pdf", 1, kCited);
    view.refresh(t, 1.0, stage, {});
    settle(view);
    ASSERT_TRUE(view.hasDocument());
    t.vaultRoot = root;
    // Without a new token refresh would treat this as a repeat and never look at the vault again.
    t.jumpToken = QUuid::createUuid();
    view.refresh(t, 1.0, stage, {});
    // The path is unchanged, so keeping a document because its path matches is not enough: the
    // vault root has to be part of that decision.
    EXPECT_FALSE(view.hasDocument());
    EXPECT_TRUE(view.highlightRects().empty());
}

TEST_F(ViewerTest, HoldsEndAfterJumpsPageChangesAndDestruction)
{
    const fs::path file = writeAgreement(dir, "a.pdf");
    ViewerHoldCoordinator& hold = ViewerHoldCoordinator::shared();
    {
        ForensicPDFView view;
        view.resize(700, 600);
        view.show();
        std::vector<int> pages;
        QObject::connect(&view, &ForensicPDFView::currentPageChanged, [&](int index) { pages.push_back(index); });

        // No events run between the jumps, so none of the holds can end in between and all three
        // are open together.
        for (int i = 1; i <= 3; ++i) {
            view.setTarget(target(file, i, kCited));
        }
        EXPECT_EQ(hold.activeInteractionCount(), 3);
        ASSERT_TRUE(waitFor([&] { return hold.activeInteractionCount() == 0; }));

        // Scrolling to another page pulses a hold without opening one.
        const auto deadlineBefore = hold.releaseDeadline();
        // The jumps above changed pages as well; clearing the list leaves only what the scroll
        // causes.
        pages.clear();
        // setValue signals at once, so the page change and the new deadline can be checked without
        // waiting.
        view.verticalScrollBar()->setValue(0);
        EXPECT_FALSE(pages.empty());
        EXPECT_EQ(view.currentPageIndex(), 0);
        EXPECT_EQ(hold.activeInteractionCount(), 0);
        ASSERT_TRUE(hold.releaseDeadline().has_value());
        // A pulse leaves no open interaction behind; its only trace is a release deadline, either
        // new or later than the one before.
        EXPECT_TRUE(!deadlineBefore || *hold.releaseDeadline() > *deadlineBefore);

        // Destroyed in the middle of holds: they all end with it.
        view.setTarget(target(file, 2, kCited));
        view.setTarget(target(file, 3, kCited));
        // Both holds are still open when the block ends, as no events have run; the view's
        // destructor has to return them.
        EXPECT_EQ(hold.activeInteractionCount(), 2);
    }
    EXPECT_EQ(hold.activeInteractionCount(), 0);
    // No late end of a destroyed viewer takes a newer hold away.
    hold.beginInteraction(0.01);
    // The hold just begun belongs to the test, not to a viewer. A timer surviving from the
    // destroyed view would fire within this wait and bring the count down to 0.
    QTest::qWait(200);
    EXPECT_EQ(hold.activeInteractionCount(), 1);
    // Gives the test's own hold back, or TearDown would report it.
    hold.endInteraction(0.0);
}

TEST_F(ViewerTest, OnlyPagesInSightAreDrawn)
{
    test::ScratchDir local;
    std::vector<test::FixturePage> pages;
    for (int i = 1; i <= 30; ++i) {
        pages.push_back(test::linesPage(contractLines(i)));
    }
    const fs::path file = local / "long.pdf";
    test::writePdf(file, pages);
    ForensicPDFView view;
    view.resize(600, 800);
    view.show();
    std::set<int> drawn;
    QObject::connect(&view, &ForensicPDFView::pageDrawn, [&](int index) { drawn.insert(index); });
    view.setTarget(target(file, 15, kCited));
    settle(view);
    // settle() waits only for the active page; this further time lets pages drawn needlessly show
    // up in the set.
    QTest::qWait(150);
    EXPECT_TRUE(drawn.count(14) == 1);
    for (int index : drawn) {
        // The jump goes to index 14. Fitted to 600 pixels, a page is under 792 * 600 / 612, about
        // 776 pixels high, so the 800-pixel view reaches only close neighbours; two pages on
        // either side are allowed, while drawing all thirty would fail.
        EXPECT_GE(index, 12) << "page " << index << " was never in sight";
        EXPECT_LE(index, 16) << "page " << index << " was never in sight";
    }
}

TEST_F(ViewerTest, ScreenshotsInBothAppearances)
{
    const fs::path file = writeAgreement(dir, "a.pdf");
    for (const QuillstonePalette* palette : {&QuillstonePalette::editorialLight(), &QuillstonePalette::graphiteDark()}) {
        QuillstoneTheme::applyAppearance(*qApp, palette->mode);
        // One fitted and one fixed zoom; in the file names they appear as 1.00 and 1.45.
        for (double zoom : {1.0, 1.45}) {
            ForensicPDFView view;
            view.resize(640, 760);
            view.show();
            ForensicJumpTarget t = target(file, 2, kCited);
            view.refresh(t, zoom, palette->viewerStageBg(), {});
            settle(view);
            const QString name = QStringLiteral("viewer-%1-%2")
                                     .arg(QuillstoneAppearanceModes::rawValue(palette->mode))
                                     .arg(QString::number(zoom, 'f', 2));
            test::saveWidgetShot(view, name);
            // Checked whether or not a screenshot was saved, so the test still has a purpose when
            // no folder is set.
            EXPECT_FALSE(amberBounds(view.viewport()->grab().toImage()).isEmpty()) << name.toStdString();
        }
    }
    // The appearance belongs to the application, not to the view, so it is put back for the tests
    // that follow.
    QuillstoneTheme::applyAppearance(*qApp, QuillstoneAppearanceMode::editorialLight);
}

// A page too costly to draw (one that would crash, hang or exhaust the
// drawing) is shown as a page that cannot be shown; the page after it is
// drawn as usual and the window lives on.
TEST_F(ViewerTest, PagesTooCostlyToDrawAreShownAsPagesThatCannotBeShown)
{
    for (const test::HostilePdf& fixture : test::hostilePdfs()) {
        // Fixtures whose first page is not expected to be refused say nothing about this rule and
        // are passed over.
        if (!fixture.refusedFirstPage) continue;
        SCOPED_TRACE(fixture.name);
        const fs::path file = dir / (fixture.name + ".pdf");
        test::writeBytes(file, fixture.bytes());
        ForensicPDFView view;
        // Tall enough to bring the second page into sight below the first. Pages out of sight are
        // not drawn, so in a low window the wait for index 1 would run out.
        view.resize(640, 1800);
        view.show();
        std::set<int> drawn;
        QObject::connect(&view, &ForensicPDFView::pageDrawn, [&](int index) { drawn.insert(index); });
        view.setTarget(target(file, 1, "CLAUSULA PRIMERA"));
        // Waits for the second page because a refused page never counts as drawn. By the time its
        // neighbour is done, the first must already be marked as refused.
        ASSERT_TRUE(waitFor([&] { return drawn.count(1) == 1; }));
        EXPECT_TRUE(view.isPageRefused(0));
        EXPECT_FALSE(view.isPageRefused(1));
        EXPECT_FALSE(view.isPageDrawn(0));
    }
}

TEST_F(ViewerTest, PageThatCannotBeShownScreenshots)
{
    const fs::path file = dir / "type3-self.pdf";
    test::writeBytes(file, test::hostilePdf("type3-self").bytes());
    for (const AppLanguage language : {AppLanguage::spanish, AppLanguage::english}) {
        // Set before the view is built, so that whatever text the view takes up is in this
        // language.
        L10n::setActiveLanguage(language);
        for (const QuillstonePalette* palette :
             {&QuillstonePalette::editorialLight(), &QuillstonePalette::graphiteDark()}) {
            QuillstoneTheme::applyAppearance(*qApp, palette->mode);
            ForensicPDFView view;
            view.resize(640, 760);
            view.show();
            view.refresh(target(file, 1, "CLAUSULA PRIMERA"), 1.0, palette->viewerStageBg(), {});
            // A fixed wait instead of settle(), which would wait for the active page to be drawn;
            // for a refused page that never happens.
            QTest::qWait(200);
            QApplication::processEvents();
            test::saveWidgetShot(view, QStringLiteral("viewer-refused-%1-%2")
                                           .arg(QuillstoneAppearanceModes::rawValue(palette->mode))
                                           .arg(language == AppLanguage::spanish ? "es" : "en"));
            EXPECT_TRUE(view.isPageRefused(0));
        }
    }
    // The language is shared by the whole process, so later tests would otherwise run in English,
    // the last one set by the loop.
    L10n::setActiveLanguage(AppLanguage::spanish);
}
