#include "reading/ForensicExporter.h"

#include "index/DomainError.h"
#include "platform/PdfDocument.h"
#include "platform/PdfPage.h"
#include "platform/TextBlock.h"
#include "platform/UnicodeText.h"
#include "platform/FileDigest.h"
#include "platform/OriginalFile.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace quillstone::ForensicExporter {
namespace {

namespace fs = std::filesystem;

constexpr double kPageWidth = 612;
constexpr double kPageHeight = 792;
constexpr int kPngWidth = 1224;
constexpr int kPngHeight = 1584;
constexpr double kMaxRasterSide = 16384;

struct Rgba {
    double r, g, b, a = 1;
};
constexpr Rgba rgb(int r, int g, int b, double a = 1) { return Rgba{r / 255.0, g / 255.0, b / 255.0, a}; }

const Rgba kPage = rgb(255, 255, 255);
const Rgba kInk = rgb(20, 21, 24);
const Rgba kHeaderText = rgb(241, 242, 244);
const Rgba kHeaderSubtitle = rgb(163, 168, 179);
const Rgba kLabelGrey = rgb(122, 127, 137);
const Rgba kMuted = rgb(82, 86, 94);
const Rgba kHairline = rgb(223, 221, 214);
const Rgba kFrame = rgb(201, 198, 190);
const Rgba kClausePanel = rgb(250, 249, 246);
const Rgba kHolderPanel = rgb(246, 245, 242);
const Rgba kAccentBar = rgb(30, 41, 59);
const Rgba kClauseBody = rgb(50, 54, 62);
const Rgba kHighlightFill = rgb(242, 194, 48, 0.34);
const Rgba kHighlightRule = rgb(196, 142, 18, 0.55);
const Rgba kBadgeFill = rgb(255, 255, 255, 0.08);
const Rgba kBadgeStroke = rgb(255, 255, 255, 0.35);

constexpr const char* kPlainTitle = "CERTIFICADO DE EVIDENCIA DOCUMENTAL · QUILLSTONE";

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

DomainError exporterError(long code)
{
    static const char* const messages[] = {"", "Unable to create PDF context", "Unable to create Retina bitmap",
                                           "Unable to bind graphics context", "PNG encoding failed"};
    return DomainError("QuillstoneExporter", code, messages[code]);
}

// ---------------------------------------------------------------- geometry

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }
double atLeastOne(double value) { return std::isfinite(value) ? std::max(value, 1.0) : 1.0; }

// A stored box, rescaled from its own page size to the page's media box
// (top-left space), then placed on the raster through the page geometry,
// so rotated pages and shifted media boxes line up.
std::optional<PdfRect> boxOnRaster(const NormalizedBBox& box, const PageGeometry& geometry, int width, int height)
{
    const double values[] = {box.x, box.y, box.width, box.height};
    for (double v : values) {
        if (!std::isfinite(v)) return std::nullopt;
    }
    const double sx = geometry.mediaBox().width / atLeastOne(box.pageWidth);
    const double sy = geometry.mediaBox().height / atLeastOne(box.pageHeight);
    const PdfRect topLeft{box.x * sx, box.y * sy, box.width * sx, box.height * sy};
    return geometry.userToRaster(geometry.topLeftToUser(topLeft), width, height);
}

void fillRect(cairo_t* cr, const Rgba& c, double x, double y, double w, double h)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// The certificate bitmap kept per thread between calls: a fresh 7.7 MB
// surface costs more to zero and fault in than drawing on it does.
struct ThreadSurface {
    cairo_surface_t* surface = nullptr;
    ~ThreadSurface()
    {
        if (surface) cairo_surface_destroy(surface);
    }
};
thread_local ThreadSurface certificateSurface;

// The thread's surface of this format and size, made anew when the last
// one differs; null when it cannot be created.
cairo_surface_t* reusedSurface(ThreadSurface& kept, cairo_format_t format, int width, int height)
{
    cairo_surface_t*& s = kept.surface;
    if (s && (cairo_image_surface_get_format(s) != format || cairo_image_surface_get_width(s) != width
              || cairo_image_surface_get_height(s) != height)) {
        cairo_surface_destroy(s);
        s = nullptr;
    }
    if (!s) {
        s = cairo_image_surface_create(format, width, height);
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(s);
            s = nullptr;
        }
    }
    return s;
}

