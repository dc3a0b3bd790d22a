#pragma once

#include "index/OCRLineBox.h"
#include "reading/GrayRaster.h"
#include "reading/OCRDetectionParameters.h"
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
// probability map is cut into text lines as connected regions, each widened
// by the unclip distance and turned by the page's skew; each line is cut out
// of the full-resolution raster along that skew, read at a height of 48
// pixels in a width bucket that keeps its proportions, and decoded greedily
// (CTC) over the characters a Spanish or English legal text can hold.
namespace OCRInference {

inline constexpr int kDetLongSide = 960;
inline constexpr int kRecHeight = 48;
inline constexpr std::array<int, 6> kRecognitionBuckets = {160, 320, 480, 640, 960, 1280};
// Lines wider than the last bucket get widths in steps of 320 up to this.
inline constexpr int kRecognitionWidthStep = 320;
inline constexpr int kMaxRecognitionWidth = 3200;
// Lines wider than this at the recognition height are read in pieces cut at
// word gaps (blank runs of at least kWordGap columns).
inline constexpr int kRecognitionPieceWidth = 640;
inline constexpr int kWordGap = 5;
using OCRDetectionParameters::kBoxThreshold;
using OCRDetectionParameters::kDetThreshold;
using OCRDetectionParameters::kMaxSkew;
using OCRDetectionParameters::kMinBoxSide;
using OCRDetectionParameters::kUnclipRatio;
// Fill of the unused columns of a recognition input: -1/255 (bits 0xBB808080).
inline constexpr float kRecognitionFill = std::bit_cast<float>(0xBB808080u);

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

// Called before every line (the viewer hold) and after every line that was
// large enough to read (the silent profile's pause), from whichever thread
// reads the line.
struct Pacing {
    std::function<void()> beforeBox;
    std::function<void()> afterLine;
    // Threads reading one page's lines at once (1: in order, on the caller's).
    int recognitionThreads = 1;
};

// 8-bit grey value to the models' input range: v / 127.5 - 1.
inline float normalise(std::uint8_t v) { return static_cast<float>(v) / 127.5f - 1.0f; }

DetectionInput prepareDetectionInput(const GrayRaster& raster);
int selectRecognitionBucket(int rawWidth);
// Empty tensor when the crop is empty.
RecognitionInput prepareRecognitionInput(const GrayRaster& crop);
// The turned rectangle (centre, size, angle in raster pixels) sampled
// bilinearly into an upright image; white outside the raster.
GrayRaster cropTurned(const GrayRaster& raster, double centreX, double centreY, double width, double height,
                      double angle);

// Pieces [from, to) of a line image at most `maxWidth` wide, cut in the middle
// of word gaps where there are any.
std::vector<std::pair<int, int>> splitAtWordGaps(const GrayRaster& line, int maxWidth);

// The text of one upright line image (pieces joined by a space).
std::string recognizeLineCrop(const GrayRaster& crop, qs_ort_session* recognition,
                              const std::vector<std::string>& dictionary,
                              const std::vector<std::uint8_t>* allowed = nullptr);
// The page's lines in raster pixels. `upright`, when given, receives the
// same lines, one for one, as rectangles with the page's skew taken out:
// what reading order is judged on.
std::vector<OCRLineBox> detectAndRecognize(const GrayRaster& raster, qs_ort_session* detection,
                                           qs_ort_session* recognition, const std::vector<std::string>& dictionary,
                                           const std::vector<std::uint8_t>* allowed, const Pacing& pacing,
                                           std::vector<OCRLineBox>* upright = nullptr);

} // namespace OCRInference
} // namespace quillstone
