#include "reading/ForensicExporter.h"

#include "index/DomainError.h"
#include "platform/FileDigest.h"
#include "platform/OriginalFile.h"
#include "platform/UnicodeText.h"
#include "reading/CairoOwners.h"
#include "reading/CertificateDrawingThread.h"
#include "reading/CertificateLayout.h"
#include "reading/CertificatePngEncoder.h"
#include "reading/HighlightedPageCrop.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>
#include <future>
#include <memory>
#include <new>

namespace quillstone::ForensicExporter {
namespace {

namespace fs = std::filesystem;
using Surface = HighlightedPageCrop::Surface;

constexpr double kPageWidth = CertificateLayout::kPageWidth;
constexpr double kPageHeight = CertificateLayout::kPageHeight;
constexpr int kPngWidth = 1224;
constexpr int kPngHeight = 1584;

constexpr const char* kPlainTitle = "CERTIFICADO DE EVIDENCIA DOCUMENTAL · QUILLSTONE";

DomainError exporterError(long code)
{
    static const char* const messages[] = {"", "Unable to create PDF context", "Unable to create Retina bitmap",
                                           "Unable to bind graphics context", "PNG encoding failed"};
    return DomainError("QuillstoneExporter", code, messages[code]);
}

// The certificate bitmap kept per thread between calls: a fresh 7.7 MB
// surface costs more to zero and fault in than drawing on it does.
struct ThreadSurface {
    CairoSurface surface;
};
thread_local ThreadSurface certificateSurface;

// The thread's surface of this format and size, made anew when the last
// one differs; null when it cannot be created.
cairo_surface_t* reusedSurface(ThreadSurface& kept, cairo_format_t format, int width, int height)
{
    CairoSurface& s = kept.surface;
    if (s && (cairo_image_surface_get_format(s.get()) != format || cairo_image_surface_get_width(s.get()) != width
              || cairo_image_surface_get_height(s.get()) != height)) {
        s.reset();
    }
    if (!s) {
        s.reset(cairo_image_surface_create(format, width, height));
        if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) s.reset();
    }
    return s.get();
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

std::vector<std::uint8_t> renderPdf(const CertificateLayout& layout)
{
    std::vector<std::uint8_t> bytes;
    const CairoSurface surface(cairo_pdf_surface_create_for_stream(appendBytes, &bytes, kPageWidth, kPageHeight));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        throw exporterError(1);
    }
    cairo_status_t drawStatus = CAIRO_STATUS_SUCCESS;
    {
        // The context lets go of the surface before the surface finishes.
        const CairoContext cr(cairo_create(surface.get()));
        layout.draw(cr.get());
        cairo_show_page(cr.get());
        drawStatus = cairo_status(cr.get());
    }
    cairo_surface_finish(surface.get());
    const cairo_status_t status = cairo_surface_status(surface.get());
    if (drawStatus != CAIRO_STATUS_SUCCESS || status != CAIRO_STATUS_SUCCESS) {
        throw exporterError(1);
    }
    return bytes;
}

std::vector<std::uint8_t> renderPng(const CertificateLayout& layout)
{
    cairo_surface_t* surface = reusedSurface(certificateSurface, CAIRO_FORMAT_ARGB32, kPngWidth, kPngHeight);
    if (!surface) {
        throw exporterError(2);
    }
    cairo_status_t drawStatus = CAIRO_STATUS_SUCCESS;
    {
        const CairoContext cr(cairo_create(surface));
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
            throw exporterError(3);
        }
        // The kept bitmap starts each certificate transparent, as a new one would.
        cairo_save(cr.get());
        cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr.get());
        cairo_restore(cr.get());
        // The page's 612 x 792 points land on the bitmap at twice the resolution.
        cairo_scale(cr.get(), static_cast<double>(kPngWidth) / kPageWidth,
                    static_cast<double>(kPngHeight) / kPageHeight);
        layout.draw(cr.get());
        drawStatus = cairo_status(cr.get());
    }
    if (drawStatus != CAIRO_STATUS_SUCCESS) {
        throw exporterError(3);
    }
    std::optional<std::vector<std::uint8_t>> png = CertificatePngEncoder::encode(surface);
    if (!png || png->empty()) {
        throw exporterError(4);
    }
    return std::move(*png);
}

