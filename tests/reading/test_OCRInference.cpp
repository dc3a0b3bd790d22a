/*
 * Exercises the OCR path stage by stage, then as a whole. The early tests feed hand-made rasters,
 * probability maps and score matrices to single steps: scaling into tensors, turning a map into
 * line boxes, straightening and splitting lines, and decoding class scores. The last test loads
 * the detection and recognition models into two sessions, reads a generated scan through
 * detectAndRecognize and compares the result with the source text.
 */
#include "support/OcrFixtures.h"
#include "reading/OCRInference.h"
#include "reading/OCRLineDetection.h"
#include "reading/OCRTextDecoding.h"

#include "support/ScannedPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace quillstone;
using namespace quillstone::OCRInference;
using namespace quillstone::OCRLineDetection;
using namespace quillstone::OCRTextDecoding;
namespace fs = std::filesystem;

namespace {

const fs::path kSource = QUILLSTONE_SOURCE_DIR;
const fs::path kRuntime = test::kOcrRuntime;
const fs::path kModels = test::kOcrModels;

using test::readAll;

// Line order matters: class k of the recogniser stands for entry k - 1, so a lost or extra line
// would shift the text of the classes after it. A trailing carriage return is cut to keep it out
// of the decoded text. If the file can't be opened the list is empty, which the size check in the
// real-model test catches.
std::vector<std::string> dictionaryLines()
{
    std::vector<std::string> lines;
    std::ifstream in(kModels / "ppocr_keys_v1.txt");
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// A failure is reported here but doesn't end the test, because ASSERT can't be used in a function
// that returns a value; callers check for null before using the session. The caller owns it and
// releases it with qs_ort_session_destroy.
qs_ort_session* session(const char* file)
{
    const std::vector<char> bytes = readAll(kModels / file);
    qs_ort_session* s = nullptr;
    char error[256] = "";
    EXPECT_EQ(qs_ort_session_create_from_memory(bytes.data(), bytes.size(), 2, kRuntime.c_str(), &s, error,
                                                sizeof error),
              0)
        << error;
    return s;
}

// Scores of T steps whose argmax is the given class each step.
std::vector<float> scoresFor(const std::vector<int>& argmax, int classes)
{
    // One row of `classes` scores per step: with 10 classes, class 5 at step 1 is element 15.
    // Class numbers must lie in 0 to classes - 1, as nothing checks them.
    std::vector<float> scores(argmax.size() * static_cast<std::size_t>(classes), 0.01f);
    for (std::size_t t = 0; t < argmax.size(); ++t) scores[t * static_cast<std::size_t>(classes) + static_cast<std::size_t>(argmax[t])] = 0.9f;
    return scores;
}

} // namespace

TEST(OCRInference, RecognitionBucketsAndInputLayout)
{
    // Widths in the table round up to a multiple of 160 as far as 640 and of 320 beyond, so 481
    // gives 640 but 700 gives 960 rather than 800. Zero and negative widths take the smallest
    // bucket, and 4800 is capped at 3200.
    const std::vector<std::pair<int, int>> buckets = {
        {-5, 160}, {0, 160}, {16, 160}, {160, 160}, {161, 320}, {240, 320}, {480, 480},
        {481, 640}, {700, 960}, {961, 1280}, {1280, 1280}, {1281, 1600}, {2000, 2240}, {3200, 3200},
        {4800, 3200}};
    for (auto [raw, bucket] : buckets) EXPECT_EQ(selectRecognitionBucket(raw), bucket) << raw;

    // `drawn` is the line's width once scaled to 48 rows, held between 16 and 3200. 100 x 20
    // scales by 48/20 to 240 columns and goes in a bucket of 320; 2000 x 20 would need 4800 and is
    // held to 3200; 3 x 300 would come out below one column and is drawn at 16.
    struct Case {
        int w, h;
        int bucket, drawn;
    };
    // Wide lines keep their proportions up to 3200 columns.
    for (const Case& c : {Case{100, 20, 320, 240}, Case{1000, 20, 2560, 2400}, Case{2000, 20, 3200, 3200},
                          Case{10, 48, 160, 16},
                          Case{1, 1, 160, 48}, Case{3, 300, 160, 16}}) {
        GrayRaster crop(c.w, c.h, 0); // black: normalises to -1
        const RecognitionInput in = prepareRecognitionInput(crop);
        EXPECT_EQ(in.bucket, c.bucket) << c.w << "x" << c.h;
        EXPECT_EQ(in.drawnWidth, c.drawn) << c.w << "x" << c.h;
        ASSERT_EQ(in.tensor.size(), static_cast<std::size_t>(3 * 48 * c.bucket));
        for (int plane = 0; plane < 3; ++plane) {
            const float* p = in.tensor.data() + plane * 48 * c.bucket;
            EXPECT_EQ(p[0], -1.0f);
            EXPECT_EQ(p[47 * c.bucket + c.drawn - 1], -1.0f);
            if (c.drawn < c.bucket) {
                std::uint32_t bits;
                // The first padding column is compared bit for bit; copying the bytes reads the
                // float's pattern without breaking the aliasing rules.
                std::memcpy(&bits, &p[c.drawn], 4);
                EXPECT_EQ(bits, 0xBB808080u);
                EXPECT_EQ(p[47 * c.bucket + c.bucket - 1], kRecognitionFill);
            }
        }
    }
    EXPECT_TRUE(prepareRecognitionInput(GrayRaster()).tensor.empty());
    EXPECT_EQ(normalise(255), 1.0f);
    EXPECT_EQ(normalise(0), -1.0f);
}

TEST(OCRInference, DetectionInputIsScaledToAtMost960InStepsOf32)
{
    struct Case {
        int w, h, W, H;
    };
    // The longer side is brought down to 960 if it exceeds that, then each side is rounded up to a
    // multiple of 32. For 1400 x 1082 the factor is 0.686, which turns 1082 into about 742 and
    // then 768; 2800 x 100 gives about 34.3 rows and so 64.
    for (const Case& c : {Case{1400, 1082, 960, 768}, Case{1082, 1400, 768, 960}, Case{32, 32, 32, 32},
                          Case{10, 10, 32, 32}, Case{500, 100, 512, 128}, Case{2800, 100, 960, 64}}) {
        const DetectionInput in = prepareDetectionInput(GrayRaster(c.w, c.h, 255));
        EXPECT_EQ(in.width, c.W) << c.w << "x" << c.h;
        EXPECT_EQ(in.height, c.H) << c.w << "x" << c.h;
        ASSERT_EQ(in.tensor.size(), static_cast<std::size_t>(3 * c.W * c.H));
        EXPECT_EQ(in.tensor.front(), 1.0f);
        EXPECT_EQ(in.tensor.back(), 1.0f);
    }
}

TEST(OCRInference, TextRegionsBecomeGrownLineBoxes)
{
    const int W = 200, H = 120;
    auto blankMap = [&] { return std::vector<float>(W * H, 0.1f); };
    auto fill = [&](std::vector<float>& map, int r0, int r1, int c0, int c1, float p) {
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) map[static_cast<std::size_t>(r * W + c)] = p;
    };
    auto bounds = [](const std::vector<CandidateBox>& boxes) {
        std::vector<std::array<int, 4>> out;
        for (const auto& b : boxes) out.push_back({b.left, b.top, b.right, b.bottom});
        return out;
    };