// The page drawn at the raster size with the boxes highlighted, only the
// given window of it kept. Absent when it cannot be drawn.
std::optional<Surface> drawnWindow(const PdfPage& page, const PageGeometry& geometry,
                                   const std::vector<NormalizedBBox>& boxes, int width, int height,
                                   const PixelWindow& window)
{
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, window.width, window.height),
                    &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    cairo_t* cr = cairo_create(surface.get());
    cairo_translate(cr, -window.x, -window.y);
    bool drawn = page.drawOn(cr, width, height);
    // Highlights in list order, so overlapping boxes deepen; each gets a
    // 2-pixel rule along its lower edge as shown.
    for (const NormalizedBBox& box : boxes) {
        if (!drawn) break;
        const std::optional<PdfRect> r = boxOnRaster(box, geometry, width, height);
        if (!r) continue;
        fillRect(cr, kHighlightFill, r->x, r->y, r->width, r->height);
        fillRect(cr, kHighlightRule, r->x, r->maxY() - 2, r->width, 2);
    }
    drawn = drawn && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    if (!drawn) return std::nullopt;
    cairo_surface_flush(surface.get());
    return surface;
}

// The page drawn at twice its size with the boxes highlighted, cut to the
// window around the clause. Absent when the page cannot be drawn.
std::optional<Surface> highlightedCrop(const OriginalFile& original, std::int64_t page, const NormalizedBBox& bbox,
                                       const std::vector<NormalizedBBox>& boxes)
{
    const std::unique_ptr<PdfDocument> document = PdfDocument::open(original);
    if (!document) return std::nullopt;
    const std::int64_t index = std::max<std::int64_t>(page, 1) - 1;
    if (index >= document->pageCount()) return std::nullopt;
    const std::unique_ptr<PdfPage> pdfPage = document->page(static_cast<int>(index));
    if (!pdfPage) return std::nullopt;

    const PageGeometry& geometry = pdfPage->geometry();
    const double shownWidth = geometry.shownMediaWidth();
    const double shownHeight = geometry.shownMediaHeight();
    // Twice the page size, at least 100 pixels a side; a page too large to
    // draw gives no page view rather than an absurd bitmap.
    const double rasterWidth = std::max(std::round(2 * shownWidth), 100.0);
    const double rasterHeight = std::max(std::round(2 * shownHeight), 100.0);
    if (!(rasterWidth <= kMaxRasterSide) || !(rasterHeight <= kMaxRasterSide)) return std::nullopt;
    const int width = static_cast<int>(rasterWidth);
    const int height = static_cast<int>(rasterHeight);

    const std::optional<PdfRect> anchor = boxOnRaster(bbox, geometry, width, height);
    const PixelWindow window = cropWindow(width, height, anchor ? anchor->y : 0, anchor ? anchor->height : 0);
    // Only the window is drawn: the same pixels as cutting it from the whole
    // page (the shift is whole pixels), without rasterising the rest.
    std::optional<Surface> drawn = drawnWindow(*pdfPage, geometry, boxes, width, height, window);
    if (!drawn) {
        // The whole page rather than none.
        drawn = drawnWindow(*pdfPage, geometry, boxes, width, height, PixelWindow{0, 0, width, height});
    }
    return drawn;
}

// ---------------------------------------------------------------- drawing

TextStyle textStyle(TextStyle::Family family, double size, int weight, const Rgba& c)
{
    TextStyle s;
    s.family = family;
    s.size = size;
    s.weight = weight;
    s.red = c.r;
    s.green = c.g;
    s.blue = c.b;
    s.alpha = c.a;
    s.lineSpacing = 2;
    return s;
}

constexpr int kMedium = 500, kSemibold = 600, kBold = 700, kRegular = 400;
using F = TextStyle::Family;

// A text placed in its rectangle, given in page points with y from the
// bottom edge; drawn from the rectangle's top, the last fitting line
// ending in an ellipsis.
struct PlacedText {
    TextBlock block;
    double left;
    double top; // from the page's top edge

