/*
 * Reads the text lines of a grey page image with two models. detectAndRecognize scales the page
 * into a tensor, has the detection model mark where text is, turns the resulting boxes back into
 * page pixels, cuts each line out straightened and hands it to recognizeLineCrop. That in turn
 * splits long lines at word gaps and reads pieces of equal input width together. Lines may be read
 * on several threads, yet the result keeps the order of the detected boxes. A model call that
 * fails or returns an unusable shape gives empty text or no lines instead of an exception.
 */
#include "reading/OCRInference.h"

#include "reading/OCRLineDetection.h"
#include "reading/OCRTextDecoding.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

namespace quillstone::OCRInference {

using OCRLineDetection::CandidateBox;

namespace {

int roundHalfAway(double v) { return static_cast<int>(std::lround(v)); }

// Rounds up and gives at least 32: 0 and 32 give 32, 33 gives 64.
int upToMultipleOf32(int v) { return v <= 32 ? 32 : (v + 31) / 32 * 32; }

// Owns the buffer a model run hands back and frees it on every way out of the scope. It must not
// be copied, as both copies would free the same buffer.
struct RunOutput {
    float* data = nullptr;
    std::size_t count = 0;
    std::int64_t shape[8] = {};
    std::size_t rank = 0;
    ~RunOutput() { qs_ort_free_buffer(data); }
};

// Blends the four pixels around a point. For x = 1.0, the border between columns 0 and 1, the
// shift gives 0.5, so both columns count half. Points outside the image read as white, so a crop
// that reaches over the page edge fades into paper and not into black.
std::uint8_t sample(const GrayRaster& raster, double x, double y)
{
    // Pixel centres sit at half-integers.
    x -= 0.5;
    y -= 0.5;
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0;
    const double fy = y - y0;
    auto at = [&](int px, int py) -> double {
        if (px < 0 || py < 0 || px >= raster.width || py >= raster.height) return 255.0;
        return raster.at(px, py);
    };
    const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
    const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
    return static_cast<std::uint8_t>(std::clamp(std::lround(top * (1 - fy) + bottom * fy), 0L, 255L));
}

} // namespace

// A page whose longer side exceeds kDetLongSide is shrunk to it; a smaller one is not scaled up by
// the ratio. Each side is then rounded up to a multiple of 32 on its own, so a side of 1000
// becomes 1024 and the proportions shift slightly. detectAndRecognize makes up for that with
// separate scales across and down.
DetectionInput prepareDetectionInput(const GrayRaster& raster)
{
    // The 1 keeps the division below defined for an empty raster.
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
        // The tensor holds three planes one after the other; the single grey value goes into all
        // of them.
        input.tensor[i] = v;
        input.tensor[plane + i] = v;
        input.tensor[2 * plane + i] = v;
    }
    return input;
}


// Takes the first listed bucket that is wide enough, so the list has to be in ascending order to
// give the tightest fit. Wider input is rounded up to the next step and capped, which means the
// result can be smaller than rawWidth.
int selectRecognitionBucket(int rawWidth)
{
    for (int bucket : kRecognitionBuckets) {
        if (bucket >= rawWidth) return bucket;
    }
    const int stepped = (rawWidth + kRecognitionWidthStep - 1) / kRecognitionWidthStep * kRecognitionWidthStep;
    return std::min(stepped, kMaxRecognitionWidth);
}