    // Two lines in one band stay two boxes (not one band); each is grown by
    // w*h*1.5/(2(w+h)): 60 x 10 gives 6.43, 20 x 10 gives 5.
    auto twoInABand = blankMap();
    fill(twoInABand, 10, 19, 20, 79, 0.9f);
    fill(twoInABand, 10, 19, 120, 139, 0.9f);
    // Two lines one above the other, 4 rows apart, stay apart.
    auto stacked = blankMap();
    // Each region is 80 x 10 and grows by 6.67, so the resulting boxes overlap between rows 47 and
    // 57. Overlap after growing is no reason to join them.
    fill(stacked, 40, 49, 20, 99, 0.9f);
    fill(stacked, 54, 63, 20, 99, 0.9f);
    // A region whose mean probability is below 0.6 is grain, not text.
    auto faint = blankMap();
    fill(faint, 10, 19, 20, 79, 0.45f);
    // Regions thinner than 3 pixels are dropped; a line at the edge is clipped.
    auto thin = blankMap();
    fill(thin, 30, 31, 0, W - 1, 1.0f);
    auto edge = blankMap();
    fill(edge, 0, 9, 0, 59, 1.0f);

    struct Case {
        const char* name;
        std::vector<float> map;
        std::vector<std::array<int, 4>> expected;
    };
    // Expected edges are rounded outward: 20 - 6.43 = 13.57 gives left 13, and 80 + 6.43 = 86.43
    // gives right 87. Right and bottom are exclusive, so growth starts from 80 and 20, not from
    // the last filled 79 and 19. The edge case grows the same way, but its left and top stop at 0.
    const std::vector<Case> cases = {
        {"two in a band", twoInABand, {{13, 3, 87, 27}, {115, 5, 145, 25}}},
        {"stacked", stacked, {{13, 33, 107, 57}, {13, 47, 107, 71}}},
        {"faint", faint, {}},
        {"thin", thin, {}},
        {"edge", edge, {{0, 0, 67, 17}}},
        {"blank", std::vector<float>(W * H, 0.29f), {}},
    };
    for (const Case& c : cases) {
        const auto boxes = extractTextBoxes(c.map.data(), W, H);
        EXPECT_EQ(bounds(boxes), c.expected) << c.name;
        for (const auto& b : boxes) EXPECT_DOUBLE_EQ(b.angle, 0.0) << c.name;
    }
    EXPECT_TRUE(extractTextBoxes(twoInABand.data(), 0, H).empty());
    EXPECT_TRUE(extractTextBoxes(nullptr, W, H).empty());
}

