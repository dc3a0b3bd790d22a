/*
 * Draws small PDFs with cairo, alters them in place with qpdf and reads them back with poppler. A
 * test first makes a file with writePdf, then may pass it to the editing functions, which load it
 * whole and replace it through rewrite. requirePassword belongs last in such a chain, because the
 * editors open the file without giving a password. Drawing and measuring share selectFont, so
 * textWidth describes the text that writePdf puts on the page.
 */
#include "support/PdfFixtures.h"

#include <poppler.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace quillstone::test {
namespace {

constexpr const char* fontFamily = "Liberation Sans";

void selectFont(cairo_t* cr, double size)
{
    cairo_select_font_face(cr, fontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// The classic locale keeps the decimal mark a point, as PDF syntax demands: under a comma locale
// 12.5 could otherwise come out as "12,5" and break the `cm` operator.
std::string numberText(double v)
{
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << v;
    return s.str();
}

void rewrite(const std::filesystem::path& file, QPDF& qpdf, void (*configure)(QPDFWriter&, const std::string&),
             const std::string& arg)
{
    // qpdf still reads objects from the source while it writes, so the output goes to a neighbour
    // file first. The inner scope ends the writer before the rename puts the result in place.
    const std::filesystem::path temp = file.string() + ".tmp";
    {
        QPDFWriter writer(qpdf, temp.c_str());
        writer.setStaticID(true);
        if (configure)
            configure(writer, arg);
        writer.write();
    }
    std::filesystem::rename(temp, file);
}

} // namespace

// Baselines run down the page 18 points apart whatever the text size: the third line sits at 100 +
// 18 * 2 = 136.
FixturePage linesPage(const std::vector<std::string>& lines, double size)
{
    FixturePage page;
    for (std::size_t i = 0; i < lines.size(); ++i)
        page.lines.push_back(TextLine{72, 100 + 18.0 * static_cast<double>(i), lines[i], size});
    return page;
}

void writePdf(const std::filesystem::path& file, const std::vector<FixturePage>& pages,
              const std::vector<FixtureOutline>& outline)
{
    const double w0 = pages.empty() ? 612 : pages.front().width;
    const double h0 = pages.empty() ? 792 : pages.front().height;
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), w0, h0);
    cairo_t* cr = cairo_create(surface);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const FixturePage& page = pages[p];
        // The size must be set before anything is drawn on the page, which lets pages of different
        // sizes share one file.
        cairo_pdf_surface_set_size(surface, page.width, page.height);
        // Drawn before the text so that the lines stay on top. On a 612 x 792 page the block is
        // 468 wide and 264 high.
        if (page.grayBlock) {
            cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
            cairo_rectangle(cr, 72, 72, page.width - 144, page.height / 3);
            cairo_fill(cr);
        }
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (const TextLine& line : page.lines) {
            selectFont(cr, line.size);
            cairo_move_to(cr, line.x, line.baseline);
            cairo_show_text(cr, line.text.c_str());
        }
        cairo_show_page(cr);
    }
    std::vector<int> ids;
    for (const FixtureOutline& entry : outline) {
        // A parent is an index into `outline` and must come before its children, since only ids
        // already handed out can be looked up; a later index makes `at` throw. A negative parent
        // puts the entry at the top level.
        const int parent = entry.parent < 0 ? CAIRO_PDF_OUTLINE_ROOT : ids.at(static_cast<std::size_t>(entry.parent));
        // cairo counts pages from 1 here, so `entry.page` does too.
        const std::string link = "page=" + std::to_string(entry.page);
        ids.push_back(cairo_pdf_surface_add_outline(surface, parent, entry.title.c_str(), link.c_str(),
                                                    CAIRO_PDF_OUTLINE_FLAG_OPEN));
    }
    cairo_destroy(cr);
    // Finishing writes out the rest of the file, so the status is read after it, to catch late
    // write errors, and before the surface is released.
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cairo could not write the fixture PDF");
}

// Gives the advance, not the inked width, so trailing spaces count. The surface is one pixel
// because nothing is drawn on it.
double textWidth(const std::string& text, double size)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    selectFont(cr, size);
    // Unhinted, as on the PDF surface.
    cairo_font_options_t* options = cairo_font_options_create();
    // With metric hinting on, advances could be rounded to whole pixels and the sum would drift
    // from the PDF's.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return extents.x_advance;
}

// The index counts from 0 and one past the end throws. The angle replaces any earlier or inherited
// rotation instead of adding to it.
void setRotation(const std::filesystem::path& file, int pageIndex, int degrees)
{
    QPDF qpdf;
    qpdf.processFile(file.c_str());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(qpdf).getAllPages();
    pages.at(static_cast<std::size_t>(pageIndex)).getObjectHandle().replaceKey("/Rotate",
                                                                              QPDFObjectHandle::newInteger(degrees));
    rewrite(file, qpdf, nullptr, {});
}

