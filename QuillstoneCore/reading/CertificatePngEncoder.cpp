/*
 * Turns a finished cairo bitmap into the bytes of a PNG. encode cuts the rows into near-equal
 * bands, deflateRows filters and compresses each band independently, and encode then joins the
 * pieces in row order between a zlib header and one combined checksum, and wraps the result in PNG
 * chunks. The bands share the source bitmap and nothing else, so its pixels must stay alive and
 * unchanged while helpers read them.
 */
#include "reading/CertificatePngEncoder.h"

#include "reading/CertificateDrawingThread.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <future>

namespace quillstone::CertificatePngEncoder {
namespace {

// cairo keeps premultiplied native-endian ARGB; PNG wants straight RGBA.
void straightRgbaRow(const std::uint32_t* row, int width, std::uint8_t* out)
{
    // The packed word below has red in its lowest byte, which comes first in memory only on a
    // little-endian machine; other machines use the byte-by-byte loop.
    if constexpr (std::endian::native == std::endian::little) {
        // ANDing the whole row leaves 0xFF in the top byte only if each alpha is 0xFF, so one test
        // settles the row.
        std::uint32_t all = 0xFFFFFFFFu;
        for (int x = 0; x < width; ++x) all &= row[x];
        if ((all >> 24) == 0xFF) {
            // An opaque row (nearly every one): only the channel order
            // changes, in a loop the compiler turns into vector code.
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = row[x];
                // Swaps red and blue: 0xFF112233 becomes 0xFF332211, stored as 11 22 33 FF.
                const std::uint32_t rgba = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
                std::memcpy(out + static_cast<std::ptrdiff_t>(x) * 4, &rgba, 4);
            }
            return;
        }
    }
    for (int x = 0; x < width; ++x, out += 4) {
        const std::uint32_t p = row[x];
        const unsigned a = p >> 24;
        unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (a != 255) {
            // Undoes the premultiplication with rounding: 64 at alpha 128 gives (16320 + 64) / 128
            // = 128. Alpha 0 would divide by zero, and the cap holds a colour larger than its
            // alpha within a byte.
            const auto straight = [a](unsigned c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
            r = straight(r);
            g = straight(g);
            b = straight(b);
        }
        out[0] = static_cast<std::uint8_t>(r);
        out[1] = static_cast<std::uint8_t>(g);
        out[2] = static_cast<std::uint8_t>(b);
        out[3] = static_cast<std::uint8_t>(a);
    }
}

// Rows [first, end) of the image, each with the Up filter, as raw deflate
// at level 1 (a page of flat panels and text: several times faster than
// the defaults and about as small). A part that is not the last ends with a
// full flush, so that the next part, compressed on its own, follows it in
// one stream.
struct DeflatedRows {
    std::vector<std::uint8_t> bytes;
    uLong adler = 0;     // of the filtered rows
    // Bytes before compression, filter bytes included; adler32_combine needs this count to join
    // the checksums.
    std::size_t length = 0;
    bool ok = false;
};

DeflatedRows deflateRows(const unsigned char* data, int width, int stride, int first, int end, bool last)
{
    DeflatedRows part;
    part.adler = adler32(0, nullptr, 0);
    z_stream z{};
    // Negative window bits ask zlib for raw deflate without header or trailer, because encode
    // writes one of each for all bands together.
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return part;
    const auto rowAt = [&](int y) {
        return reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    };
    const std::size_t pixelBytes = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> previous(pixelBytes, 0), current(pixelBytes), filtered(pixelBytes + 1);
    // A band's first row is filtered against the last row of the band before it, read from the
    // bitmap; row 0 has none above and is filtered against zeros.
    if (first > 0) straightRgbaRow(rowAt(first - 1), width, previous.data());
    std::vector<std::uint8_t> out(1 << 16);
    bool ok = true;
    const auto feed = [&](const std::uint8_t* in, std::size_t n, int flush) {
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = static_cast<uInt>(n);
        // A full output buffer may mean zlib still holds output, so the call repeats until some
        // room is left over.
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            if (deflate(&z, flush) == Z_STREAM_ERROR) ok = false;
            part.bytes.insert(part.bytes.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (ok && z.avail_out == 0);
    };
    filtered[0] = 2; // Up
    for (int y = first; y < end && ok; ++y) {
        if (y > 0 && std::memcmp(rowAt(y), rowAt(y - 1), pixelBytes) == 0) {
            // The same pixels as the row above (blank margins, panel
            // interiors): all zeros once filtered, nothing to convert.
            std::memset(filtered.data() + 1, 0, pixelBytes);
        } else {
            straightRgbaRow(rowAt(y), width, current.data());
            // Differences wrap modulo 256, which the decoder's addition undoes: 5 after 250 is
            // stored as 11.
            for (std::size_t i = 0; i < pixelBytes; ++i)
                filtered[i + 1] = static_cast<std::uint8_t>(current[i] - previous[i]);
            // previous must hold the converted row above. The branch for repeated rows can leave
            // it alone, since equal pixels convert to equal bytes.
            std::swap(previous, current);
        }
        part.adler = adler32(part.adler, filtered.data(), static_cast<uInt>(filtered.size()));
        part.length += filtered.size();
        feed(filtered.data(), filtered.size(), Z_NO_FLUSH);
    }
    // Only the last band may finish the stream; a final block any earlier would make a decoder
    // stop there.
    if (ok) feed(nullptr, 0, last ? Z_FINISH : Z_FULL_FLUSH);
    deflateEnd(&z);
    part.ok = ok;
    return part;
}

// Most significant byte first, as PNG and the zlib trailer require: 1224 becomes 00 00 04 C8.
void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length counts the data alone, while the checksum covers the type and the data. type must
// have at least four characters.
void appendChunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data)
{
    appendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uLong crc = crc32(0, png.data() + typeAt, static_cast<uInt>(png.size() - typeAt));
    appendBigEndian(png, static_cast<std::uint32_t>(crc));
}

} // namespace

std::optional<std::vector<std::uint8_t>> encode(cairo_surface_t* surface)
{
    // Completes any pending drawing before the pixels are read directly.
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data || width < 1 || height < 1) return std::nullopt;

