/*
 * Builds PDF files from object bodies given as plain text, which are written out unchecked. The
 * bodies wait in number order until bytes lays them out, noting where each starts so that the
 * cross-reference table and trailer can follow. An object that must be referred to before its
 * content is known is reserved first and set later, as withPages does for the page tree. The two
 * deflate helpers make zlib data that can serve as stream content.
 */
#include "support/RawPdf.h"

#include <zlib.h>

#include <cstdio>
#include <stdexcept>

namespace quillstone::test {

int RawPdf::reserve()
{
    bodies_.emplace_back();
    // Numbers start at 1 because object 0 heads the free list, so object n sits at index n - 1.
    return static_cast<int>(bodies_.size());
}

void RawPdf::set(int number, std::string body)
{
    // A number that was never reserved, 0 included, makes at() throw.
    bodies_.at(static_cast<std::size_t>(number - 1)) = std::move(body);
}

int RawPdf::add(std::string body)
{
    const int number = reserve();
    set(number, std::move(body));
    return number;
}

int RawPdf::addStream(const std::string& dictionary, const std::string& data)
{
    // The length counts the data alone, not the line end before "endstream".
    return add("<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream");
}

std::string RawPdf::bytes(int root) const
{
    std::string out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < bodies_.size(); ++i) {
        offsets.push_back(out.size());
        // A reserved object that was never set is written as null, which keeps the numbering
        // whole.
        out += std::to_string(i + 1) + " 0 obj\n" + (bodies_[i].empty() ? "null" : bodies_[i]) + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(bodies_.size() + 1) + "\n0000000000 65535 f \n";
    char entry[32];
    for (std::size_t offset : offsets) {
        // Each entry must be exactly 20 bytes, the space before the newline included, because
        // readers find an entry by multiplying.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(bodies_.size() + 1) + " /Root " + std::to_string(root) +
           " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

RawPdf RawPdf::withPages(const std::vector<std::string>& contents, const std::string& pageKeys,
                         std::vector<int>* pageIds)
{
    RawPdf pdf;
    // The catalog is object 1, the root to pass to bytes. It names object 2 literally, so the page
    // tree must be reserved next.
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    const int tree = pdf.reserve();
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string kids;
    std::vector<int> ids;
    for (const std::string& content : contents) {
        const int stream = pdf.addStream("", content);
        const int page = pdf.add("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 " + std::to_string(font) +
                                 " 0 R >> >> /Contents " + std::to_string(stream) + " 0 R " + pageKeys + " >>");
        kids += std::to_string(page) + " 0 R ";
        ids.push_back(page);
    }
    // The tree is filled last, once the page numbers are known: two pages become objects 5 and 7,
    // after their streams 4 and 6. Pages inherit this MediaBox unless pageKeys gives their own.
    pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) +
                      " /MediaBox [0 0 612 792] >>");
    if (pageIds)
        *pageIds = ids;
    return pdf;
}

std::string deflated(const std::string& data)
{
    // compress2 takes size as the room available and overwrites it with the length used, hence the
    // later resize.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), 9) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// Compresses only two blocks, whatever the length asked for, then repeats the second one's output
// and rebuilds the checksum.
std::string deflatedRun(std::uint64_t bytes, char fill)
{
    constexpr std::size_t block = 1 << 20;
    if (bytes % block != 0 || bytes < 2 * block)
        throw std::invalid_argument("deflatedRun takes whole MiB, two at least");
    const std::string chunk(block, fill);
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    // Each step calls deflate just once, so the buffer must hold all the output of a block and its
    // flush.
    std::string buffer(compressBound(block) + 64, '\0');
    const auto step = [&](const std::string* in, int flush) {
        z.next_in = in ? reinterpret_cast<Bytef*>(const_cast<char*>(in->data())) : nullptr;
        z.avail_in = in ? static_cast<uInt>(in->size()) : 0;
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = static_cast<uInt>(buffer.size());
        deflate(&z, flush);
        return buffer.substr(0, buffer.size() - z.avail_out);
    };
    // A full flush forgets the history, so every later block of the same
    // input compresses to the same bytes: the second one stands for all.
    std::string out = step(&chunk, Z_FULL_FLUSH);
    // The first block's output also carries the zlib header, so it cannot be the one repeated.
    const std::string repeated = step(&chunk, Z_FULL_FLUSH);
    const std::string tail = step(nullptr, Z_FINISH);
    deflateEnd(&z);
    // The tail ends with the Adler-32 of two blocks; the stream must carry
    // the one of all of them.
    const uLong chunkSum = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(chunk.data()), block);
    uLong sum = adler32_combine(chunkSum, chunkSum, block);
    out += repeated;
    // Two blocks are already in out, so 5 MiB takes three more turns.
    for (std::uint64_t done = 2 * block; done < bytes; done += block) {
        out += repeated;
        sum = adler32_combine(sum, chunkSum, block);
    }
    // Dropping the last four bytes removes the old checksum but keeps the final block that ends
    // the stream. The new sum follows with its high byte first.
    std::string end = tail.substr(0, tail.size() - 4);
    for (int shift = 24; shift >= 0; shift -= 8)
        end.push_back(static_cast<char>((sum >> shift) & 0xFF));
    return out + end;
}

} // namespace quillstone::test
