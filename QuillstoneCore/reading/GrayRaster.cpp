/*
 * Builds, cuts and rescales 8-bit grey images. Rescaling works in two passes: makeTaps works out,
 * for each output column and then each output row, which source pixels count and by how much, and
 * resized applies the column weights into a float buffer and the row weights from that buffer into
 * bytes. Cropping clips the rectangle and copies row by row. The images come back as new values
 * and the source is left unchanged.
 */
#include "reading/GrayRaster.h"

#include <algorithm>
#include <cmath>

namespace quillstone {

namespace {

// Weights of a triangle filter widened by the shrink factor, per output index.
struct Taps {
    // First source pixel that output i reads; its weights belong to consecutive pixels from there
    // on.
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights; // count[i] entries per output, at i * stride
    // Room kept for each output in weights. Entries past count[i] stay zero and are not read.
    int stride = 0;
};

// Both sizes must be above zero; resized checks this before it calls. Shrinking 100 to 50 gives
// scale 2 and support 2. Output 0 is centred at 1.0 and reads pixels 0 to 2 with raw weights 0.75,
// 0.75 and 0.25, which are divided by their sum 1.75.
Taps makeTaps(int in, int out)
{
    Taps taps;
    const double scale = static_cast<double>(in) / out;
    // When enlarging, the support stays at one source pixel, which makes the filter plain linear
    // interpolation between neighbours.
    const double support = std::max(1.0, scale);
    taps.stride = static_cast<int>(std::ceil(support)) * 2 + 2;
    taps.first.resize(static_cast<std::size_t>(out));
    taps.count.resize(static_cast<std::size_t>(out));
    taps.weights.assign(static_cast<std::size_t>(out) * static_cast<std::size_t>(taps.stride), 0.0f);
    for (int i = 0; i < out; ++i) {
        const double centre = (i + 0.5) * scale;
        int lo = static_cast<int>(std::floor(centre - support));
        int hi = static_cast<int>(std::ceil(centre + support));
        lo = std::max(lo, 0);
        hi = std::min(hi, in);
        double sum = 0;
        std::vector<double> w;
        for (int j = lo; j < hi; ++j) {
            const double d = std::abs((j + 0.5 - centre) / support);
            w.push_back(d < 1.0 ? 1.0 - d : 0.0);
            sum += w.back();
        }
        if (sum <= 0) { // degenerate: nearest pixel
            const int j = std::clamp(static_cast<int>(centre), 0, in - 1);
            lo = j;
            w.assign(1, 1.0);
            sum = 1.0;
        }
        const int n = std::min(static_cast<int>(w.size()), taps.stride);
        taps.first[static_cast<std::size_t>(i)] = lo;
        taps.count[static_cast<std::size_t>(i)] = n;
        for (int k = 0; k < n; ++k) {
            // Dividing by the sum makes the weights add up to one even where the filter is cut off
            // at an edge, so borders don't darken.
            taps.weights[static_cast<std::size_t>(i * taps.stride + k)] = static_cast<float>(w[static_cast<std::size_t>(k)] / sum);
        }
    }
    return taps;
}

} // namespace

// A negative side becomes zero in the sizes and in the pixel count alike, so the buffer matches
// width times height.
GrayRaster::GrayRaster(int w, int h, std::uint8_t fill)
    : width(std::max(w, 0)), height(std::max(h, 0)),
      pixels(static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0)), fill)
{
}

GrayRaster GrayRaster::cropped(int x, int y, int w, int h) const
{
    // The result can be smaller than asked: x = -5 with w = 20 on an image 10 wide keeps columns 0
    // to 9.
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const int right = std::min(x + w, width);
    const int bottom = std::min(y + h, height);
    if (right <= left || bottom <= top) {
        return {};
    }
    GrayRaster out(right - left, bottom - top);
    for (int row = 0; row < out.height; ++row) {
        const auto* source = pixels.data() + static_cast<std::size_t>(top + row) * static_cast<std::size_t>(width) + left;
        std::copy(source, source + out.width, out.pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(out.width));
    }
    return out;
}

GrayRaster GrayRaster::resized(int w, int h) const
{
    if (w <= 0 || h <= 0) {
        return {};
    }
    // An empty source gives a white image of the asked size, so the caller still gets w x h
    // pixels.
    if (empty()) {
        return GrayRaster(w, h, 255);
    }
    if (w == width && h == height) {
        return *this;
    }
    const Taps across = makeTaps(width, w);
    const Taps down = makeTaps(height, h);
    // Horizontal pass into floats, then vertical pass into bytes.
    std::vector<float> mid(static_cast<std::size_t>(w) * static_cast<std::size_t>(height));
    // The middle buffer already has the new width but still the old height. Keeping it in floats
    // means rounding happens just once, at the end.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        float* outRow = mid.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        for (int x = 0; x < w; ++x) {
            const int first = across.first[static_cast<std::size_t>(x)];
            const float* wt = across.weights.data() + static_cast<std::size_t>(x) * static_cast<std::size_t>(across.stride);
            float sum = 0;
            for (int k = 0; k < across.count[static_cast<std::size_t>(x)]; ++k) sum += wt[k] * row[first + k];
            outRow[x] = sum;
        }
    }
    GrayRaster out(w, h);
    std::vector<float> acc(static_cast<std::size_t>(w));
    // Adds up whole weighted rows of the middle buffer, so memory is read along rows and not down
    // columns.
    for (int y = 0; y < h; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const int first = down.first[static_cast<std::size_t>(y)];
        const float* wt = down.weights.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(down.stride);
        for (int k = 0; k < down.count[static_cast<std::size_t>(y)]; ++k) {
            const float* src = mid.data() + static_cast<std::size_t>(first + k) * static_cast<std::size_t>(w);
            for (int x = 0; x < w; ++x) acc[static_cast<std::size_t>(x)] += wt[k] * src[x];
        }
        std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        for (int x = 0; x < w; ++x) {
            dst[x] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[static_cast<std::size_t>(x)]), 0L, 255L));
        }
    }
    return out;
}

} // namespace quillstone
