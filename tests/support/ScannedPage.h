/*
 * Draws plain text as a bitmap page and scores recognised text against the original.
 * drawScanSurface() does all the text drawing; scanImage(), writeScannedPdf() and writeScanPng()
 * differ only in where the bitmap goes: memory, a PDF or a PNG file. Of the two scores,
 * characterErrorRate() evens out white space but counts accents and punctuation, while
 * longWordRecall() ignores accents, punctuation and word order. Both are sensitive to case. The
 * functions share no state, so they can be called in any order.
 */
#pragma once

// Scanned-page fixtures: text laid out with pango, drawn into a bitmap (the
// "scan"), and that bitmap alone embedded in a PDF page, so the PDF has no
// text layer. Also the text measures used to judge OCR output. Header-only so
// the benchmarks can use it too.

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillstone::testsupport {

// Sizes are in points, and only dpi decides the number of pixels. The defaults describe a US
// Letter page, which at 200 dpi is 1700 by 2200 pixels.
struct ScanOptions {
    double pageWidthPt = 612;
    double pageHeightPt = 792;
    double marginPt = 72;
    double dpi = 200;
    std::string font = "Liberation Serif 12";
    double lineSpacing = 1.15;
    bool invert = false; // white text on black
};

// The grey bitmap of a page: rows top to bottom, width bytes each.
struct ScanImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> grey;
};

// Returns a new surface that the caller must destroy. Text that runs past the bottom edge is cut
// off there; it does not continue on another page.
inline cairo_surface_t* drawScanSurface(const std::string& text, const ScanOptions& o)
{
    // Adding 0.5 before the cast rounds to the nearest pixel: 612 * 200 / 72 gives 1700.
    const int w = static_cast<int>(o.pageWidthPt * o.dpi / 72.0 + 0.5);
    const int h = static_cast<int>(o.pageHeightPt * o.dpi / 72.0 + 0.5);
    // At least one pixel each way, so tiny page sizes still give a surface that can be drawn on.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(w, 1), std::max(h, 1));
    cairo_t* cr = cairo_create(surface);
    const double bg = o.invert ? 0 : 1;
    cairo_set_source_rgb(cr, bg, bg, bg);
    cairo_paint(cr);
    // From here on coordinates are points. The scale must be set before the layout is created,
    // because pango takes the current transformation into account when it measures text.
    cairo_scale(cr, o.dpi / 72.0, o.dpi / 72.0);
    // Empty text gives a blank page in the background colour.
    if (!text.empty()) {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        // The scale above already accounts for the dpi, so pango must work at 72 or the resolution
        // would be applied twice. A 12 point font then covers 12 * 200 / 72, about 33 pixels.
        pango_cairo_context_set_resolution(pango_layout_get_context(layout), 72);
        pango_layout_context_changed(layout);
        PangoFontDescription* font = pango_font_description_from_string(o.font.c_str());
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        // With the default margins the lines are 612 - 144 = 468 points wide.
        pango_layout_set_width(layout, static_cast<int>((o.pageWidthPt - 2 * o.marginPt) * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
        pango_layout_set_line_spacing(layout, static_cast<float>(o.lineSpacing));
        pango_layout_set_text(layout, text.c_str(), -1);
        cairo_move_to(cr, o.marginPt, o.marginPt);
        const double fg = o.invert ? 1 : 0;
        cairo_set_source_rgb(cr, fg, fg, fg);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
    }
    cairo_destroy(cr);
    // Pending drawing must reach the pixel memory before a caller such as scanImage() reads it
    // directly.
    cairo_surface_flush(surface);
    return surface;
}

inline ScanImage scanImage(const std::string& text, const ScanOptions& o = {})
{
    cairo_surface_t* s = drawScanSurface(text, o);
    ScanImage image;
    image.width = cairo_image_surface_get_width(s);
    image.height = cairo_image_surface_get_height(s);
    // Rows may be padded, so the source is stepped by stride, while the grey copy is packed at
    // exactly `width` bytes a row.
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    image.grey.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        // This cairo format keeps a pixel in one 32-bit word in the machine's own byte order.
        // Reading whole words puts red in bits 16 to 23 on any machine, which reading byte by byte
        // would not.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride));
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t p = row[x];
            const unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // The weights add up to 1000 and the 500 rounds to nearest, so white stays 255, and
            // pure red gives (299 * 255 + 500) / 1000 = 76.
            image.grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
        }
    }
    cairo_surface_destroy(s);
    return image;
}