// Draws a crop at the model's height with its proportions kept and pads it on the right up to the
// bucket width. An empty crop leaves the tensor empty, which the readers take as no text.
RecognitionInput prepareRecognitionInput(const GrayRaster& crop)
{
    RecognitionInput input;
    if (crop.empty()) return input;
    const double raw = static_cast<double>(crop.width) * kRecHeight / std::max(crop.height, 1);
    // The upper limit keeps the width well within int for extremely flat crops, the lower one
    // gives a sliver at least 16 columns.
    const int target = raw <= 16 ? 16 : static_cast<int>(std::min(std::lround(raw), 1L << 20));
    input.bucket = selectRecognitionBucket(target);
    // When the bucket was capped below the target, the line is squeezed to fit and its end is not
    // cut off.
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

// Cuts a turned rectangle out as an upright image by walking over the output pixels and looking up
// where each lies on the page. At angle 0 with centreX 50 and width 10, output column 0 has u =
// -4.5 and reads x = 45.5, the middle of page column 45. Sizes that are not finite, below 1 or
// above 65536 give an empty image.
GrayRaster cropTurned(const GrayRaster& raster, double centreX, double centreY, double width, double height,
                      double angle)
{
    if (raster.empty() || !std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 ||
        width > 65536 || height > 65536) {
        return {};
    }
    const int w = std::max(1, roundHalfAway(width));
    const int h = std::max(1, roundHalfAway(height));
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    GrayRaster out(w, h);
    for (int j = 0; j < h; ++j) {
        // The step is height / h and not exactly 1, since h is rounded; the output rows therefore
        // span the whole rectangle.
        const double v = (j + 0.5) * height / h - height / 2;
        for (int i = 0; i < w; ++i) {
            const double u = (i + 0.5) * width / w - width / 2;
            out.pixels[static_cast<std::size_t>(j) * static_cast<std::size_t>(w) + static_cast<std::size_t>(i)] =
                sample(raster, centreX + u * c - v * s, centreY + u * s + v * c);
        }
    }
    return out;
}


namespace {

// Reads one prepared input. The output is taken as batch, steps, classes, with one row of class
// scores per step for the decoder.
std::string recognizeInput(RecognitionInput& input, qs_ort_session* recognition,
                           const std::vector<std::string>& dictionary, const std::vector<std::uint8_t>* allowed)
{
    if (input.tensor.empty()) return {};
    const std::int64_t shape[] = {1, 3, kRecHeight, input.bucket};
    char error[256] = "";
    RunOutput out;
    const int code = qs_ort_session_run_float(recognition, input.tensor.data(), shape, 4, &out.data, &out.count,
                                              out.shape, &out.rank, error, sizeof error);
    if (code != 0 || out.data == nullptr || out.rank < 3) return {};
    const std::int64_t steps = out.shape[1];
    const std::int64_t classes = out.shape[2];
    // The claimed shape must fit the values delivered, or the decoder would read past the buffer.
    if (steps < 1 || classes < 1 || static_cast<std::size_t>(steps * classes) > out.count) return {};
    return OCRTextDecoding::ctcGreedyDecode(out.data, steps, classes, dictionary, allowed);
}

// Inputs of one width read in one model call (a batch), one text each;
// empty texts when the call fails or its output has another shape.
std::vector<std::string> recognizeBatch(const std::vector<RecognitionInput*>& inputs, qs_ort_session* recognition,
                                        const std::vector<std::string>& dictionary,
                                        const std::vector<std::uint8_t>* allowed)
{
    // Sized before anything can fail, so callers can match texts to inputs by index on every
    // return path.
    std::vector<std::string> texts(inputs.size());
    if (inputs.empty()) return texts;
    if (inputs.size() == 1) {
        texts[0] = recognizeInput(*inputs[0], recognition, dictionary, allowed);
        return texts;
    }
    // One shape describes the whole batch, so the inputs must all have the bucket of the first.
    const int bucket = inputs.front()->bucket;
    std::vector<float> batch;
    batch.reserve(inputs.front()->tensor.size() * inputs.size());
    for (RecognitionInput* input : inputs) batch.insert(batch.end(), input->tensor.begin(), input->tensor.end());
    const std::int64_t shape[] = {static_cast<std::int64_t>(inputs.size()), 3, kRecHeight, bucket};
    char error[256] = "";
    RunOutput out;
    const int code = qs_ort_session_run_float(recognition, batch.data(), shape, 4, &out.data, &out.count, out.shape,
                                              &out.rank, error, sizeof error);
    if (code != 0 || out.data == nullptr || out.rank < 3 || out.shape[0] != static_cast<std::int64_t>(inputs.size()))
        return texts;
    const std::int64_t steps = out.shape[1];
    const std::int64_t classes = out.shape[2];
    if (steps < 1 || classes < 1 ||
        static_cast<std::size_t>(steps * classes) * inputs.size() > out.count)
        return texts;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // The outputs lie back to back: with 40 steps and 100 classes, input 2 starts at value
        // 8000.
        texts[i] = OCRTextDecoding::ctcGreedyDecode(out.data + static_cast<std::size_t>(steps * classes) * i, steps,
                                                    classes, dictionary, allowed);
    }
    return texts;
}

} // namespace

