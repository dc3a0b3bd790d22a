#pragma once

// Born-digital Spanish legal pages (a contract and a legal opinion, in one and
// in two justified columns) drawn with pango into a PDF with a real text
// layer, and the same pages scanned the way an office scanner delivers them:
// rendered at 200 dpi by pdftoppm, turned by a fraction of a degree, with grain
// and blur from ImageMagick, and packed into an image-only PDF by img2pdf.
// Header-only so the benchmarks can use it too.

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillstone::testsupport {

struct LegalPage {
    std::string title;
    std::vector<std::string> paragraphs;
    int columns = 1;
};

// How a page was scanned: turn in degrees, grain and blur in ImageMagick's terms.
struct ScanLook {
    double degrees = 0.35;
    double grain = 0.4;
    double blurSigma = 0.6;
};

inline const std::vector<std::string>& legalParagraphPool()
{
    static const std::vector<std::string> pool = {
        "En la ciudad de Valladolid, a catorce de marzo de dos mil veinticuatro, comparecen de una parte "
        "don Ernesto Gutiérrez Salcedo, mayor de edad, con documento nacional de identidad número 12.345.678-Z, "
        "en nombre y representación de la sociedad Inmuebles del Duero, S.L., y de otra parte doña María "
        "Victoria Ibáñez Ortega, en su propio nombre y derecho.",
        "Ambas partes se reconocen mutuamente la capacidad legal necesaria para el otorgamiento del presente "
        "contrato de arrendamiento de local de negocio, que se regirá por lo dispuesto en la Ley 29/1994, de 24 "
        "de noviembre, de Arrendamientos Urbanos, y supletoriamente por el Código Civil.",
        "Primera. Objeto. La arrendadora cede en arrendamiento a la arrendataria el local comercial sito en la "
        "calle Santiago, número 27, planta baja, con una superficie construida de ciento cuarenta y dos metros "
        "cuadrados, inscrito en el Registro de la Propiedad número 3 de Valladolid, al tomo 1.204, folio 87.",
        "Segunda. Destino. El local se destinará exclusivamente a la actividad de despacho profesional de "
        "abogados, quedando prohibido cualquier otro uso sin el consentimiento previo y por escrito de la "
        "arrendadora. La arrendataria declara conocer el estado del local y lo acepta en su totalidad.",
        "Tercera. Duración. El contrato tendrá una duración de cinco años a contar desde el día primero de abril "
        "de dos mil veinticuatro. Llegado el vencimiento, se prorrogará por plazos anuales hasta un máximo de "
        "tres años, salvo que alguna de las partes notifique a la otra su voluntad de no renovarlo.",
        "Cuarta. Renta. La renta anual se fija en la cantidad de veintiocho mil ochocientos euros, pagadera en "
        "doce mensualidades iguales dentro de los siete primeros días de cada mes, mediante transferencia a la "
        "cuenta que designe la arrendadora. La renta se actualizará conforme a la variación del 3,5 % anual.",
        "Quinta. Fianza y garantías. En este acto la arrendataria entrega la cantidad de cuatro mil ochocientos "
        "euros en concepto de fianza legal, equivalente a dos mensualidades de renta, conforme al artículo 36 de "
        "la Ley de Arrendamientos Urbanos, sin perjuicio de la garantía adicional prevista en el § 4 del anexo.",
        "Sexta. Obras. La arrendataria no podrá realizar obras que modifiquen la configuración del local sin la "
        "autorización expresa de la arrendadora. Las mejoras quedarán en beneficio de la finca sin derecho a "
        "indemnización alguna, salvo pacto en contrario formalizado por escrito.",
        "Séptima. Resolución. El incumplimiento por cualquiera de las partes de las obligaciones resultantes del "
        "contrato dará derecho a la parte que hubiere cumplido las suyas a exigir el cumplimiento de la "
        "obligación o a promover la resolución del contrato, de acuerdo con el artículo 1.124 del Código Civil.",
        "Octava. Jurisdicción. Para la resolución de cualquier controversia que pudiera derivarse de la "
        "interpretación o ejecución del presente contrato, las partes se someten expresamente a los Juzgados y "
        "Tribunales de Valladolid, con renuncia a cualquier otro fuero que pudiera corresponderles.",
        "Se nos consulta acerca de la validez de la cláusula de vencimiento anticipado incluida en el préstamo "
        "hipotecario suscrito por el cliente en el año dos mil once, así como sobre las acciones que cabe "
        "ejercitar frente a la entidad financiera a la vista de la doctrina más reciente del Tribunal Supremo.",
        "La cláusula examinada faculta a la entidad para dar por vencida la totalidad del préstamo ante el impago "
        "de una sola cuota. Tal previsión ha sido considerada abusiva por la jurisprudencia, pues no modula la "
        "gravedad del incumplimiento en función de la duración y la cuantía del préstamo.",
        "Conforme al artículo 24 de la Ley 5/2019, reguladora de los contratos de crédito inmobiliario, el "
        "vencimiento anticipado solo procede cuando el prestatario se encuentre en mora en el pago de una parte "
        "del capital o de los intereses equivalente al 3 % de la cuantía del capital concedido.",
        "En consecuencia, entendemos que la cláusula es nula y debe tenerse por no puesta, sin que quepa su "
        "integración por el juez. La nulidad no afecta a la subsistencia del contrato, que puede mantenerse sin "
        "la cláusula abusiva conforme a la Directiva 93/13/CEE del Consejo.",
        "Por lo que respecta a las acciones, el cliente puede oponer el carácter abusivo de la cláusula en el "
        "procedimiento de ejecución hipotecaria, mediante el incidente de oposición previsto en el artículo 695 "
        "de la Ley de Enjuiciamiento Civil, o bien ejercitar una acción individual de nulidad.",
        "Recomendamos, por último, reunir la escritura de préstamo, los recibos de las cuotas abonadas y toda la "
        "correspondencia mantenida con la entidad, a fin de acreditar la fecha del primer impago y el importe "
        "exacto de la deuda reclamada. Es cuanto podemos informar, salvo mejor criterio fundado en Derecho.",
    };
    return pool;
}

// Four pages: a contract and an opinion in one column, the same kinds in two.
inline std::vector<LegalPage> spanishLegalPages()
{
    const auto& p = legalParagraphPool();
    auto pick = [&](std::initializer_list<int> ids) {
        std::vector<std::string> out;
        for (int i : ids) out.push_back(p[static_cast<std::size_t>(i)]);
        return out;
    };
    return {
        {"CONTRATO DE ARRENDAMIENTO DE LOCAL DE NEGOCIO", pick({0, 1, 2, 3, 4, 5, 6}), 1},
        {"DICTAMEN SOBRE VENCIMIENTO ANTICIPADO", pick({10, 11, 12, 13, 14, 15}), 1},
        {"DICTAMEN JURÍDICO", pick({12, 13, 14, 15, 10, 11, 7, 8}), 2},
        {"CONTRATO DE ARRENDAMIENTO", pick({1, 2, 3, 4, 5, 6, 7, 8, 9}), 2},
    };
}

// Draws the pages as an A4 born-digital PDF and returns, per page, the text
// as drawn in reading order (lines that did not fit the page are left out).
inline std::vector<std::string> writeBornDigitalPdf(const std::filesystem::path& pdf,
                                                    const std::vector<LegalPage>& pages)
{
    constexpr double pageW = 595.28, pageH = 841.89, margin = 62, gutter = 22;
    std::filesystem::create_directories(pdf.parent_path());
    cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), pageW, pageH);
    cairo_t* cr = cairo_create(surface);
    std::vector<std::string> drawn;
    for (const LegalPage& page : pages) {
        std::string text;
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        auto layoutFor = [&](const char* font, double width) {
            PangoLayout* layout = pango_cairo_create_layout(cr);
            pango_cairo_context_set_resolution(pango_layout_get_context(layout), 72);
            pango_layout_context_changed(layout);
            PangoFontDescription* desc = pango_font_description_from_string(font);
            pango_layout_set_font_description(layout, desc);
            pango_font_description_free(desc);
            pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
            return layout;
        };
        const double fullWidth = pageW - 2 * margin;
        PangoLayout* title = layoutFor("Liberation Serif Bold 14", fullWidth);
        pango_layout_set_alignment(title, PANGO_ALIGN_CENTER);
        pango_layout_set_text(title, page.title.c_str(), -1);
        cairo_move_to(cr, margin, margin);
        pango_cairo_show_layout(cr, title);
        int titleHeight = 0;
        pango_layout_get_size(title, nullptr, &titleHeight);
        g_object_unref(title);
        text = page.title;

        const int columns = std::max(page.columns, 1);
        const double columnWidth = (fullWidth - gutter * (columns - 1)) / columns;
        const double top = margin + titleHeight / static_cast<double>(PANGO_SCALE) + 18;
        const double bottom = pageH - margin;
        const char* font = columns == 1 ? "Liberation Serif 11" : "Liberation Serif 10";
        int column = 0;
        double y = top;
        for (const std::string& paragraph : page.paragraphs) {
            PangoLayout* layout = layoutFor(font, columnWidth);
            pango_layout_set_justify(layout, TRUE);
            pango_layout_set_line_spacing(layout, 1.2f);
            pango_layout_set_text(layout, paragraph.c_str(), -1);
            PangoLayoutIter* it = pango_layout_get_iter(layout);
            int firstLineY = -1;
            do {
                PangoRectangle logical;
                pango_layout_iter_get_line_extents(it, nullptr, &logical);
                if (firstLineY < 0) firstLineY = logical.y;
                const double height = logical.height / static_cast<double>(PANGO_SCALE);
                if (y + height > bottom) {
                    if (++column >= columns) break;
                    y = top;
                }
                const double baseline =
                    (pango_layout_iter_get_baseline(it) - logical.y) / static_cast<double>(PANGO_SCALE);
                PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
                cairo_move_to(cr, margin + column * (columnWidth + gutter) + logical.x / static_cast<double>(PANGO_SCALE),
                              y + baseline);
                pango_cairo_show_layout_line(cr, line);
                text += '\n';
                text.append(paragraph, static_cast<std::size_t>(line->start_index),
                            static_cast<std::size_t>(line->length));
                y += height;
            } while (pango_layout_iter_next_line(it));
            pango_layout_iter_free(it);
            g_object_unref(layout);
            if (column >= columns) break;
            y += 7;
        }
        drawn.push_back(text);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot write " + pdf.string());
    return drawn;
}

