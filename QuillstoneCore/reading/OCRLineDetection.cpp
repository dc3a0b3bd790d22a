#include "reading/OCRLineDetection.h"

#include "reading/OCRDetectionParameters.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace quillstone::OCRLineDetection {

using namespace OCRDetectionParameters;

namespace {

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
} // namespace

double estimateSkew(const std::vector<std::vector<std::pair<int, int>>>& regions)
{
    std::vector<std::pair<double, double>> flat; // main axis and thickness of each long, flat region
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
        // Thickness across the region's main axis: two lines run together
        // are twice as thick, and their main axis runs askew.
        const double across = (xx + yy) / 2 - std::sqrt((xx - yy) * (xx - yy) / 4 + xy * xy);
        if (std::abs(angle) <= kMaxSkew) flat.push_back({angle, std::sqrt(std::max(across, 0.0) / n)});
    }
    if (flat.empty()) return 0;
    std::vector<double> thickness;
    for (const auto& [angle, t] : flat) thickness.push_back(t);
    std::nth_element(thickness.begin(), thickness.begin() + static_cast<std::ptrdiff_t>(thickness.size() / 2),
                     thickness.end());
    const double usual = thickness[thickness.size() / 2];
    std::vector<double> angles;
    for (const auto& [angle, t] : flat) {
        if (t <= 1.4 * usual) angles.push_back(angle);
    }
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
        double minU = INFINITY, maxU = -INFINITY;
        std::vector<double> across;
        across.reserve(pixels.size());
        for (const auto& [x, y] : pixels) {
            const double px = x + 0.5;
            const double py = y + 0.5;
            const double u = px * c + py * s;
            minU = std::min(minU, u);
            maxU = std::max(maxU, u);
            across.push_back(-px * s + py * c);
        }
        // Across the line, the extent leaves out the outermost 5 % of the
        // pixels on each side: where lines are set close, descenders that
        // touch the next line's ascenders join some of that line's pixels
        // to the region, and the line must not grow to cover both (the
        // unclip distance gives the glyphs their full height back).
        const std::size_t cut = across.size() / 20;
        std::nth_element(across.begin(), across.begin() + static_cast<std::ptrdiff_t>(cut), across.end());
        const double minV = across[cut];
        std::nth_element(across.begin(), across.end() - 1 - static_cast<std::ptrdiff_t>(cut), across.end());
        const double maxV = across[across.size() - 1 - cut];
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

} // namespace quillstone::OCRLineDetection