// Returns column ranges (from, to), end excluded, that cover the line from edge to edge without
// overlap and are at most maxWidth wide. maxWidth must be at least 1, or the cut would not move
// forward.
std::vector<std::pair<int, int>> splitAtWordGaps(const GrayRaster& line, int maxWidth)
{
    std::vector<std::pair<int, int>> pieces;
    if (line.empty()) return pieces;
    if (line.width <= maxWidth) return {{0, line.width}};
    // A column is blank when no pixel in it is darker than mid-grey; the
    // top and bottom fifth are not looked at, where the neighbouring lines'
    // ascenders and descenders reach in.
    std::vector<std::uint8_t> blank(static_cast<std::size_t>(line.width), 1);
    for (int y = line.height / 5; y < line.height - line.height / 5; ++y) {
        for (int x = 0; x < line.width; ++x) {
            if (line.at(x, y) < 128) blank[static_cast<std::size_t>(x)] = 0;
        }
    }
    // Gaps: runs of blank columns inside the ink, as (first, end).
    std::vector<std::pair<int, int>> gaps;
    for (int x = 0; x < line.width;) {
        if (!blank[static_cast<std::size_t>(x)]) {
            ++x;
            continue;
        }
        int end = x;
        while (end < line.width && blank[static_cast<std::size_t>(end)]) ++end;
        // Blank runs touching either end are margins and separate no words, so they are left out.
        if (end - x >= kWordGap && x > 0 && end < line.width) gaps.emplace_back(x, end);
        x = end;
    }
    // Each piece ends in the widest gap of its second half (word spaces are
    // wider than the gaps between letters), cut in the middle.
    int start = 0;
    while (line.width - start > maxWidth) {
        int cut = -1;
        int widest = 0;
        for (const auto& [first, end] : gaps) {
            const int middle = (first + end) / 2;
            // With maxWidth 320 and start 0, only gap middles from 161 to 320 qualify. Of the gaps
            // 170 to 180 and 300 to 306 the first is wider, so the cut falls at 175. Keeping to
            // the second half avoids tiny pieces and guarantees progress.
            if (middle <= start + maxWidth / 2 || middle > start + maxWidth) continue;
            if (end - first > widest) {
                widest = end - first;
                cut = middle;
            }
        }
        if (cut < 0) cut = start + maxWidth; // no gap: one unbroken run of ink
        pieces.emplace_back(start, cut);
        start = cut;
    }
    // The rest is never empty, because each cut lies before the end of the line.
    pieces.emplace_back(start, line.width);
    return pieces;
}