// One PDF page per text, each page only the scanned bitmap.
inline void writeScannedPdf(const std::filesystem::path& pdf, const std::vector<std::string>& pages,
                            const ScanOptions& o = {})
{
    std::filesystem::create_directories(pdf.parent_path());
    cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), o.pageWidthPt, o.pageHeightPt);
    cairo_t* cr = cairo_create(surface);
    for (const std::string& text : pages) {
        cairo_surface_t* scan = drawScanSurface(text, o);
        cairo_save(cr);
        // One bitmap pixel becomes 72 / dpi points, so 1700 pixels at 200 dpi fill the 612 points
        // again. Save and restore keep this scale from piling up over the pages.
        cairo_scale(cr, 72.0 / o.dpi, 72.0 / o.dpi);
        // Must follow the scale: cairo fixes the position and size of a source by the
        // transformation in force when it is set.
        cairo_set_source_surface(cr, scan, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_show_page(cr);
        cairo_surface_destroy(scan);
    }
    cairo_destroy(cr);
    // Completes the file, so the status read next also covers errors from the final write.
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot write " + pdf.string());
}

inline void writeScanPng(const std::filesystem::path& png, const std::string& text, const ScanOptions& o = {})
{
    cairo_surface_t* s = drawScanSurface(text, o);
    const cairo_status_t status = cairo_surface_write_to_png(s, png.c_str());
    cairo_surface_destroy(s);
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot write " + png.string());
}

// ---- text measures ---------------------------------------------------------

inline std::u32string toCodePoints(const std::string& utf8)
{
    // Malformed UTF-8 does not fail; the bad bytes become replacement characters and count as
    // wrong characters in the score.
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(utf8);
    std::u32string out;
    // Steps by code point, not by UTF-16 unit, so a character stored as a surrogate pair counts
    // once.
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) out.push_back(static_cast<char32_t>(u.char32At(i)));
    return out;
}

// Runs of white space become one space; ends trimmed.
inline std::u32string collapsedSpaces(const std::string& utf8)
{
    std::u32string out;
    bool space = false;
    for (char32_t c : toCodePoints(utf8)) {
        if (u_isUWhiteSpace(static_cast<UChar32>(c))) {
            // The space is only noted here and written when another character follows, which drops
            // spaces at the end; the test for empty output drops those at the start. Thus " a \n b
            // " becomes "a b".
            space = !out.empty();
            continue;
        }
        if (space) out.push_back(U' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

// Levenshtein distance over code points, divided by the reference's length.
inline double characterErrorRate(const std::string& reference, const std::string& hypothesis)
{
    // Line breaks count as spaces, so wrapping differences cost nothing. Accents are compared as
    // encoded: an é in one code point against e plus a combining mark counts as two edits.
    const std::u32string r = collapsedSpaces(reference);
    const std::u32string h = collapsedSpaces(hypothesis);
    // Avoids dividing by zero: two empty texts match fully, and anything read from an empty page
    // counts as a rate of 1.
    if (r.empty()) return h.empty() ? 0.0 : 1.0;
    // Two rows are enough, because a cell depends only on the row above and on its left neighbour.
    // Memory grows with the hypothesis, time with the product of both lengths.
    std::vector<std::size_t> prev(h.size() + 1), cur(h.size() + 1);
    for (std::size_t j = 0; j <= h.size(); ++j) prev[j] = j;
    for (std::size_t i = 1; i <= r.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= h.size(); ++j) {
            // The cheapest of leaving out a reference character, adding a hypothesis character, or
            // matching and substituting. Reading "casa" as "cosas" takes one substitution and one
            // addition, so the rate is 2 / 4 = 0.5.
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (r[i - 1] == h[j - 1] ? 0 : 1)});
        }
        std::swap(prev, cur);
    }
    // After the last swap the finished row is in `prev`. The rate can exceed 1 when the hypothesis
    // is much longer: "a" read as "abcd" gives 3.
    return static_cast<double>(prev[h.size()]) / static_cast<double>(r.size());
}

