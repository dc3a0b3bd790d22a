#include "reading/OCRInference.h"

#include "platform/UnicodeText.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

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

// One connected region of the thresholded map: its pixels (column, row) and
// the sum of their probabilities.
struct Region {
    std::vector<std::pair<int, int>> pixels;
    double score = 0;
};

std::vector<Region> connectedRegions(const float* map, int width, int height)
{
    const std::size_t total = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> seen(total, 0);
    std::vector<Region> regions;
    std::vector<std::pair<int, int>> queue;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            if (seen[at] || !(map[at] >= kDetThreshold)) continue;
            Region region;
            queue.assign(1, {x, y});
            seen[at] = 1;
            for (std::size_t head = 0; head < queue.size(); ++head) {
                const auto [px, py] = queue[head];
                region.score += map[static_cast<std::size_t>(py) * static_cast<std::size_t>(width) + static_cast<std::size_t>(px)];
                for (int dy = -1; dy <= 1; ++dy) {
                    const int ny = py + dy;
                    if (ny < 0 || ny >= height) continue;
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = px + dx;
                        if (nx < 0 || nx >= width) continue;
                        const std::size_t n = static_cast<std::size_t>(ny) * static_cast<std::size_t>(width) + static_cast<std::size_t>(nx);
                        if (seen[n] || !(map[n] >= kDetThreshold)) continue;
                        seen[n] = 1;
                        queue.emplace_back(nx, ny);
                    }
                }
            }
            region.pixels = queue;
            regions.push_back(std::move(region));
        }
    }
    return regions;
}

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

// UTF-8 to code points; none for malformed text.
std::optional<std::u32string> codePoints(const std::string& s)
{
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) return std::nullopt;
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto n = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((n >> 6) != 2) return std::nullopt;
            c = (c << 6) | (n & 0x3F);
        }
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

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