TEST(OCRInference, ThePageSkewComesFromItsLongLines)
{
    // Lines drawn at a slope of 1 in 50 (about 1.15 degrees), plus a short
    // word whose own slope does not count.
    const int W = 400, H = 200;
    std::vector<float> map(W * H, 0.0f);
    for (int line = 0; line < 3; ++line) {
        for (int x = 20; x < 380; ++x) {
            // Integer division makes a staircase that drops one row every 50 columns, from row 30
            // to row 37 on the first line, which is why the angle below is given some tolerance.
            const int y0 = 30 + line * 50 + x / 50;
            for (int y = y0; y < y0 + 6; ++y) map[static_cast<std::size_t>(y * W + x)] = 0.9f;
        }
    }
    const auto boxes = extractTextBoxes(map.data(), W, H);
    ASSERT_EQ(boxes.size(), 3u);
    for (const auto& b : boxes) {
        EXPECT_NEAR(b.angle, std::atan(1.0 / 50), 0.004);
        // Along the line the box is about the line's length, across it about
        // its thickness, both grown by the unclip distance.
        EXPECT_NEAR(b.width, 360 + 2 * (360.0 * 6 * 1.5 / (2 * 366)), 6);
        // A 360 x 6 line grows by 360*6*1.5/732 = 4.43 on each side, so about 369 along the line
        // and 15 across it.
        EXPECT_LT(b.height, 20);
    }

    // A page of turned text comes out straight.
    GrayRaster page(300, 100, 255);
    for (int x = 50; x < 250; ++x) {
        // The stroke turns about (150, 50), the point the crop below is centred on, and is 7 rows
        // thick. Rounding to a row before multiplying by the page width keeps each pixel in column
        // x.
        const double y = 50 + (x - 150) * std::tan(0.02);
        for (int dy = -3; dy <= 3; ++dy) page.pixels[static_cast<std::size_t>(std::lround(y + dy) * 300 + x)] = 0;
    }
    // With 21 rows the centre falls on row 10 and the straightened stroke fills about rows 7 to
    // 13, which leaves rows 1 and 19 white. The sampled columns 20 to 170 match page columns of
    // about 60 to 210, inside the stroke's 50 to 250.
    const GrayRaster upright = cropTurned(page, 150, 50, 220, 21, 0.02);
    ASSERT_EQ(upright.width, 220);
    ASSERT_EQ(upright.height, 21);
    for (int x = 20; x < 200; x += 30) {
        EXPECT_LT(upright.at(x, 10), 64) << x;  // the stroke's middle stays in the middle row
        EXPECT_GT(upright.at(x, 1), 192) << x;  // and white stays white above and below
        EXPECT_GT(upright.at(x, 19), 192) << x;
    }
    EXPECT_TRUE(cropTurned(page, 0, 0, 0, 10, 0).empty());
}