// A private copy of the crop for the other thread (a cairo surface is not
// shared between threads that draw from it at once).
Surface copyOf(cairo_surface_t* image)
{
    const int w = cairo_image_surface_get_width(image);
    const int h = cairo_image_surface_get_height(image);
    Surface copy(cairo_image_surface_create(cairo_image_surface_get_format(image), w, h));
    if (cairo_surface_status(copy.get()) != CAIRO_STATUS_SUCCESS) throw std::bad_alloc();
    cairo_surface_flush(image);
    cairo_surface_flush(copy.get());
    const int fromStride = cairo_image_surface_get_stride(image);
    const int toStride = cairo_image_surface_get_stride(copy.get());
    const unsigned char* from = cairo_image_surface_get_data(image);
    unsigned char* to = cairo_image_surface_get_data(copy.get());
    for (int y = 0; y < h; ++y) {
        std::memcpy(to + static_cast<std::ptrdiff_t>(y) * toStride, from + static_cast<std::ptrdiff_t>(y) * fromStride,
                    static_cast<std::size_t>(std::min(fromStride, toStride)));
    }
    cairo_surface_mark_dirty(copy.get());
    return copy;
}

} // namespace

// ---------------------------------------------------------------- steps

OriginalState originalState(bool fileExists, const std::string& storedDigest, const std::string& currentDigest)
{
    if (!fileExists) return OriginalState::missing;
    const std::string stored = UnicodeText::lowercased(UnicodeText::trim(storedDigest));
    if (stored.empty()) return OriginalState::noStoredDigest;
    return stored == currentDigest ? OriginalState::intact : OriginalState::modified;
}

Seal sealFor(const std::optional<std::string>& customFirmName)
{
    const std::string firm = customFirmName ? UnicodeText::trim(*customFirmName) : std::string();
    if (firm.empty()) {
        return Seal{kPlainTitle, "EXTRACTO DOCUMENTAL PROTEGIDO · SOLO LECTURA", kPlainTitle};
    }
    return Seal{UnicodeText::uppercased(firm), "CERTIFICADO DE EVIDENCIA DOCUMENTAL · EXTRACTO SOLO LECTURA", firm};
}

std::string isoTimestamp(std::chrono::system_clock::time_point timestamp)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(timestamp));
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    std::string result = text;
    const long offset = local.tm_gmtoff;
    if (offset == 0) {
        return result + "Z";
    }
    const int minutes = static_cast<int>((offset < 0 ? -offset : offset) / 60);
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', (minutes / 60) % 100, minutes % 60);
    return result + zone;
}

std::optional<PageCropImage> renderHighlightedPageImage(const std::filesystem::path& fileURL, std::int64_t page,
                                                         const NormalizedBBox& bbox,
                                                         const std::vector<NormalizedBBox>& highlightBoxes)
{
    std::optional<OriginalFile> original;
    try {
        original.emplace(OriginalFile::open(fileURL));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::optional<Surface> surface = HighlightedPageCrop::render(*original, page, bbox, highlightBoxes);
    if (!surface) return std::nullopt;
    cairo_surface_t* s = surface->get();
    PageCropImage image;
    image.width = cairo_image_surface_get_width(s);
    image.height = cairo_image_surface_get_height(s);
    image.rgb.reserve(static_cast<std::size_t>(image.width) * image.height * 3);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            image.rgb.push_back(static_cast<std::uint8_t>((row[x] >> 16) & 0xFF));
            image.rgb.push_back(static_cast<std::uint8_t>((row[x] >> 8) & 0xFF));
            image.rgb.push_back(static_cast<std::uint8_t>(row[x] & 0xFF));
        }
    }
    return image;
}