double estimateSkew(const std::vector<std::vector<std::pair<int, int>>>& regions)
{
    std::vector<double> angles;
    for (const auto& pixels : regions) {
        if (pixels.size() < 16) continue;
        double mx = 0, my = 0;
        int minX = pixels.front().first, maxX = minX, minY = pixels.front().second, maxY = minY;
        for (const auto& [x, y] : pixels) {
            mx += x;
            my += y;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        // Only clearly long, flat regions tell the direction of the lines.
        if (maxX - minX + 1 < 6 * (maxY - minY + 1)) continue;
        const auto n = static_cast<double>(pixels.size());
        mx /= n;
        my /= n;
        double xx = 0, yy = 0, xy = 0;
        for (const auto& [x, y] : pixels) {
            xx += (x - mx) * (x - mx);
            yy += (y - my) * (y - my);
            xy += (x - mx) * (y - my);
        }
        const double angle = 0.5 * std::atan2(2 * xy, xx - yy);
        if (std::abs(angle) <= kMaxSkew) angles.push_back(angle);
    }
    if (angles.empty()) return 0;
    std::nth_element(angles.begin(), angles.begin() + static_cast<std::ptrdiff_t>(angles.size() / 2), angles.end());
    return angles[angles.size() / 2];
}

std::vector<CandidateBox> extractTextBoxes(const float* map, int width, int height)
{
    std::vector<CandidateBox> boxes;
    if (map == nullptr || width <= 0 || height <= 0) return boxes;
    std::vector<Region> regions = connectedRegions(map, width, height);
    std::vector<std::vector<std::pair<int, int>>> kept;
    for (Region& region : regions) {
        if (region.score / static_cast<double>(region.pixels.size()) >= kBoxThreshold) {
            kept.push_back(std::move(region.pixels));
        }
    }
    const double angle = estimateSkew(kept);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double ratio = static_cast<double>(kUnclipRatio);
    for (const auto& pixels : kept) {
        double minU = INFINITY, maxU = -INFINITY, minV = INFINITY, maxV = -INFINITY;
        for (const auto& [x, y] : pixels) {
            const double px = x + 0.5;
            const double py = y + 0.5;
            const double u = px * c + py * s;
            const double v = -px * s + py * c;
            minU = std::min(minU, u);
            maxU = std::max(maxU, u);
            minV = std::min(minV, v);
            maxV = std::max(maxV, v);
        }
        // Pixel edges, not centres.
        const double w = maxU - minU + 1;
        const double h = maxV - minV + 1;
        if (std::min(w, h) < kMinBoxSide) continue;
        // The model marks a shrunk core of each line; the unclip distance
        // grows it back to the glyphs' full extent.
        const double d = w * h * ratio / (2 * (w + h));
        const double grownW = w + 2 * d;
        const double grownH = h + 2 * d;
        const double u = (minU + maxU) / 2;
        const double v = (minV + maxV) / 2;
        CandidateBox box;
        box.centreX = u * c - v * s;
        box.centreY = u * s + v * c;
        box.width = grownW;
        box.height = grownH;
        box.angle = angle;
        const double ex = std::abs(c) * grownW / 2 + std::abs(s) * grownH / 2;
        const double ey = std::abs(s) * grownW / 2 + std::abs(c) * grownH / 2;
        box.left = std::clamp(static_cast<int>(std::floor(box.centreX - ex)), 0, width);
        box.top = std::clamp(static_cast<int>(std::floor(box.centreY - ey)), 0, height);
        box.right = std::clamp(static_cast<int>(std::ceil(box.centreX + ex)), 0, width);
        box.bottom = std::clamp(static_cast<int>(std::ceil(box.centreY + ey)), 0, height);
        if (box.right - box.left < 1 || box.bottom - box.top < 1) continue;
        boxes.push_back(box);
    }
    return boxes;
}

int selectRecognitionBucket(int rawWidth)
{
    for (int bucket : kRecognitionBuckets) {
        if (bucket >= rawWidth) return bucket;
    }
    const int stepped = (rawWidth + kRecognitionWidthStep - 1) / kRecognitionWidthStep * kRecognitionWidthStep;
    return std::min(stepped, kMaxRecognitionWidth);
}

RecognitionInput prepareRecognitionInput(const GrayRaster& crop)
{
    RecognitionInput input;
    if (crop.empty()) return input;
    const double raw = static_cast<double>(crop.width) * kRecHeight / std::max(crop.height, 1);
    const int target = raw <= 16 ? 16 : static_cast<int>(std::min(std::lround(raw), 1L << 20));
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
        const double v = (j + 0.5) * height / h - height / 2;
        for (int i = 0; i < w; ++i) {
            const double u = (i + 0.5) * width / w - width / 2;
            out.pixels[static_cast<std::size_t>(j) * static_cast<std::size_t>(w) + static_cast<std::size_t>(i)] =
                sample(raster, centreX + u * c - v * s, centreY + u * s + v * c);
        }
    }
    return out;
}

bool isLegalTextCharacter(char32_t c)
{
    if (c >= 0x20 && c <= 0x7E) {
        // Backquote, caret, bar and tilde: hardly ever in legal prose, and
        // the recogniser's favourite stand-ins for l, I and stray marks.
        return c != U'`' && c != U'^' && c != U'|' && c != U'~';
    }
    if (c >= 0xC0 && c <= 0xFF) return c != 0xD7 && c != 0xF7; // Latin letters, not × and ÷
    switch (c) {
    case U'§': case U'º': case U'ª': case U'€': case U'°': case U'«': case U'»': case U'¡': case U'¿':
    case U'·': case U'©': case U'®': case U'\u2018': case U'\u2019': case U'\u201C': case U'\u201D':
    case U'\u2013': case U'\u2014': case U'\u2026': case U'\u2022':
        return true;
    default:
        return false;
    }
}

std::vector<std::uint8_t> legalTextClasses(const std::vector<std::string>& dictionary)
{
    std::vector<std::uint8_t> allowed(dictionary.size() + 2, 0);
    allowed.front() = 1; // blank
    allowed.back() = 1;  // space
    for (std::size_t i = 0; i < dictionary.size(); ++i) {
        const auto points = codePoints(dictionary[i]);
        allowed[i + 1] = points && !points->empty() &&
                         std::all_of(points->begin(), points->end(), isLegalTextCharacter) ? 1 : 0;
    }
    return allowed;
}

