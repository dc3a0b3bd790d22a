#include "support/OcrFixtures.h"
#include "reading/OCRInference.h"

#include "support/ScannedPage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace quillstone;
using namespace quillstone::OCRInference;
namespace fs = std::filesystem;

namespace {

const fs::path kSource = QUILLSTONE_SOURCE_DIR;
const fs::path kRuntime = test::kOcrRuntime;
const fs::path kModels = test::kOcrModels;

using test::readAll;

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
    std::vector<float> scores(argmax.size() * static_cast<std::size_t>(classes), 0.01f);
    for (std::size_t t = 0; t < argmax.size(); ++t) scores[t * static_cast<std::size_t>(classes) + static_cast<std::size_t>(argmax[t])] = 0.9f;
    return scores;
}

} // namespace

TEST(OCRInference, RecognitionBucketsAndInputLayout)
{
    const std::vector<std::pair<int, int>> buckets = {
        {-5, 160}, {0, 160}, {16, 160}, {160, 160}, {161, 320}, {240, 320}, {480, 480},
        {481, 640}, {700, 960}, {961, 1280}, {1280, 1280}, {4800, 1280}};
    for (auto [raw, bucket] : buckets) EXPECT_EQ(selectRecognitionBucket(raw), bucket) << raw;

    struct Case {
        int w, h;
        int bucket, drawn;
    };
    for (const Case& c : {Case{100, 20, 320, 240}, Case{2000, 20, 1280, 1280}, Case{10, 48, 160, 16},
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

TEST(OCRInference, ProjectionRunsAndBoxes)
{
    EXPECT_EQ(findProjectionRuns({1, 0, 0, 1}, 1, 1), (std::vector<std::pair<int, int>>{{0, 0}, {3, 3}}));
    EXPECT_EQ(findProjectionRuns({1, 0, 0, 1}, 1, 2), (std::vector<std::pair<int, int>>{{0, 3}}));
    EXPECT_EQ(findProjectionRuns({0, 5, 5, 1, 5, 0}, 2, 0), (std::vector<std::pair<int, int>>{{1, 2}, {4, 4}}));
    EXPECT_TRUE(findProjectionRuns({0, 1, 1}, 2, 1).empty());
    EXPECT_TRUE(findProjectionRuns({}, 1, 1).empty());

    // A map of 100 x 60 with one text block in rows 10..19, columns 20..69,
    // and a second block in the same band at columns 80..95.
    const int W = 100, H = 60;
    std::vector<float> map(W * H, 0.1f);
    auto fill = [&](int r0, int r1, int c0, int c1) {
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) map[static_cast<std::size_t>(r * W + c)] = 0.3f; // at the threshold counts
    };
    fill(10, 19, 20, 69);
    fill(10, 19, 80, 95);
    // bh = 9, bw = 49: d = round(min(4.05, 49*9*1.55/116 = 5.89)) = 4
    // bw = 15: d = round(min(4.05, 15*9*1.55/48 = 4.36)) = 4
    EXPECT_EQ(extractTextBoxes(map.data(), W, H),
              (std::vector<CandidateBox>{{16, 6, 73, 23}, {76, 6, 99, 23}}));
    // A band of fewer than 4 rows gives nothing.
    std::vector<float> thin(W * H, 0.0f);
    for (int r = 30; r <= 32; ++r)
        for (int c = 0; c < W; ++c) thin[static_cast<std::size_t>(r * W + c)] = 1.0f;
    EXPECT_TRUE(extractTextBoxes(thin.data(), W, H).empty());
    std::vector<float> blank(W * H, 0.29f);
    EXPECT_TRUE(extractTextBoxes(blank.data(), W, H).empty());
    EXPECT_TRUE(extractTextBoxes(blank.data(), 0, H).empty());
    // Boxes are clipped to the map.
    std::vector<float> full(W * H, 1.0f);
    EXPECT_EQ(extractTextBoxes(full.data(), W, H), (std::vector<CandidateBox>{{0, 0, W, H}}));
}

TEST(OCRInference, GreedyCtcDecoding)
{
    const std::vector<std::string> dict = {"a", "b", "c", "d", "e", "f", "g", "ñ"};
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
    EXPECT_EQ(ctcGreedyDecode(tie.data(), 2, 2, dict), "");
    const std::vector<float> one = {3.0f, 3.0f};
    EXPECT_EQ(ctcGreedyDecode(one.data(), 2, 1, dict), "");
    EXPECT_EQ(ctcGreedyDecode(nullptr, 2, 1, dict), "");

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
    ASSERT_EQ(dict.size(), 6623u);
    qs_ort_session* det = session("ch_PP-OCRv4_det_infer.onnx");
    qs_ort_session* rec = session("ch_PP-OCRv4_rec_infer.onnx");
    ASSERT_NE(det, nullptr);
    ASSERT_NE(rec, nullptr);

    const std::string text = testsupport::spanishContractPages().front();
    const testsupport::ScanImage scan = testsupport::scanImage(text);
    GrayRaster full(scan.width, scan.height);
    full.pixels = scan.grey;
    const GrayRaster raster = full.resized(1082, 1400);
    int boxesBefore = 0, linesAfter = 0;
    const auto lines = detectAndRecognize(raster, det, rec, dict,
                                          Pacing{[&] { ++boxesBefore; }, [&] { ++linesAfter; }});
    std::string joined;
    for (const auto& l : lines) joined += l.text + "\n";
    const double cer = testsupport::characterErrorRate(text, joined);
    const double recall = testsupport::longWordRecall(text, joined);
    std::cout << joined << "CER " << cer << " recall " << recall << " lines " << lines.size() << "\n";
    EXPECT_LE(cer, 0.05);
    EXPECT_GE(recall, 0.90);
    EXPECT_GE(boxesBefore, static_cast<int>(lines.size()));
    EXPECT_GE(linesAfter, static_cast<int>(lines.size()));
    for (const auto& l : lines) {
        EXPECT_GE(l.left, 0);
        EXPECT_LE(l.right, raster.width);
        EXPECT_LT(l.top, l.bottom);
    }

    // Blank and black rasters: no lines, no failure.
    EXPECT_TRUE(detectAndRecognize(GrayRaster(400, 500, 255), det, rec, dict, {}).empty());
    detectAndRecognize(GrayRaster(400, 500, 0), det, rec, dict, {});
    detectAndRecognize(GrayRaster(32, 32, 0), det, rec, dict, {});
    qs_ort_session_destroy(det);
    qs_ort_session_destroy(rec);
}