ForensicCertificateArtifacts generateArtifacts(const CitationHit& hit,
                                               const std::optional<std::string>& customFirmName,
                                               std::chrono::system_clock::time_point timestamp,
                                               const std::optional<fs::path>& vaultRoot)
{
    // A file that is there but unreadable or not a plain file inside its
    // folder fails the call: no certificate may print a digest it did not
    // compute.
    std::optional<OriginalFile> original;
    if (!hit.filePath.empty()) {
        try {
            original.emplace(vaultRoot ? OriginalFile::openBeneath(*vaultRoot, hit.filePath)
                                       : OriginalFile::open(hit.filePath));
        } catch (const std::system_error& error) {
            if (error.code() != std::errc::no_such_file_or_directory) throw;
        }
    }
    const bool onDisk = original.has_value();
    const std::vector<NormalizedBBox> boxes = hit.effectiveLineBBoxes();

    // The page crop is drawn on a helper thread while the digest is taken
    // and both sides lay out their texts, assuming it will be there; a side
    // lays out again in the rare case it is not. Text layouts belong to the
    // thread that made them, so each side lays the page out on its own
    // thread; the PDF side draws from its own copy of the crop.
    struct Crops {
        std::shared_ptr<cairo_surface_t> png, pdf;
    };
    std::shared_future<Crops> crops;
    if (onDisk) {
        crops = CertificateDrawingThread::pngHelper(0)
                    .submit([&original, &hit, &boxes] {
                        Crops drawn;
                        std::optional<Surface> crop = HighlightedPageCrop::render(*original, hit.page, hit.bbox, boxes);
                        if (crop) {
                            drawn.pdf = copyOf(crop->get());
                            drawn.png = std::move(*crop);
                        }
                        return drawn;
                    })
                    .share();
    } else {
        std::promise<Crops> none;
        none.set_value(Crops{});
        crops = none.get_future().share();
    }
    // The crop job reads the file, the hit and the boxes: nothing leaves
    // this call, thrown or not, before it is done.
    struct CropsDone {
        const std::shared_future<Crops>& crops;
        ~CropsDone() { crops.wait(); }
    } cropsDone{crops};
    const std::string digest = onDisk ? FileDigest::sha256Hex(*original) : hit.sha256;
    const OriginalState state = originalState(onDisk, hit.sha256, digest);
    const std::string timestampISO = isoTimestamp(timestamp);
    const Seal seal = sealFor(customFirmName);

    const auto layOutWithCrop = [&](bool pdfSide) {
        CertificateLayout layout = CertificateLayout::layOut(hit, digest, timestampISO, seal, state, onDisk);
        const Crops& drawn = crops.get();
        const std::shared_ptr<cairo_surface_t>& crop = pdfSide ? drawn.pdf : drawn.png;
        if (onDisk && !crop) layout = CertificateLayout::layOut(hit, digest, timestampISO, seal, state, false, true);
        layout.crop = crop.get();
        return layout;
    };

    std::future<std::vector<std::uint8_t>> pdf = CertificateDrawingThread::pdf().submit([&layOutWithCrop, crops] {
        return renderPdf(layOutWithCrop(true));
    });

    ForensicCertificateArtifacts artifacts;
    std::exception_ptr pngFailure;
    try {
        artifacts.pngData = renderPng(layOutWithCrop(false));
    } catch (...) {
        pngFailure = std::current_exception();
    }
    // The PDF comes first: its failure is the one reported when both fail.
    artifacts.pdfData = pdf.get();
    if (pngFailure) std::rethrow_exception(pngFailure);
    artifacts.computedSHA256 = digest;
    artifacts.timestampISO = timestampISO;
    artifacts.firmSeal = seal.sealText;
    return artifacts;
}

} // namespace quillstone::ForensicExporter
