#pragma once

#include "index/OCRLineBox.h"
#include "reading/GrayRaster.h"
#include "reading/qs_ort.h"

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quillstone {

// Detection and recognition for one grey page raster: the detection model's
// probability map is cut into text lines by projection profiles (rows, then
// columns per band); each line is read at a height of 48 pixels in one of six
// width buckets and decoded greedily (CTC) with the dictionary.
namespace OCRInference {

inline constexpr int kDetLongSide = 960;
inline constexpr int kRecHeight = 48;
inline constexpr std::array<int, 6> kRecognitionBuckets = {160, 320, 480, 640, 960, 1280};
inline constexpr float kDetThreshold = 0.3f;
inline constexpr float kUnclipRatio = 1.55f;
// White kept above and below a line for recognition, as a share of its height
// (the line boxes of the detection model fit the glyphs tightly).
inline constexpr double kRecognitionMarginRatio = 0.3;
// Fill of the unused columns of a recognition input: -1/255 (bits 0xBB808080).
inline constexpr float kRecognitionFill = std::bit_cast<float>(0xBB808080u);

// A text-line candidate in probability-map pixels.
struct CandidateBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const CandidateBox&) const = default;
};

struct DetectionInput {
    int width = 0;  // W, a multiple of 32
    int height = 0; // H, a multiple of 32
    std::vector<float> tensor; // [1, 3, H, W]
};

struct RecognitionInput {
    int bucket = 0;
    int drawnWidth = 0;
    std::vector<float> tensor; // [1, 3, 48, bucket]
};

// Called before every candidate box (the viewer hold) and after every line
// that was large enough to read (the silent profile's pause).
struct Pacing {
    std::function<void()> beforeBox;
    std::function<void()> afterLine;
};

// 8-bit grey value to the models' input range: v / 127.5 - 1.
inline float normalise(std::uint8_t v) { return static_cast<float>(v) / 127.5f - 1.0f; }

DetectionInput prepareDetectionInput(const GrayRaster& raster);
std::vector<CandidateBox> extractTextBoxes(const float* map, int width, int height);
std::vector<std::pair<int, int>> findProjectionRuns(const std::vector<int>& counts, int minimum, int gap);
int selectRecognitionBucket(int rawWidth);
// Empty tensor when the crop is empty.
RecognitionInput prepareRecognitionInput(const GrayRaster& crop);
std::string ctcGreedyDecode(const float* scores, std::int64_t steps, std::int64_t classes,
                            const std::vector<std::string>& dictionary);

std::string recognizeLineCrop(const GrayRaster& raster, qs_ort_session* recognition, int x, int y, int width,
                              int height, const std::vector<std::string>& dictionary);
std::vector<OCRLineBox> detectAndRecognize(const GrayRaster& raster, qs_ort_session* detection,
                                           qs_ort_session* recognition, const std::vector<std::string>& dictionary,
                                           const Pacing& pacing);

} // namespace OCRInference
} // namespace quillstone