// Moves the page box and its contents together, so the page looks the same but its origin is no
// longer at 0,0. With dx 10 and dy 20, a box of 0 0 612 792 becomes 10 20 622 812, and text at x
// 72 moves to 82, still 72 from the left edge.
void shiftMediaBox(const std::filesystem::path& file, double dx, double dy)
{
    QPDF qpdf;
    qpdf.processFile(file.c_str());
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
        // The box may be inherited from a parent node; the shifted one is then set on the page
        // itself.
        const QPDFObjectHandle::Rectangle r = page.getAttribute("/MediaBox", true).getArrayAsRectangle();
        page.getObjectHandle().replaceKey(
            "/MediaBox", QPDFObjectHandle::newFromRectangle(
                             QPDFObjectHandle::Rectangle(r.llx + dx, r.lly + dy, r.urx + dx, r.ury + dy)));
        // The matrix goes in front of the existing contents and the matching `Q` behind them. The
        // line breaks keep these operators apart from their neighbours when the streams are
        // joined.
        page.addPageContents(QPDFObjectHandle::newStream(&qpdf, "q 1 0 0 1 " + numberText(dx) + " " +
                                                                    numberText(dy) + " cm\n"),
                             true);
        page.addPageContents(QPDFObjectHandle::newStream(&qpdf, "\nQ\n"), false);
    }
    rewrite(file, qpdf, nullptr, {});
}

void restrictPermissions(const std::filesystem::path& file)
{
    QPDF qpdf;
    qpdf.processFile(file.c_str());
    rewrite(file, qpdf,
            [](QPDFWriter& w, const std::string&) {
                // Reading aloud, text extraction and full printing stay allowed; assembling,
                // annotating, form filling and other changes are denied.
                w.setR6EncryptionParameters("", "fixture-owner", true, true, false, false, false, false,
                                            qpdf_r3p_full, true);
            },
            {});
}

void requirePassword(const std::filesystem::path& file, const std::string& password)
{
    QPDF qpdf;
    qpdf.processFile(file.c_str());
    // `configure` is a plain function pointer, so the lambda cannot capture the password and
    // receives it through `arg`.
    rewrite(file, qpdf,
            [](QPDFWriter& w, const std::string& pw) {
                w.setR6EncryptionParameters(pw.c_str(), "fixture-owner", true, true, true, true, true, true,
                                            qpdf_r3p_full, true);
            },
            password);
}

void writeEmptyPdf(const std::filesystem::path& file)
{
    QPDF qpdf;
    qpdf.emptyPDF();
    QPDFWriter writer(qpdf, file.c_str());
    writer.setStaticID(true);
    writer.write();
}

void writeBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string readBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ScratchDir::ScratchDir()
{
    // mkdtemp overwrites the six X's in place, hence a writable string whose final value is the
    // folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillstone-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code ec;
    // A test may have taken rights away from the folder, which would stop its removal. Errors go
    // to `ec` because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

namespace {

// Takes over the document and releases it. A null document gives a default layout, and a page that
// cannot be had still leaves the page count filled in.
RawPageLayout readLayout(PopplerDocument* document, int index)
{
    RawPageLayout layout;
    if (!document) return layout;
    layout.pages = poppler_document_get_n_pages(document);
    if (PopplerPage* page = poppler_document_get_page(document, index)) {
        poppler_page_get_size(page, &layout.width, &layout.height);
        char* text = poppler_page_get_text(page);
        layout.text = text ? text : "";
        g_free(text);
        PopplerRectangle* rects = nullptr;
        guint count = 0;
        if (poppler_page_get_text_layout(page, &rects, &count)) {
            for (guint k = 0; k < count; ++k) layout.boxes.push_back({rects[k].x1, rects[k].y1, rects[k].x2, rects[k].y2});
            g_free(rects);
        }
        g_object_unref(page);
    }
    g_object_unref(document);
    return layout;
}

} // namespace

RawPageLayout rawPageLayout(const std::filesystem::path& file, int index)
{
    // A file URI needs an absolute path, so a relative one is resolved first.
    const std::string uri = "file://" + std::filesystem::absolute(file).string();
    return readLayout(poppler_document_new_from_file(uri.c_str(), nullptr, nullptr), index);
}

RawPageLayout rawPageLayout(const std::vector<std::uint8_t>& pdf, int index)
{
    GBytes* bytes = g_bytes_new(pdf.data(), pdf.size());
    PopplerDocument* document = poppler_document_new_from_bytes(bytes, nullptr, nullptr);
    // The document holds its own reference to the bytes, so this one can be dropped before
    // reading.
    g_bytes_unref(bytes);
    return readLayout(document, index);
}

} // namespace quillstone::test
