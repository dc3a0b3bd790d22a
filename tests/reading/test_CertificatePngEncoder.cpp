#include "reading/CertificatePngEncoder.h"
#include "support/EvidenceProbe.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>

using namespace quillstone;

namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// A premultiplied ARGB32 image whose rows cycle through three kinds: opaque
// noise, a copy of the row above, and translucent noise with clear pixels.
// Band edges fall on every kind for the heights tested.
Surface testImage(int width, int height)
{
    Surface image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), &cairo_surface_destroy);
    cairo_surface_flush(image.get());
    unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    std::uint32_t state = 12345;
    const auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 8; };
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        if (y % 3 == 1) {
            std::memcpy(row, data + static_cast<std::ptrdiff_t>(y - 1) * stride, static_cast<std::size_t>(width) * 4);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const std::uint32_t alphas[] = {255, 0, 1, 128, 254, next() & 0xFF};
            const std::uint32_t a = y % 3 == 0 ? 255 : alphas[next() % 6];
            const auto channel = [&] { return a == 0 ? 0 : next() % (a + 1); }; // premultiplied: never above alpha
            const std::uint32_t r = channel(), g = channel(), b = channel();
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(image.get());
    return image;
}

std::vector<std::uint32_t> pixelsOf(cairo_surface_t* image)
{
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        pixels.insert(pixels.end(), row, row + width);
    }
    return pixels;
}

std::uint32_t bigEndian(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

struct Chunk {
    std::string type;
    std::vector<std::uint8_t> data;
    bool crcMatches = false;
};

// The chunks after the signature; empty when the signature is wrong.
std::vector<Chunk> chunksOf(const std::vector<std::uint8_t>& png)
{
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<Chunk> chunks;
    if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0) return chunks;
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::size_t length = bigEndian(&png[at]);
        if (at + 12 + length > png.size()) break;
        Chunk chunk;
        chunk.type.assign(reinterpret_cast<const char*>(&png[at + 4]), 4);
        chunk.data.assign(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        const uLong crc = crc32(0, &png[at + 4], static_cast<uInt>(4 + length));
        chunk.crcMatches = crc == bigEndian(&png[at + 8 + length]);
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    return chunks;
}

// How many bytes the zlib stream inflates to; -1 unless it ends cleanly
// with its checksum right and nothing after it.
long inflatedSize(const std::vector<std::uint8_t>& stream)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return -1;
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    std::vector<std::uint8_t> out(1 << 16);
    long total = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        status = inflate(&z, Z_NO_FLUSH);
        total += static_cast<long>(out.size() - z.avail_out);
    }
    const bool clean = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return clean ? total : -1;
}

} // namespace

// The rows are compressed in bands on several threads and joined into one
// stream; heights smaller than the band count or not dividing evenly into
// bands must still give one valid stream holding exactly the pixels drawn,
// translucent ones included (straight alpha in the file).
TEST(CertificatePngEncoder, BandedStreamDecodesToThePixelsDrawn)
{
    struct Case {
        int width, height;
    };
    for (const Case& c : {Case{1, 1}, Case{5, 1}, Case{3, 2}, Case{4, 3}, Case{6, 4}, Case{7, 5}, Case{9, 13},
                          Case{64, 103}, Case{300, 397}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const Surface image = testImage(c.width, c.height);
        const std::optional<std::vector<std::uint8_t>> png = CertificatePngEncoder::encode(image.get());
        ASSERT_TRUE(png.has_value());

        const std::vector<Chunk> chunks = chunksOf(*png);
        ASSERT_EQ(chunks.size(), 3u);
        EXPECT_EQ(chunks[0].type, "IHDR");
        EXPECT_EQ(chunks[1].type, "IDAT");
        EXPECT_EQ(chunks[2].type, "IEND");
        for (const Chunk& chunk : chunks) EXPECT_TRUE(chunk.crcMatches) << chunk.type;
        ASSERT_EQ(chunks[0].data.size(), 13u);
        EXPECT_EQ(bigEndian(&chunks[0].data[0]), static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(bigEndian(&chunks[0].data[4]), static_cast<std::uint32_t>(c.height));
        EXPECT_EQ(std::vector<std::uint8_t>(chunks[0].data.begin() + 8, chunks[0].data.end()),
                  (std::vector<std::uint8_t>{8, 6, 0, 0, 0}));
        // One zlib stream across the bands: a single end, the Adler-32 of
        // every filtered row.
        EXPECT_EQ(inflatedSize(chunks[1].data), static_cast<long>(c.height) * (1 + 4 * c.width));

        // Read back through cairo, so premultiplied again.
        const Surface back = test::decodedPng(*png);
        ASSERT_EQ(cairo_surface_status(back.get()), CAIRO_STATUS_SUCCESS);
        ASSERT_EQ(cairo_image_surface_get_format(back.get()), CAIRO_FORMAT_ARGB32);
        EXPECT_EQ(pixelsOf(back.get()), pixelsOf(image.get()));
    }
}

TEST(CertificatePngEncoder, ImageWithoutPixelsGivesNoPng)
{
    const Surface empty(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0), &cairo_surface_destroy);
    EXPECT_FALSE(CertificatePngEncoder::encode(empty.get()).has_value());
}