// Accents and other combining marks removed (á to a, ñ to n), for error rates
// that do not count accents the recogniser's character set lacks.
inline std::string foldedAccents(const std::string& utf8)
{
    UErrorCode status = U_ZERO_ERROR;
    // Letters are split into base and mark, the marks removed and the rest put together again.
    // Letters that do not decompose, such as ø, stay as they are.
    std::unique_ptr<icu::Transliterator> fold(
        icu::Transliterator::createInstance("NFD; [:Nonspacing Mark:] Remove; NFC", UTRANS_FORWARD, status));
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(utf8);
    // If the rule could not be loaded, the text passes through with its accents.
    if (U_SUCCESS(status)) fold->transliterate(u);
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Accents removed (ñ becomes n), letters and digits only, split at anything else.
inline std::vector<std::string> foldedWords(const std::string& utf8)
{
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(foldedAccents(utf8));
    std::vector<std::string> words;
    icu::UnicodeString word;
    // Does nothing without a pending word, so several separators in a row do not produce empty
    // words.
    auto flush = [&] {
        if (!word.isEmpty()) {
            std::string s;
            word.toUTF8String(s);
            words.push_back(s);
            word.remove();
        }
    };
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        const UChar32 c = u.char32At(i);
        // Digits count as word characters, and case is kept: "Ley 5/2019, cláusula" gives Ley, 5,
        // 2019 and clausula.
        if (u_isalnum(c)) {
            word.append(c);
        } else {
            flush();
        }
    }
    // The last word has no separator after it and would otherwise be lost.
    flush();
    return words;
}

// Share of the reference's words of at least four letters found in the
// hypothesis (each hypothesis word used once), accents removed on both sides.
inline double longWordRecall(const std::string& reference, const std::string& hypothesis)
{
    std::vector<std::string> pool = foldedWords(hypothesis);
    std::size_t total = 0, found = 0;
    for (const std::string& w : foldedWords(reference)) {
        // Counts characters rather than bytes. Numbers qualify too, so "2019" is counted, while
        // "don" is skipped.
        if (icu::UnicodeString::fromUTF8(w).countChar32() < 4) continue;
        ++total;
        auto it = std::find(pool.begin(), pool.end(), w);
        if (it != pool.end()) {
            ++found;
            // Removing the match makes repeated words count properly: "contrato contrato" against
            // a single "contrato" scores 0.5.
            pool.erase(it);
        }
    }
    // A reference without long words scores 1, whatever the hypothesis holds.
    return total == 0 ? 1.0 : static_cast<double>(found) / static_cast<double>(total);
}

// Known Spanish contract texts (single column, about one page each).
inline std::vector<std::string> spanishContractPages()
{
    // One string is one page, with blank lines between paragraphs. It can be passed to
    // writeScannedPdf() as it is and also serves as the reference text.
    return {
        "CONTRATO DE ARRENDAMIENTO DE LOCAL COMERCIAL\n\n"
        "Cláusula primera. Objeto del contrato. El arrendador cede al arrendatario el uso del local situado en la "
        "calle Mayor número 14 de Madrid, con una superficie útil de ciento veinte metros cuadrados, destinado "
        "exclusivamente a la actividad de oficina profesional.\n\n"
        "Cláusula segunda. Duración. El presente contrato tendrá una duración de cinco años a contar desde la fecha "
        "de su firma, prorrogable por periodos anuales salvo que cualquiera de las partes comunique por escrito su "
        "voluntad de no renovarlo con una antelación mínima de tres meses.\n\n"
        "Cláusula tercera. Renta. El arrendatario abonará una renta mensual de dos mil cuatrocientos euros, pagadera "
        "por meses anticipados dentro de los cinco primeros días de cada mes mediante transferencia bancaria a la "
        "cuenta designada por el arrendador. La renta se actualizará cada año conforme al índice de precios de "
        "consumo publicado por el organismo oficial competente.\n\n"
        "Cláusula cuarta. Fianza. A la firma del presente contrato el arrendatario entrega la cantidad equivalente "
        "a dos mensualidades en concepto de fianza legal, que será devuelta a la finalización del arrendamiento una "
        "vez comprobado el buen estado del local.\n\n"
        "Cláusula quinta. Confidencialidad. Las partes se obligan a mantener en secreto toda la información "
        "comercial, técnica o financiera a la que tengan acceso con motivo de este contrato, incluso después de su "
        "terminación, y a no revelarla a terceros sin el consentimiento previo y por escrito de la otra parte.",
    };
}