    PlacedText(const std::string& text, const TextStyle& style, double x, double y, double w, double h)
        : block(text, style, w, h), left(x), top(kPageHeight - y - h)
    {
    }
    void draw(cairo_t* cr) const { block.draw(cr, left, top); }
};

struct Panel {
    double x, y, w, h; // y from the bottom edge
    double top() const { return kPageHeight - y - h; }
};

const Panel kPageView{46, 381, 520, 165};
const Panel kClausePanelWithCrop{46, 198, 520, 155};
const Panel kClausePanelAlone{46, 316, 520, 230};
const Panel kHolderPanelBox{46, 48, 520, 108};
constexpr double kBadgeLeft = 442, kBadgeTopFromBottom = 740, kBadgeWidth = 126, kBadgeMinHeight = 24;

// Everything laid out once; drawn on the PDF page and on the bitmap alike.
struct CertificateLayout {
    std::vector<PlacedText> texts;
    Panel clausePanel;
    double badgeHeight = kBadgeMinHeight;
    cairo_surface_t* crop = nullptr; // not owned
};

// The texts for a page with or without the page view; the crop itself is
// set once drawn.
CertificateLayout layOut(const CitationHit& hit, const std::string& digest, const std::string& timestamp,
                         const Seal& seal, OriginalState state, bool withCrop)
{
    CertificateLayout layout;
    layout.clausePanel = withCrop ? kClausePanelWithCrop : kClausePanelAlone;
    auto& t = layout.texts;
    const std::string page = std::to_string(hit.page);
    const std::string total = std::to_string(hit.totalPages);

    t.emplace_back(seal.headerLine1, textStyle(F::Sans, 12.5, kBold, kHeaderText), 46, 724, 390, 22);
    t.emplace_back(seal.headerLine2, textStyle(F::Mono, 8.2, kMedium, kHeaderSubtitle), 46, 704, 390, 15);

    // The badge keeps its top edge and grows downwards inside the header
    // band when its wording needs more than one line.
    t.emplace_back(badgeText(state), textStyle(F::Mono, 8.6, kSemibold, kHeaderText), 452,
                   kBadgeTopFromBottom - 5 - 44, 110, 44);
    layout.badgeHeight = std::max(kBadgeMinHeight, std::ceil(t.back().block.height()) + 10);

    t.emplace_back("EXPEDIENTE / ARCHIVO ORIGINAL:", textStyle(F::Mono, 8.5, kBold, kLabelGrey), 46, 664, 280, 13);
    t.emplace_back(hit.doc, textStyle(F::Sans, 13, kBold, kInk), 46, 644, 520, 18);
    t.emplace_back("UBICACIÓN DE LA CLÁUSULA:", textStyle(F::Mono, 8.5, kBold, kLabelGrey), 46, 624, 320, 13);
    t.emplace_back(hit.chapterTitle + " · " + hit.clauseTitle, textStyle(F::Sans, 10.2, kSemibold, kInk), 46, 592,
                   520, 30);
    t.emplace_back("FOLIO / PÁG.: Pág. " + page + " de " + total, textStyle(F::Mono, 9, kMedium, kMuted), 46, 574,
                   220, 14);
    t.emplace_back("FECHA Y HORA DE EMISIÓN: " + timestamp, textStyle(F::Mono, 8.5, kMedium, kMuted), 250, 574, 320,
                   14);
    if (withCrop) {
        t.emplace_back("VISTA VERIFICADA DEL INSTRUMENTO ORIGINAL (Pág. " + page + " de " + total + ")",
                       textStyle(F::Mono, 7.8, kMedium, kLabelGrey), 46, 367, 520, 12);
    }
    const Panel& p = layout.clausePanel;
    // Georgia is not among the registered faces: the system face stands in,
    // as it does wherever Georgia is not installed.
    t.emplace_back(hit.clauseTitle, textStyle(F::Sans, 11.5, kBold, kInk), p.x + 14, p.y + p.h - 26, p.w - 24, 18);
    t.emplace_back(hit.fullText.empty() ? hit.snippet : hit.fullText, textStyle(F::Sans, 11, kRegular, kClauseBody),
                   p.x + 14, p.y + 12, p.w - 24, p.h - 42);
    t.emplace_back("RAZÓN SOCIAL / TITULAR DEL CERTIFICADO:", textStyle(F::Mono, 8.5, kBold, kLabelGrey), 58, 134,
                   320, 13);
    t.emplace_back(UnicodeText::uppercased(seal.sealText), textStyle(F::Sans, 12, kBold, kInk), 58, 116, 496, 17);
    t.emplace_back("SELLO DIGITAL DE INTEGRIDAD (CÓDIGO DEL ARCHIVO ORIGINAL EN DISCO):",
                   textStyle(F::Mono, 8, kBold, kLabelGrey), 58, 82, 496, 13);
    t.emplace_back(digest, textStyle(F::Mono, 9.2, kSemibold, kInk), 58, 60, 496, 18);
    return layout;
}