std::string ctcGreedyDecode(const float* scores, std::int64_t steps, std::int64_t classes,
                            const std::vector<std::string>& dictionary, const std::vector<std::uint8_t>* allowed)
{
    std::string text;
    if (scores == nullptr || steps < 1 || classes < 1) return text;
    const auto size = static_cast<std::int64_t>(dictionary.size());
    const auto allowedCount = allowed ? static_cast<std::int64_t>(allowed->size()) : classes;
    const std::int64_t considered = std::min(classes, allowedCount);
    std::int64_t previous = -1;
    for (std::int64_t t = 0; t < steps; ++t) {
        const float* row = scores + t * classes;
        std::int64_t best = 0;
        for (std::int64_t c = 1; c < considered; ++c) {
            if (allowed && !(*allowed)[static_cast<std::size_t>(c)]) continue;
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

namespace {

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
    if (steps < 1 || classes < 1 || static_cast<std::size_t>(steps * classes) > out.count) return {};
    return ctcGreedyDecode(out.data, steps, classes, dictionary, allowed);
}

} // namespace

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
    pieces.emplace_back(start, line.width);
    return pieces;
}

std::string recognizeLineCrop(const GrayRaster& crop, qs_ort_session* recognition,
                              const std::vector<std::string>& dictionary, const std::vector<std::uint8_t>* allowed)
{
    if (crop.empty()) return {};
    const double raw = static_cast<double>(crop.width) * kRecHeight / std::max(crop.height, 1);
    const int width = raw <= 16 ? 16 : static_cast<int>(std::min(std::lround(raw), 1L << 20));
    if (width <= kRecognitionPieceWidth) {
        RecognitionInput input = prepareRecognitionInput(crop);
        return recognizeInput(input, recognition, dictionary, allowed);
    }
    // A long line is read in pieces cut at word gaps: the model's cost grows
    // faster than the width, and a piece keeps the line's proportions.
    const GrayRaster line = crop.resized(width, kRecHeight);
    std::string text;
    for (const auto& [from, to] : splitAtWordGaps(line, kRecognitionPieceWidth)) {
        RecognitionInput input = prepareRecognitionInput(line.cropped(from, 0, to - from, kRecHeight));
        const std::string piece = recognizeInput(input, recognition, dictionary, allowed);
        if (piece.empty()) continue;
        if (!text.empty()) text += ' ';
        text += piece;
    }
    return text;
}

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
        if (out.rank > 3) {
            mapHeight = out.shape[2];
            mapWidth = out.shape[3];
        }
        // A map that does not fit the output would be read past its end.
        if (mapWidth < 1 || mapHeight < 1 || static_cast<std::size_t>(mapWidth * mapHeight) > out.count) return lines;
        boxes = extractTextBoxes(out.data, static_cast<int>(mapWidth), static_cast<int>(mapHeight));
    }
    if (boxes.empty()) return lines;

    const double sx = static_cast<double>(raster.width) / static_cast<double>(mapWidth);
    const double sy = static_cast<double>(raster.height) / static_cast<double>(mapHeight);
    struct Job {
        OCRLineBox line;
        double centreX, centreY, width, height, angle;
    };
    std::vector<Job> jobs;
    for (const CandidateBox& box : boxes) {
        Job job;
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
        job.width = box.width * std::hypot(c * sx, s * sy);
        job.height = box.height * std::hypot(s * sx, c * sy);
        job.angle = std::atan2(s * sy, c * sx);
        jobs.push_back(std::move(job));
    }

    std::vector<std::string> texts(jobs.size());
    auto readLine = [&](std::size_t i) {
        if (pacing.beforeBox) pacing.beforeBox();
        const Job& job = jobs[i];
        const GrayRaster crop = cropTurned(raster, job.centreX, job.centreY, job.width, job.height, job.angle);
        texts[i] = recognizeLineCrop(crop, recognition, dictionary, allowed);
        if (pacing.afterLine) pacing.afterLine();
    };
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
                for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) readLine(i);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!failure) failure = std::current_exception();
                next = jobs.size();
            }
        };
        std::vector<std::thread> pool;
        for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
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
            const double x = job.centreX * c + job.centreY * s;
            const double y = -job.centreX * s + job.centreY * c;
            upright->push_back(OCRLineBox{std::llround(x - job.width / 2), std::llround(y - job.height / 2),
                                          std::llround(x + job.width / 2), std::llround(y + job.height / 2),
                                          texts[i]});
        }
        jobs[i].line.text = std::move(texts[i]);
        lines.push_back(std::move(jobs[i].line));
    }
    return lines;
}

} // namespace quillstone::OCRInference