inline void runTool(const std::string& command)
{
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

inline std::string quoted(const std::filesystem::path& p)
{
    std::string out = "'";
    for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Scans every page of `bornDigital` at 200 dpi into PNG files in `work`
// (page-1.png, ...), the n-th page turned by looks[n % size], and packs them
// into the image-only PDF `scanned`. Returns the PNG files in page order.
inline std::vector<std::filesystem::path> scanPdf(const std::filesystem::path& bornDigital,
                                                  const std::filesystem::path& scanned,
                                                  const std::filesystem::path& work,
                                                  const std::vector<ScanLook>& looks = {ScanLook{}})
{
    namespace fs = std::filesystem;
    fs::create_directories(work);
    fs::create_directories(scanned.parent_path());
    runTool("pdftoppm -r 200 -gray -png " + quoted(bornDigital) + " " + quoted(work / "clean"));
    std::vector<fs::path> clean;
    for (const auto& entry : fs::directory_iterator(work)) {
        if (entry.path().filename().string().rfind("clean-", 0) == 0) clean.push_back(entry.path());
    }
    // pdftoppm pads page numbers to the count's width, so names sort in order.
    std::sort(clean.begin(), clean.end());
    std::vector<fs::path> pngs;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        const ScanLook& look = looks[i % looks.size()];
        const fs::path out = work / ("page-" + std::to_string(i + 1) + ".png");
        runTool("/usr/bin/convert " + quoted(clean[i]) + " -seed " + std::to_string(i + 1) + " -background white -virtual-pixel white -distort SRT " +
                std::to_string(look.degrees) + " -attenuate " + std::to_string(look.grain) +
                " +noise Gaussian -blur 0x" + std::to_string(look.blurSigma) +
                " -colorspace Gray -depth 8 -units PixelsPerInch -density 200 " + quoted(out));
        fs::remove(clean[i]);
        pngs.push_back(out);
    }
    std::string command = "img2pdf -o " + quoted(scanned);
    for (const fs::path& png : pngs) {
        command += ' ';
        command += quoted(png);
    }
    runTool(command);
    return pngs;
}

} // namespace quillstone::testsupport