void fillPanel(cairo_t* cr, const Panel& p, const Rgba& fill, const Rgba& stroke, double lineWidth)
{
    cairo_rectangle(cr, p.x, p.top(), p.w, p.h);
    cairo_set_source_rgba(cr, fill.r, fill.g, fill.b, fill.a);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, stroke.r, stroke.g, stroke.b, stroke.a);
    cairo_set_line_width(cr, lineWidth);
    cairo_stroke(cr);
}

// The whole page in points, top-left user space of 612 x 792.
void drawCertificate(cairo_t* cr, const CertificateLayout& layout)
{
    cairo_save(cr);
    fillRect(cr, kPage, 0, 0, kPageWidth, kPageHeight);
    cairo_rectangle(cr, 28, 28, 556, 736);
    cairo_set_source_rgba(cr, kHairline.r, kHairline.g, kHairline.b, 1);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    fillRect(cr, kInk, 28, 28, 556, 74);
    fillPanel(cr, Panel{kBadgeLeft, kBadgeTopFromBottom - layout.badgeHeight, kBadgeWidth, layout.badgeHeight},
              kBadgeFill, kBadgeStroke, 1);
    fillRect(cr, kHairline, 46, kPageHeight - 561, 520, 1);

    if (layout.crop) {
        fillPanel(cr, kPageView, kPage, kFrame, 1);
        const int iw = cairo_image_surface_get_width(layout.crop);
        const int ih = cairo_image_surface_get_height(layout.crop);
        const DrawnSize size = pageViewSize(iw, ih);
        const double cx = kPageView.x + kPageView.w / 2;
        const double cy = kPageView.top() + kPageView.h / 2;
        cairo_save(cr);
        cairo_translate(cr, cx - size.width / 2, cy - size.height / 2);
        cairo_scale(cr, size.width / std::max(iw, 1), size.height / std::max(ih, 1));
        cairo_set_source_surface(cr, layout.crop, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_rectangle(cr, 0, 0, iw, ih);
        cairo_fill(cr);
        cairo_restore(cr);
    }

    const Panel& p = layout.clausePanel;
    fillPanel(cr, p, kClausePanel, kHairline, 1);
    fillRect(cr, kAccentBar, p.x, p.top(), 3.5, p.h);
    fillPanel(cr, kHolderPanelBox, kHolderPanel, kFrame, 1);

    for (const PlacedText& text : layout.texts) {
        text.draw(cr);
    }
    cairo_restore(cr);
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
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendBytes, &bytes, kPageWidth, kPageHeight);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        throw exporterError(1);
    }
    cairo_t* cr = cairo_create(surface);
    drawCertificate(cr, layout);
    cairo_show_page(cr);
    const cairo_status_t drawStatus = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (drawStatus != CAIRO_STATUS_SUCCESS || status != CAIRO_STATUS_SUCCESS) {
        throw exporterError(1);
    }
    return bytes;
}

// A long-lived thread that runs jobs one after another in the order given,
// so several callers simply queue; no job waits for another. One draws the
// PDF; others compress parts of the PNG while the caller does the rest, so
// the compression never queues behind the PDF.
class DrawingThread {
public:
    static DrawingThread& pdf()
    {
        static DrawingThread thread;
        return thread;
    }

