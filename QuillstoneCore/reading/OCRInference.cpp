#include "reading/OCRInference.h"

#include "platform/UnicodeText.h"

#include <algorithm>
#include <cmath>

namespace quillstone::OCRInference {

namespace {

int roundHalfAway(double v) { return static_cast<int>(std::lround(v)); }

int upToMultipleOf32(int v) { return v <= 32 ? 32 : (v + 31) / 32 * 32; }

struct RunOutput {
    float* data = nullptr;
    std::size_t count = 0;
    std::int64_t shape[8] = {};
    std::size_t rank = 0;
    ~RunOutput() { qs_ort_free_buffer(data); }
};

} // namespace

DetectionInput prepareDetectionInput(const GrayRaster& raster)
{
    const int longer = std::max({raster.width, raster.height, 1});
    const double ratio = std::min(static_cast<double>(kDetLongSide) / longer, 1.0);
    const int w = roundHalfAway(raster.width * ratio);
    const int h = roundHalfAway(raster.height * ratio);
    DetectionInput input;
    input.width = upToMultipleOf32(w);
    input.height = upToMultipleOf32(h);
    const GrayRaster drawn = raster.resized(input.width, input.height);
    const std::size_t plane = static_cast<std::size_t>(input.width) * static_cast<std::size_t>(input.height);
    input.tensor.resize(plane * 3);
    for (std::size_t i = 0; i < plane; ++i) {
        const float v = normalise(drawn.pixels[i]);
        input.tensor[i] = v;
        input.tensor[plane + i] = v;
        input.tensor[2 * plane + i] = v;
    }
    return input;
}

std::vector<std::pair<int, int>> findProjectionRuns(const std::vector<int>& counts, int minimum, int gap)
{
    std::vector<std::pair<int, int>> runs;
    int first = -1;
    int last = -1;
    for (int i = 0; i < static_cast<int>(counts.size()); ++i) {
        if (counts[static_cast<std::size_t>(i)] < minimum) continue;
        if (first < 0) {
            first = last = i;
        } else if (i - last <= gap + 1) {
            last = i;
        } else {
            runs.emplace_back(first, last);
            first = last = i;
        }
    }
    if (first >= 0) runs.emplace_back(first, last);
    return runs;
}

std::vector<CandidateBox> extractTextBoxes(const float* map, int width, int height)
{
    std::vector<CandidateBox> boxes;
    if (map == nullptr || width <= 0 || height <= 0) return boxes;
    const auto W = static_cast<std::size_t>(width);
    auto on = [&](int row, int col) { return map[static_cast<std::size_t>(row) * W + static_cast<std::size_t>(col)] >= kDetThreshold; };

    std::vector<int> rowCounts(static_cast<std::size_t>(height), 0);
    for (int r = 0; r < height; ++r) {
        int n = 0;
        for (int c = 0; c < width; ++c) n += on(r, c) ? 1 : 0;
        rowCounts[static_cast<std::size_t>(r)] = n;
    }
    const int rowMinimum = std::max(2, roundHalfAway(0.002 * width));
    const int rowGap = height < 400 ? 1 : height / 400;
    const int columnGap = width < 180 ? 2 : width / 90;
    const double ratio = static_cast<double>(kUnclipRatio);

    for (const auto& [s, e] : findProjectionRuns(rowCounts, rowMinimum, rowGap)) {
        std::vector<int> columnCounts(W, 0);
        for (int r = s; r < e; ++r) {
            for (int c = 0; c < width; ++c) columnCounts[static_cast<std::size_t>(c)] += on(r, c) ? 1 : 0;
        }
        const int bh = e - s;
        const int columnMinimum = std::max(1, roundHalfAway(0.02 * bh));
        for (const auto& [a, b] : findProjectionRuns(columnCounts, columnMinimum, columnGap)) {
            const int bw = b - a;
            if (bh < 4 || bw < 4) continue;
            const double unclip = static_cast<double>(bw) * bh * ratio / (2.0 * (bw + bh));
            const int d = std::max(1, roundHalfAway(std::min(0.45 * bh, unclip)));
            boxes.push_back({std::max(0, a - d), std::max(0, s - d), std::min(b + d, width), std::min(e + d, height)});
        }
    }
    return boxes;
}

int selectRecognitionBucket(int rawWidth)
{
    for (int bucket : kRecognitionBuckets) {
        if (bucket >= rawWidth) return bucket;
    }
    return kRecognitionBuckets.back();
}

RecognitionInput prepareRecognitionInput(const GrayRaster& crop)
{
    RecognitionInput input;
    if (crop.empty()) return input;
    const int raw = roundHalfAway(static_cast<double>(crop.width) * kRecHeight / std::max(crop.height, 1));
    const int target = raw <= 16 ? 16 : raw;
    input.bucket = selectRecognitionBucket(target);
    input.drawnWidth = std::min(target, input.bucket);
    const GrayRaster drawn = crop.resized(input.drawnWidth, kRecHeight);
    const std::size_t plane = static_cast<std::size_t>(kRecHeight) * static_cast<std::size_t>(input.bucket);
    input.tensor.assign(plane * 3, kRecognitionFill);
    for (int r = 0; r < kRecHeight; ++r) {
        for (int c = 0; c < input.drawnWidth; ++c) {
            const float v = normalise(drawn.at(c, r));
            const std::size_t at = static_cast<std::size_t>(r) * static_cast<std::size_t>(input.bucket) + static_cast<std::size_t>(c);
            input.tensor[at] = v;
            input.tensor[plane + at] = v;
            input.tensor[2 * plane + at] = v;
        }
    }
    return input;
}

std::string ctcGreedyDecode(const float* scores, std::int64_t steps, std::int64_t classes,
                            const std::vector<std::string>& dictionary)
{
    std::string text;
    if (scores == nullptr || steps < 1 || classes < 1) return text;
    const auto size = static_cast<std::int64_t>(dictionary.size());
    std::int64_t previous = -1;
    for (std::int64_t t = 0; t < steps; ++t) {
        const float* row = scores + t * classes;
        std::int64_t best = 0;
        for (std::int64_t c = 1; c < classes; ++c) {
            if (row[c] > row[best]) best = c;
        }
        if (best != 0 && best != previous) {
            if (best <= size) {
                text += dictionary[static_cast<std::size_t>(best - 1)];
            } else if (best == size + 1) {
                text += ' ';
            }
        }
        previous = best;
    }
    return UnicodeText::trim(text);
}

std::string recognizeLineCrop(const GrayRaster& raster, qs_ort_session* recognition, int x, int y, int width,
                              int height, const std::vector<std::string>& dictionary)
{
    // The line box hugs the glyphs; the recogniser reads word gaps reliably
    // only with some white above and below the line.
    const int margin = roundHalfAway(kRecognitionMarginRatio * std::max(height, 0));
    const GrayRaster crop = raster.cropped(x, y - margin, width, height + 2 * margin);
    RecognitionInput input = prepareRecognitionInput(crop);
    if (input.tensor.empty()) return {};
    const std::int64_t shape[] = {1, 3, kRecHeight, input.bucket};
    char error[256] = "";
    RunOutput out;
    const int code = qs_ort_session_run_float(recognition, input.tensor.data(), shape, 4, &out.data, &out.count,
                                              out.shape, &out.rank, error, sizeof error);
    if (code != 0 || out.data == nullptr || out.rank < 3) return {};
    const std::int64_t steps = out.shape[1];
    const std::int64_t classes = out.shape[2];
    if (steps < 1 || classes < 1 || static_cast<std::size_t>(steps * classes) > out.count) return {};
    return ctcGreedyDecode(out.data, steps, classes, dictionary);
}

std::vector<OCRLineBox> detectAndRecognize(const GrayRaster& raster, qs_ort_session* detection,
                                           qs_ort_session* recognition, const std::vector<std::string>& dictionary,
                                           const Pacing& pacing)
{
    std::vector<OCRLineBox> lines;
    if (raster.empty()) return lines;
    DetectionInput input = prepareDetectionInput(raster);
    const std::int64_t shape[] = {1, 3, input.height, input.width};
    char error[256] = "";
    RunOutput out;
    const int code = qs_ort_session_run_float(detection, input.tensor.data(), shape, 4, &out.data, &out.count,
                                              out.shape, &out.rank, error, sizeof error);
    input.tensor = {};
    if (code != 0 || out.data == nullptr) return lines;
    std::int64_t mapHeight = input.height;
    std::int64_t mapWidth = input.width;
    if (out.rank > 3) {
        mapHeight = out.shape[2];
        mapWidth = out.shape[3];
    }
    // A map that does not fit the output would be read past its end.
    if (mapWidth < 1 || mapHeight < 1 || static_cast<std::size_t>(mapWidth * mapHeight) > out.count) return lines;
    const auto boxes = extractTextBoxes(out.data, static_cast<int>(mapWidth), static_cast<int>(mapHeight));
    if (boxes.empty()) return lines;

    const double sx = static_cast<double>(raster.width) / std::max<std::int64_t>(mapWidth, 1);
    const double sy = static_cast<double>(raster.height) / std::max<std::int64_t>(mapHeight, 1);
    for (const CandidateBox& box : boxes) {
        if (pacing.beforeBox) pacing.beforeBox();
        const int left = std::clamp(roundHalfAway(sx * box.left), 0, raster.width - 1);
        const int top = std::clamp(roundHalfAway(sy * box.top), 0, raster.height - 1);
        const int right = std::max(std::min(roundHalfAway(sx * box.right), raster.width), left + 1);
        const int bottom = std::max(std::min(roundHalfAway(sy * box.bottom), raster.height), top + 1);
        if (right - left > 3 && bottom - top > 3) {
            std::string text = recognizeLineCrop(raster, recognition, left, top, right - left, bottom - top, dictionary);
            if (!text.empty()) {
                lines.push_back(OCRLineBox{left, top, right, bottom, std::move(text)});
            }
            if (pacing.afterLine) pacing.afterLine();
        }
    }
    return lines;
}

} // namespace quillstone::OCRInference