TEST(OCRInference, LongLinesAreCutAtWordGaps)
{
    // Ink in runs separated by gaps of 2 (between letters) and 9 (between words).
    GrayRaster line(1500, 48, 255);
    std::vector<int> wordGaps;
    for (int x = 0; x < 1500;) {
        // Words start every 79 columns: 70 of letters, then 9 white. A word's last two columns are
        // a letter gap too, so the first white run is 68 to 78, while wordGaps records only where
        // the last nine begin, here 70.
        const int word = 70;
        for (int i = x; i < std::min(x + word, 1500); ++i) {
            if ((i - x) % 10 == 8 || (i - x) % 10 == 9) continue; // letter gap
            for (int y = 12; y < 36; ++y) line.pixels[static_cast<std::size_t>(y * 1500 + i)] = 0;
        }
        x += word + 9;
        wordGaps.push_back(x - 9);
    }
    // Two pieces of at most 640 can't cover 1500 columns, hence at least three. Pieces are
    // half-open ranges that must join end to end from 0 to 1500, so that no ink is lost or read
    // twice.
    const auto pieces = splitAtWordGaps(line, 640);
    ASSERT_GE(pieces.size(), 3u);
    EXPECT_EQ(pieces.front().first, 0);
    EXPECT_EQ(pieces.back().second, 1500);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_LE(pieces[i].second - pieces[i].first, 640);
        if (i > 0) {
            EXPECT_EQ(pieces[i].first, pieces[i - 1].second);
        }
        if (i + 1 < pieces.size()) {
            // Every cut lies in a word gap, never between letters.
            const int cut = pieces[i].second;
            EXPECT_TRUE(std::any_of(wordGaps.begin(), wordGaps.end(), [&](int g) { return cut >= g && cut < g + 9; }))
                << cut;
        }
    }
    // Short lines stay whole; solid ink is cut at the width.
    EXPECT_EQ(splitAtWordGaps(GrayRaster(600, 48, 255), 640), (std::vector<std::pair<int, int>>{{0, 600}}));
    EXPECT_EQ(splitAtWordGaps(GrayRaster(1000, 48, 0), 640),
              (std::vector<std::pair<int, int>>{{0, 640}, {640, 1000}}));
}