// Reads one straightened line of any length. Short lines go to the model whole; longer ones are
// brought to the model's height first, so that the split widths are measured in the model's own
// pixels.
std::string recognizeLineCrop(const GrayRaster& crop, qs_ort_session* recognition,
                              const std::vector<std::string>& dictionary, const std::vector<std::uint8_t>* allowed)
{
    if (crop.empty()) return {};
    // The same sum as in prepareRecognitionInput, so the choice rests on the width the line would
    // be drawn at.
    const double raw = static_cast<double>(crop.width) * kRecHeight / std::max(crop.height, 1);
    const int width = raw <= 16 ? 16 : static_cast<int>(std::min(std::lround(raw), 1L << 20));
    if (width <= kRecognitionPieceWidth) {
        RecognitionInput input = prepareRecognitionInput(crop);
        return recognizeInput(input, recognition, dictionary, allowed);
    }
    // A long line is read in pieces cut at word gaps: the model's cost grows
    // faster than the width, and a piece keeps the line's proportions.
    // Pieces of one width are read in one model call.
    const GrayRaster line = crop.resized(width, kRecHeight);
    std::vector<RecognitionInput> inputs;
    for (const auto& [from, to] : splitAtWordGaps(line, kRecognitionPieceWidth)) {
        // A piece already has the model's height and keeps its width here, except that one under
        // 16 columns is stretched to 16.
        inputs.push_back(prepareRecognitionInput(line.cropped(from, 0, to - from, kRecHeight)));
    }
    std::vector<std::string> pieces(inputs.size());
    std::vector<bool> done(inputs.size(), false);
    // Groups the pieces by bucket. With buckets A, B, A the first call reads pieces 0 and 2 and
    // the second reads piece 1; the list of positions puts each text back in its place.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (done[i]) continue;
        std::vector<RecognitionInput*> same;
        std::vector<std::size_t> at;
        for (std::size_t k = i; k < inputs.size(); ++k) {
            if (!done[k] && !inputs[k].tensor.empty() && inputs[k].bucket == inputs[i].bucket) {
                same.push_back(&inputs[k]);
                at.push_back(k);
                done[k] = true;
            }
        }
        // A piece with an empty tensor joins no group, so it is marked here and keeps its empty
        // text.
        done[i] = true;
        const std::vector<std::string> texts = recognizeBatch(same, recognition, dictionary, allowed);
        for (std::size_t k = 0; k < at.size(); ++k) pieces[at[k]] = texts[k];
    }
    std::string text;
    for (const std::string& piece : pieces) {
        // Pieces without text are passed over so they leave no double space.
        if (piece.empty()) continue;
        if (!text.empty()) text += ' ';
        text += piece;
    }
    return text;
}

