/*
 * Looks at produced PDFs and PNGs through outside tools and libraries: shell commands, poppler,
 * cairo and a direct read of the PNG header. The helpers are independent and share no state. A
 * file that does not open, a command that does not run or data that is not a PNG comes back as a
 * value, not an exception, so callers must check what they get.
 */
#include "support/EvidenceProbe.h"

#include "platform/FileDigest.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quillstone::test {

std::string runCommand(const std::string& command, int* exitStatus)
{
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        if (exitStatus) *exitStatus = -1;
        return output;
    }
    std::array<char, 4096> chunk{};
    std::size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
        output.append(chunk.data(), n);
    }
    // The output has been read to its end by now, so the command cannot be stuck on a full pipe
    // while this waits for it.
    const int status = ::pclose(pipe);
    // -1 means the command did not exit by itself, for example because a signal ended it.
    if (exitStatus) *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // A quote cannot be escaped inside single quotes, so it closes them, adds an escaped quote
        // and opens them again: it's becomes 'it'\''s'.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

std::vector<std::string> pdfPageTexts(const fs::path& file)
{
    std::vector<std::string> texts;
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
    if (!document) return texts;
    for (int i = 0; i < document->pages(); ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page) {
            // A page that cannot be made keeps its slot, so texts[i] stays the text of page i.
            texts.emplace_back();
            continue;
        }
        // The empty rectangle asks for the whole page. The byte array carries no terminating zero,
        // hence the copy by iterators.
        const poppler::byte_array utf8 = page->text(poppler::rectf(), poppler::page::physical_layout).to_utf8();
        texts.emplace_back(utf8.begin(), utf8.end());
    }
    return texts;
}

std::vector<PdfPageBox> pdfPageBoxes(const fs::path& file)
{
    std::vector<PdfPageBox> boxes;
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
    if (!document) return boxes;
    for (int i = 0; i < document->pages(); ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        const poppler::rectf box = page->page_rect(poppler::media_box);
        boxes.push_back({box.width(), box.height()});
    }
    return boxes;
}

std::pair<int, int> pngSize(const std::vector<std::uint8_t>& bytes)
{
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 24 bytes reach the end of the height: 8 of signature, 4 of chunk length, 4 of chunk type, 4
    // of width and 4 of height, which puts the two sizes at offsets 16 and 20.
    if (bytes.size() < 24 || !std::equal(signature, signature + 8, bytes.begin())) return {0, 0};
    auto be32 = [&](std::size_t at) {
        return static_cast<int>((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]);
    };
    return {be32(16), be32(20)};
}

CairoSurface decodedPng(const std::vector<std::uint8_t>& png)
{
    struct Reader {
        const std::vector<std::uint8_t>* bytes;
        std::size_t at = 0;
    } reader{&png};
    const auto read = [](void* closure, unsigned char* data, unsigned int length) -> cairo_status_t {
        auto* r = static_cast<Reader*>(closure);
        // A short read is reported as an error, never as partial data, so a truncated PNG shows up
        // in the surface's status.
        if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->bytes->data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
    };
    // cairo reads the whole stream inside this call, so reader can live on the stack.
    return CairoSurface(cairo_image_surface_create_from_png_stream(read, &reader), &cairo_surface_destroy);
}

std::string sha256Hex(const std::string& bytes) { return FileDigest::sha256Hex(std::string_view(bytes)); }

} // namespace quillstone::test