TEST(OCRInference, GreedyCtcDecoding)
{
    const std::vector<std::string> dict = {"a", "b", "c", "d", "e", "f", "g", "ñ"};
    // The dictionary takes classes 1 to 8 in order and the space is class 9, so 5 decodes to "e"
    // and 7 to "g".
    const int C = static_cast<int>(dict.size()) + 2; // blank, 8 entries, space
    struct Case {
        std::vector<int> argmax;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{5, 5, 0, 5, 7}, "eeg"},           // repeats merge until a blank comes between
        {{0, 0, 0}, ""},
        {{9, 1, 9, 9, 2, 9}, "a b"},        // the space class; ends trimmed
        {{8, 8, 0, 8}, "ññ"},
        {{1, 2, 1, 2}, "abab"},
    };
    for (const Case& c : cases) {
        const auto scores = scoresFor(c.argmax, C);
        EXPECT_EQ(ctcGreedyDecode(scores.data(), static_cast<std::int64_t>(c.argmax.size()), C, dict), c.expected);
    }
    // Classes beyond the space append nothing; ties take the first class; C = 1 is all blank.
    const auto beyond = scoresFor({1, 12, 2}, 13);
    EXPECT_EQ(ctcGreedyDecode(beyond.data(), 3, 13, dict), "ab");
    const std::vector<float> tie = {0.5f, 0.5f, 0.5f, 0.2f};
    // Two steps of two classes: the first is tied at 0.5 and goes to class 0, the second has 0.5
    // against 0.2. Both are blank; taking the last of the tied classes would give "a".
    EXPECT_EQ(ctcGreedyDecode(tie.data(), 2, 2, dict), "");
    const std::vector<float> one = {3.0f, 3.0f};
    EXPECT_EQ(ctcGreedyDecode(one.data(), 2, 1, dict), "");
    EXPECT_EQ(ctcGreedyDecode(nullptr, 2, 1, dict), "");

    // Filtered to legal-text characters: a CJK or odd class loses to the
    // best allowed one, the blank included.
    const std::vector<std::string> mixed = {"a", "\u9152", "\u00e9", "|", "\u00a7", "\u00e4", "\u0101"};
    const auto allowed = legalTextClasses(mixed);
    // One flag per class, not per entry: the first is the blank and the last the space, both
    // allowed, so flag k in between belongs to mixed[k - 1].
    EXPECT_EQ(allowed, (std::vector<std::uint8_t>{1, 1, 0, 1, 0, 1, 1, 0, 1}));
    const int M = static_cast<int>(mixed.size()) + 2;
    // Each pair holds a step's winning class (0.9) and its runner-up (0.5), so a refused winner
    // has a known replacement.
    auto secondBest = [&](std::vector<std::pair<int, int>> steps) {
        std::vector<float> scores(steps.size() * static_cast<std::size_t>(M), 0.0f);
        for (std::size_t t = 0; t < steps.size(); ++t) {
            scores[t * static_cast<std::size_t>(M) + static_cast<std::size_t>(steps[t].first)] = 0.9f;
            scores[t * static_cast<std::size_t>(M) + static_cast<std::size_t>(steps[t].second)] = 0.5f;
        }
        return scores;
    };
    // With the filter, the first step falls from class 2 to 1 and gives "a", and the sixth from
    // class 7 to 3 and gives "é". The blank in the second step is allowed and stays. Both calls
    // below read the same scores, so only the filter can account for the difference.
    const auto filtered = secondBest({{2, 1}, {0, 1}, {3, 0}, {4, 1}, {5, 0}, {7, 3}, {8, 0}, {6, 0}});
    EXPECT_EQ(ctcGreedyDecode(filtered.data(), 8, M, mixed, &allowed), "a\u00e9a\u00a7\u00e9 \u00e4");
    EXPECT_EQ(ctcGreedyDecode(filtered.data(), 8, M, mixed), "\u9152\u00e9|\u00a7\u0101 \u00e4");
    for (char32_t c : {U'\u00f1', U'\u00d1', U'\u00fc', U'\u20ac', U'\u00ba', U'\u00aa', U'%', U'\u00bf', U'\u201c', U'\u2014'})
        EXPECT_TRUE(isLegalTextCharacter(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U'\u9152', U'\u4e8c', U'\u00d7', U'\u203b', U'|', U'\u0101', U'\u2460', U'\u00a5'})
        EXPECT_FALSE(isLegalTextCharacter(c)) << static_cast<unsigned>(c);

    // Every kind of white space and line break is trimmed at the ends, none inside.
    const std::vector<std::string> spaces = {"a", "\u2028", "\u2003", "\xC2\x85", "\u3000", "\t"};
    const int S = static_cast<int>(spaces.size()) + 2;
    const std::vector<Case> trimCases = {
        {{2, 3, 1, 0, 1, 4}, "aa"},
        {{5, 1, 6, 5, 7}, "a"},
        {{1, 3, 1, 2, 1}, "a\u2003a\u2028a"},
    };
    for (const Case& c : trimCases) {
        const auto scores = scoresFor(c.argmax, S);
        EXPECT_EQ(ctcGreedyDecode(scores.data(), static_cast<std::int64_t>(c.argmax.size()), S, spaces), c.expected);
    }
}