// Twenty-odd distinct pages of Spanish contract clauses for benchmarks:
// page i takes six clauses of the pool, starting at a different one each time.
inline std::vector<std::string> spanishContractCorpus(int pageCount)
{
    const std::vector<std::string> titles = {
        "CONTRATO DE ARRENDAMIENTO DE LOCAL COMERCIAL", "CONTRATO DE PRESTACIÓN DE SERVICIOS",
        "ACUERDO DE CONFIDENCIALIDAD", "CONTRATO DE COMPRAVENTA DE MERCADERÍAS"};
    const std::vector<std::string> clauses = {
        "Objeto del contrato. El arrendador cede al arrendatario el uso del local situado en la calle Mayor número 14, "
        "destinado exclusivamente a la actividad de oficina profesional.",
        "Duración. El presente contrato tendrá una duración de cinco años a contar desde la fecha de su firma, "
        "prorrogable por periodos anuales salvo denuncia expresa de cualquiera de las partes.",
        "Precio. El cliente abonará la cantidad de dos mil cuatrocientos euros mensuales mediante transferencia "
        "bancaria dentro de los cinco primeros días de cada mes.",
        "Garantía. A la firma del presente contrato se entrega una fianza equivalente a dos mensualidades, que será "
        "devuelta a la finalización del contrato una vez comprobado el buen estado del inmueble.",
        "Confidencialidad. Las partes se obligan a mantener en secreto toda la información comercial, técnica o "
        "financiera a la que tengan acceso con motivo de este contrato, incluso después de su terminación.",
        "Resolución. El incumplimiento de cualquiera de las obligaciones establecidas facultará a la parte cumplidora "
        "para resolver el contrato previa notificación fehaciente con treinta días de antelación.",
        "Protección de datos. Los datos personales facilitados serán tratados conforme a la normativa vigente y "
        "únicamente para la gestión de la relación contractual entre las partes.",
        "Responsabilidad. Ninguna de las partes será responsable de los retrasos debidos a causas de fuerza mayor, "
        "siempre que se comuniquen por escrito en el plazo de cinco días hábiles.",
        "Cesión. El contratista no podrá ceder ni subcontratar total o parcialmente las obligaciones de este "
        "contrato sin el consentimiento previo y por escrito del cliente.",
        "Notificaciones. Todas las comunicaciones entre las partes se realizarán por escrito en los domicilios "
        "indicados en el encabezamiento o en los que se designen posteriormente.",
        "Entrega. El vendedor entregará las mercaderías en el almacén del comprador en el plazo de quince días, "
        "corriendo con los gastos de transporte y seguro hasta su recepción.",
        "Legislación aplicable. El presente contrato se regirá por la legislación española y, para cualquier "
        "controversia, las partes se someten a los juzgados y tribunales de la ciudad de Madrid.",
    };
    const std::vector<std::string> ordinals = {"primera", "segunda", "tercera", "cuarta", "quinta", "sexta"};
    std::vector<std::string> pages;
    // A count of zero or less returns no pages. The content depends only on the page number, so a
    // longer corpus begins with the same pages as a shorter one.
    for (int p = 0; p < pageCount; ++p) {
        std::string text = titles[static_cast<std::size_t>(p) % titles.size()] + "\n\n";
        for (std::size_t k = 0; k < ordinals.size(); ++k) {
            // Pages 0, 1, 2 and 3 start at clauses 0, 5, 10 and 3 (15 % 12). The step of 5 shares
            // no factor with the 12 clauses, so all twelve starts are used before one returns;
            // adding clauses up to a multiple of 5 would lose that. Six consecutive clauses out of
            // twelve never repeat within a page.
            text += "Cláusula " + ordinals[k] + ". " +
                    clauses[(static_cast<std::size_t>(p) * 5 + k) % clauses.size()] + "\n\n";
        }
        pages.push_back(text);
    }
    return pages;
}

} // namespace quillstone::testsupport