    static constexpr int kPngHelpers = 3;
    static DrawingThread& pngHelper(int index)
    {
        static DrawingThread threads[kPngHelpers];
        return threads[index];
    }

    template <typename Job>
    auto submit(Job job) -> std::future<decltype(job())>
    {
        auto task = std::make_shared<std::packaged_task<decltype(job())()>>(std::move(job));
        auto result = task->get_future();
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back([task] { (*task)(); });
        }
        wake_.notify_one();
        return result;
    }

    ~DrawingThread()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        worker_.join();
    }

private:
    DrawingThread() : worker_([this] { run(); }) {}

    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread worker_; // last: starts once the rest exists
};

// cairo keeps premultiplied native-endian ARGB; PNG wants straight RGBA.
void straightRgbaRow(const std::uint32_t* row, int width, std::uint8_t* out)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t all = 0xFFFFFFFFu;
        for (int x = 0; x < width; ++x) all &= row[x];
        if ((all >> 24) == 0xFF) {
            // An opaque row (nearly every one): only the channel order
            // changes, in a loop the compiler turns into vector code.
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = row[x];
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
    std::size_t length = 0;
    bool ok = false;
};

DeflatedRows deflateRows(const unsigned char* data, int width, int stride, int first, int end, bool last)
{
    DeflatedRows part;
    part.adler = adler32(0, nullptr, 0);
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return part;
    const auto rowAt = [&](int y) {
        return reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    };
    const std::size_t pixelBytes = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> previous(pixelBytes, 0), current(pixelBytes), filtered(pixelBytes + 1);
    if (first > 0) straightRgbaRow(rowAt(first - 1), width, previous.data());
    std::vector<std::uint8_t> out(1 << 16);
    bool ok = true;
    const auto feed = [&](const std::uint8_t* in, std::size_t n, int flush) {
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = static_cast<uInt>(n);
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
            for (std::size_t i = 0; i < pixelBytes; ++i)
                filtered[i + 1] = static_cast<std::uint8_t>(current[i] - previous[i]);
            std::swap(previous, current);
        }
        part.adler = adler32(part.adler, filtered.data(), static_cast<uInt>(filtered.size()));
        part.length += filtered.size();
        feed(filtered.data(), filtered.size(), Z_NO_FLUSH);
    }
    if (ok) feed(nullptr, 0, last ? Z_FINISH : Z_FULL_FLUSH);
    deflateEnd(&z);
    part.ok = ok;
    return part;
}

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendChunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data)
{
    appendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uLong crc = crc32(0, png.data() + typeAt, static_cast<uInt>(png.size() - typeAt));
    appendBigEndian(png, static_cast<std::uint32_t>(crc));
}

// The bitmap as an 8-bit RGBA PNG (cairo's own writer drops the alpha
// channel whenever the image happens to be opaque, as a certificate is).
// Bands of rows are compressed at once, the first here, the others on the
// helper threads, and joined into one stream.
std::optional<std::vector<std::uint8_t>> encodeRgbaPng(cairo_surface_t* surface)
{
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data || width < 1 || height < 1) return std::nullopt;

    constexpr int kBands = DrawingThread::kPngHelpers + 1;
    const auto bandStart = [height](int band) { return static_cast<int>(static_cast<long>(height) * band / kBands); };
    std::vector<std::future<DeflatedRows>> helpers;
    std::vector<DeflatedRows> parts(kBands);
    try {
        for (int band = 1; band < kBands; ++band) {
            const int first = bandStart(band), end = bandStart(band + 1);
            const bool last = band == kBands - 1;
            helpers.push_back(DrawingThread::pngHelper(band - 1).submit(
                [=] { return deflateRows(data, width, stride, first, end, last); }));
        }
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
        if (i > 0) adler = adler32_combine(adler, parts[i].adler, static_cast<z_off_t>(parts[i].length));
    }
    appendBigEndian(zlib, static_cast<std::uint32_t>(adler));

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.reserve(png.size() + 25 + zlib.size() + 12 + 12);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", zlib);
    appendChunk(png, "IEND", {});
    return png;
}