TEST(OCRInference, ReadsAScannedSpanishPageWithTheRealModels)
{
    ASSERT_TRUE(fs::exists(kRuntime));
    const auto dict = dictionaryLines();
    // With another length, class numbers and characters would no longer line up, so the test stops
    // before a model is loaded.
    ASSERT_EQ(dict.size(), 6623u);
    qs_ort_session* det = session("ch_PP-OCRv4_det_infer.onnx");
    qs_ort_session* rec = session("ch_PP-OCRv4_rec_infer.onnx");
    ASSERT_NE(det, nullptr);
    ASSERT_NE(rec, nullptr);

    const std::string text = testsupport::spanishContractPages().front();
    const testsupport::ScanImage scan = testsupport::scanImage(text);
    GrayRaster full(scan.width, scan.height);
    full.pixels = scan.grey;
    const GrayRaster& raster = full; // the scan's own 200 dpi
    const auto allowed = legalTextClasses(dict);
    // Atomic because the hooks can run for several lines at once.
    std::atomic<int> boxesBefore = 0, linesAfter = 0;
    // Lines read concurrently on the one session (one after another is what
    // the silent profile's engine tests read).
    Pacing pacing{[&] { ++boxesBefore; }, [&] { ++linesAfter; }, 4};
    std::vector<OCRLineBox> upright;
    const auto lines = detectAndRecognize(raster, det, rec, dict, &allowed, pacing, &upright);
    std::string joined;
    for (const auto& l : lines) joined += l.text + "\n";
    const double cer = testsupport::characterErrorRate(text, joined);
    const double recall = testsupport::longWordRecall(text, joined);
    std::cout << joined << "CER " << cer << " recall " << recall << " lines " << lines.size() << "\n";
    EXPECT_LE(cer, 0.02);
    EXPECT_GE(recall, 0.97);
    EXPECT_GE(boxesBefore.load(), static_cast<int>(lines.size()));
    EXPECT_GE(linesAfter.load(), static_cast<int>(lines.size()));
    ASSERT_EQ(upright.size(), lines.size());

    for (const auto& l : lines) {
        EXPECT_GE(l.left, 0);
        EXPECT_LE(l.right, raster.width);
        EXPECT_LT(l.top, l.bottom);
    }

    // A long line's pieces are read in one batched call: the same text as
    // reading them one by one.
    const auto longest = std::max_element(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
        return a.right - a.left < b.right - b.left;
    });
    ASSERT_NE(longest, lines.end());
    const GrayRaster crop = raster.cropped(static_cast<int>(longest->left), static_cast<int>(longest->top),
                                           static_cast<int>(longest->right - longest->left),
                                           static_cast<int>(longest->bottom - longest->top));
    // Proportions are kept, and the splitter is given the line at recognition height because its
    // width limit counts columns at that scale.
    const int width = static_cast<int>(std::lround(static_cast<double>(crop.width) * kRecHeight / crop.height));
    const GrayRaster line = crop.resized(width, kRecHeight);
    const auto pieces = splitAtWordGaps(line, kRecognitionPieceWidth);
    // With a single piece the comparison below would say nothing about batching.
    ASSERT_GE(pieces.size(), 2u);
    std::string oneByOne;
    for (const auto& [from, to] : pieces) {
        const std::string piece =
            recognizeLineCrop(line.cropped(from, 0, to - from, kRecHeight), rec, dict, &allowed);
        // An empty piece adds no separator, so the joined text has no doubled or trailing space
        // from it.
        if (piece.empty()) continue;
        oneByOne += (oneByOne.empty() ? "" : " ") + piece;
    }
    EXPECT_EQ(recognizeLineCrop(crop, rec, dict, &allowed), oneByOne);

    // Blank and black rasters: no lines, no failure.
    EXPECT_TRUE(detectAndRecognize(GrayRaster(400, 500, 255), det, rec, dict, &allowed, {}).empty());
    // For solid black only a normal return is required; what is detected on it is left open.
    detectAndRecognize(GrayRaster(400, 500, 0), det, rec, dict, &allowed, {});
    detectAndRecognize(GrayRaster(32, 32, 0), det, rec, dict, &allowed, {});
    qs_ort_session_destroy(det);
    qs_ort_session_destroy(rec);
}