    constexpr int kBands = CertificateDrawingThread::kPngHelpers + 1;
    // Each band ends where the next starts, so no row is lost or repeated: 10 rows in 4 bands
    // would start at 0, 2, 5 and 7. Fewer rows than bands leaves some bands empty.
    const auto bandStart = [height](int band) { return static_cast<int>(static_cast<long>(height) * band / kBands); };
    std::vector<std::future<DeflatedRows>> helpers;
    std::vector<DeflatedRows> parts(kBands);
    try {
        for (int band = 1; band < kBands; ++band) {
            const int first = bandStart(band), end = bandStart(band + 1);
            const bool last = band == kBands - 1;
            helpers.push_back(CertificateDrawingThread::pngHelper(band - 1).submit(
                [=] { return deflateRows(data, width, stride, first, end, last); }));
        }
        // Runs after the helpers have their work, so this thread compresses alongside them.
        parts[0] = deflateRows(data, width, stride, 0, bandStart(1), kBands == 1);
    } catch (...) {
        for (auto& helper : helpers) helper.wait(); // they read the same bitmap
        throw;
    }
    for (std::size_t i = 0; i < helpers.size(); ++i) parts[i + 1] = helpers[i].get();

    std::vector<std::uint8_t> header;
    appendBigEndian(header, static_cast<std::uint32_t>(width));
    appendBigEndian(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, adaptive filters, no interlace
    // Two bytes of zlib header and four of checksum surround the bands.
    std::size_t total = 2 + 4;
    for (const DeflatedRows& part : parts) {
        if (!part.ok) return std::nullopt;
        total += part.bytes.size();
    }
    std::vector<std::uint8_t> zlib = {0x78, 0x01}; // deflate, 32 KiB window, fastest
    zlib.reserve(total);
    uLong adler = parts[0].adler;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        zlib.insert(zlib.end(), parts[i].bytes.begin(), parts[i].bytes.end());
        // Derives the checksum of the joined rows from the two partial ones, without reading the
        // rows again. The order of the bands matters here.
        if (i > 0) adler = adler32_combine(adler, parts[i].adler, static_cast<z_off_t>(parts[i].length));
    }
    appendBigEndian(zlib, static_cast<std::uint32_t>(adler));

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A chunk adds 12 bytes to its data: 25 is IHDR with its 13, then come the framing of IDAT and
    // the empty IEND.
    png.reserve(png.size() + 25 + zlib.size() + 12 + 12);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", zlib);
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace quillstone::CertificatePngEncoder