std::vector<std::uint8_t> renderPng(const CertificateLayout& layout)
{
    cairo_surface_t* surface = reusedSurface(certificateSurface, CAIRO_FORMAT_ARGB32, kPngWidth, kPngHeight);
    if (!surface) {
        throw exporterError(2);
    }
    cairo_t* cr = cairo_create(surface);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        throw exporterError(3);
    }
    // The kept bitmap starts each certificate transparent, as a new one would.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    // The page's 612 x 792 points land on the bitmap at twice the resolution.
    cairo_scale(cr, static_cast<double>(kPngWidth) / kPageWidth, static_cast<double>(kPngHeight) / kPageHeight);
    drawCertificate(cr, layout);
    const cairo_status_t drawStatus = cairo_status(cr);
    cairo_destroy(cr);
    if (drawStatus != CAIRO_STATUS_SUCCESS) {
        throw exporterError(3);
    }
    std::optional<std::vector<std::uint8_t>> png = encodeRgbaPng(surface);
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
    Surface copy(cairo_image_surface_create(cairo_image_surface_get_format(image), w, h), &cairo_surface_destroy);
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

std::string badgeText(OriginalState state)
{
    switch (state) {
    case OriginalState::modified: return "ORIGINAL MODIFICADO DESDE LA INDEXACIÓN";
    case OriginalState::missing: return "ARCHIVO ORIGINAL NO DISPONIBLE";
    case OriginalState::noStoredDigest: return "SIN HUELLA DE INDEXACIÓN PARA COMPARAR";
    case OriginalState::intact: break;
    }
    return "ORIGINAL INTACTO";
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

PixelWindow cropWindow(int rasterWidth, int rasterHeight, double boxTop, double boxHeight)
{
    const int w = std::max(rasterWidth, 1);
    const int h = std::max(rasterHeight, 1);
    boxTop = finiteOr(boxTop, 0);
    boxHeight = std::max(finiteOr(boxHeight, 0), 0.0);

    double top = std::clamp(boxTop - 52, 0.0, static_cast<double>(h));
    double height = std::min(std::max(boxHeight + 104, 160.0), h - top);
    if (height < 1) {
        // The box lies below the raster: show the page's last rows.
        top = std::max(h - 160.0, 0.0);
        height = h - top;
    }
    PixelWindow window;
    window.y = static_cast<int>(std::floor(top));
    window.height = std::clamp(static_cast<int>(std::ceil(top + height)) - window.y, 1, h - window.y);
    window.x = std::min(48, w - 1);
    window.width = std::clamp(std::max(w - 96, 120), 1, w - window.x);
    return window;
}

DrawnSize pageViewSize(int imageWidth, int imageHeight)
{
    const double aspect = static_cast<double>(std::max(imageWidth, 0)) / std::max(imageHeight, 1);
    constexpr double available = 520 - 8;
    constexpr double maxHeight = 157;
    if (aspect <= 0) return DrawnSize{0, 0};
    const double height = available / aspect;
    if (height > maxHeight) return DrawnSize{maxHeight * aspect, maxHeight};
    return DrawnSize{available, height};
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
    const std::optional<Surface> surface = highlightedCrop(*original, page, bbox, highlightBoxes);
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
        crops = DrawingThread::pngHelper(0)
                    .submit([&original, &hit, &boxes] {
                        Crops drawn;
                        if (std::optional<Surface> crop = highlightedCrop(*original, hit.page, hit.bbox, boxes)) {
                            drawn.pdf.reset(copyOf(crop->get()).release(), &cairo_surface_destroy);
                            drawn.png.reset(crop->release(), &cairo_surface_destroy);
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
        CertificateLayout layout = layOut(hit, digest, timestampISO, seal, state, onDisk);
        const Crops& drawn = crops.get();
        const std::shared_ptr<cairo_surface_t>& crop = pdfSide ? drawn.pdf : drawn.png;
        if (onDisk && !crop) layout = layOut(hit, digest, timestampISO, seal, state, false);
        layout.crop = crop.get();
        return layout;
    };

    std::future<std::vector<std::uint8_t>> pdf = DrawingThread::pdf().submit([&layOutWithCrop, crops] {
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