// Returns the lines that gave text, with their rectangles in page pixels. If upright is given, one
// entry per returned line is appended to it in the same order; what it already holds stays.
std::vector<OCRLineBox> detectAndRecognize(const GrayRaster& raster, qs_ort_session* detection,
                                           qs_ort_session* recognition, const std::vector<std::string>& dictionary,
                                           const std::vector<std::uint8_t>* allowed, const Pacing& pacing,
                                           std::vector<OCRLineBox>* upright)
{
    std::vector<OCRLineBox> lines;
    if (raster.empty()) return lines;
    std::vector<CandidateBox> boxes;
    std::int64_t mapHeight = 0;
    std::int64_t mapWidth = 0;
    {
        // The block ends the life of the input tensor and the model's output before the lines are
        // read, as neither is needed once the boxes are found.
        DetectionInput input = prepareDetectionInput(raster);
        const std::int64_t shape[] = {1, 3, input.height, input.width};
        char error[256] = "";
        RunOutput out;
        const int code = qs_ort_session_run_float(detection, input.tensor.data(), shape, 4, &out.data, &out.count,
                                                  out.shape, &out.rank, error, sizeof error);
        input.tensor = {};
        if (code != 0 || out.data == nullptr) return lines;
        mapHeight = input.height;
        mapWidth = input.width;
        // The map's size comes from the output when it has four dimensions; otherwise it is taken
        // to equal the input's.
        if (out.rank > 3) {
            mapHeight = out.shape[2];
            mapWidth = out.shape[3];
        }
        // A map that does not fit the output would be read past its end.
        if (mapWidth < 1 || mapHeight < 1 || static_cast<std::size_t>(mapWidth * mapHeight) > out.count) return lines;
        boxes = OCRLineDetection::extractTextBoxes(out.data, static_cast<int>(mapWidth), static_cast<int>(mapHeight));
    }
    if (boxes.empty()) return lines;

    // Page pixels per map pixel: a page 2048 wide on a map 1024 wide gives 2.
    const double sx = static_cast<double>(raster.width) / static_cast<double>(mapWidth);
    const double sy = static_cast<double>(raster.height) / static_cast<double>(mapHeight);
    // line holds the upright rectangle that is reported; the other fields describe the turned
    // rectangle that is actually cut out and read, both in page pixels.
    struct Job {
        OCRLineBox line;
        double centreX, centreY, width, height, angle;
    };
    std::vector<Job> jobs;
    for (const CandidateBox& box : boxes) {
        Job job;
        // Kept inside the page and at least one pixel wide and high. Boxes with a side of 3 pixels
        // or less are then dropped.
        const int left = std::clamp(roundHalfAway(sx * box.left), 0, raster.width - 1);
        const int top = std::clamp(roundHalfAway(sy * box.top), 0, raster.height - 1);
        const int right = std::max(std::min(roundHalfAway(sx * box.right), raster.width), left + 1);
        const int bottom = std::max(std::min(roundHalfAway(sy * box.bottom), raster.height), top + 1);
        if (right - left <= 3 || bottom - top <= 3) continue;
        job.line.left = left;
        job.line.top = top;
        job.line.right = right;
        job.line.bottom = bottom;
        // The map's scale differs a little across and down (sizes rounded to 32).
        const double c = std::cos(box.angle);
        const double s = std::sin(box.angle);
        job.centreX = box.centreX * sx;
        job.centreY = box.centreY * sy;
        // The direction (c, s) along the line is stretched to (c * sx, s * sy); its length scales
        // the width and its slope gives the new angle. With sx = 2, sy = 1 and 45 degrees, the
        // width grows by about 1.58 and the angle falls to about 26.6 degrees.
        job.width = box.width * std::hypot(c * sx, s * sy);
        job.height = box.height * std::hypot(s * sx, c * sy);
        job.angle = std::atan2(s * sy, c * sx);
        jobs.push_back(std::move(job));
    }

    // One slot per line, made before any thread starts. Each thread writes only the slots of the
    // lines it took, so no lock is needed and the order is kept.
    std::vector<std::string> texts(jobs.size());
    // With several threads the pacing callbacks run on whichever thread reads the line, possibly
    // at the same time, so they must allow for that. afterLine is not called for a line whose
    // reading throws.
    auto readLine = [&](std::size_t i) {
        if (pacing.beforeBox) pacing.beforeBox();
        const Job& job = jobs[i];
        const GrayRaster crop = cropTurned(raster, job.centreX, job.centreY, job.width, job.height, job.angle);
        texts[i] = recognizeLineCrop(crop, recognition, dictionary, allowed);
        if (pacing.afterLine) pacing.afterLine();
    };
    // At least one thread is asked for, and no more than there are lines.
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(std::max(pacing.recognitionThreads, 1)),
                                                      jobs.size());
    if (threads <= 1) {
        for (std::size_t i = 0; i < jobs.size(); ++i) readLine(i);
    } else {
        // The session runs concurrently; each thread takes the next line.
        std::atomic<std::size_t> next{0};
        std::exception_ptr failure;
        std::mutex failureMutex;
        auto work = [&] {
            try {
                // fetch_add hands out each index once, so no line is read twice.
                for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) readLine(i);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                // The exception is held back because one that leaves a thread's function would end
                // the program. Only the first is kept.
                if (!failure) failure = std::current_exception();
                // Stops the others from taking new lines; those already being read are finished.
                next = jobs.size();
            }
        };
        std::vector<std::thread> pool;
        for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
        // The calling thread works too, which is why the pool starts counting at 1.
        work();
        // All threads must be joined before the rethrow: they use this function's locals, and
        // destroying a joinable thread ends the program.
        for (std::thread& t : pool) t.join();
        if (failure) std::rethrow_exception(failure);
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (texts[i].empty()) continue;
        if (upright) {
            // The line's rectangle turned back by the skew (about the origin).
            const Job& job = jobs[i];
            const double c = std::cos(job.angle);
            const double s = std::sin(job.angle);
            // These are not page positions and may be negative: centre (1000, 10) at angle 0.1
            // lands near (996, -90). What they give is a layout in which lines of the same skew
            // lie level.
            const double x = job.centreX * c + job.centreY * s;
            const double y = -job.centreX * s + job.centreY * c;
            upright->push_back(OCRLineBox{std::llround(x - job.width / 2), std::llround(y - job.height / 2),
                                          std::llround(x + job.width / 2), std::llround(y + job.height / 2),
                                          texts[i]});
        }
        // Comes after the upright copy, since the text is moved out here.
        jobs[i].line.text = std::move(texts[i]);
        lines.push_back(std::move(jobs[i].line));
    }
    return lines;
}

} // namespace quillstone::OCRInference
