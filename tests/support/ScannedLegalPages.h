/*
 * Holds fixed page texts and turns them into a searchable PDF, its scanned twin and the reference
 * text to compare OCR output with. The page builders return LegalPage values,
 * writeBornDigitalPdf() lays them out line by line and records what it really drew, and scanPdf()
 * then runs command-line tools over that file. The PDF must be written before it is scanned, since
 * scanPdf() reads it from disk. Drawn texts, looks and image files are matched by page position
 * alone, so their order must stay the same. Failures to write the PDF or run a tool surface as
 * std::runtime_error.
 */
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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillstone::testsupport {

// A paragraph that starts with kHeading is a heading, set in bold and centred
// in its column (the mark itself is not printed).
inline constexpr const char* kHeading = "## ";

struct LegalPage {
    std::string title;
    std::vector<std::string> paragraphs;
    // Values below 1 are drawn as one column. A single column is set in 11 point, several columns
    // in 10 point.
    int columns = 1;
    // A table of three columns (rows of cells), set after paragraph
    // `tableAfter` (counted from 1; 0: no table).
    std::vector<std::vector<std::string>> table;
    // Headings count as paragraphs here. The table is left out if the text runs out of room before
    // this paragraph is finished, or if there are fewer paragraphs.
    std::size_t tableAfter = 0;
    // A centred line at the foot of the page ("Página 1 de 3").
    std::string footer;
};

// How a page was scanned: turn in degrees, grain and blur in ImageMagick's
// terms, resolution, and JPEG quality (0: lossless PNG).
struct ScanLook {
    double degrees = 0.35;
    // Goes to -attenuate, which scales the Gaussian noise added after it; larger is grainier.
    double grain = 0.4;
    double blurSigma = 0.6;
    int dpi = 200;
    int jpegQuality = 0;
};

inline const std::vector<std::string>& legalParagraphPool()
{
    // Built once and then shared by reference. Other functions pick entries by index, so the order
    // matters: 0 to 9 are the contract, 10 to 15 the opinion. Inserting an entry in the middle
    // would silently change the pages and their reference texts.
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
    // Copies the chosen paragraphs in the order given. Indexes are not checked, so they must lie
    // between 0 and 15.
    auto pick = [&](std::initializer_list<int> ids) {
        std::vector<std::string> out;
        for (int i : ids) out.push_back(p[static_cast<std::size_t>(i)]);
        return out;
    };
    // Fields are given by position, so a new field in LegalPage has to go at its end or these rows
    // must change. The third page follows its opinion paragraphs with contract clauses 7 and 8, so
    // its text does not read as one document.
    return {
        {"CONTRATO DE ARRENDAMIENTO DE LOCAL DE NEGOCIO", pick({0, 1, 2, 3, 4, 5, 6}), 1, {}, 0, {}},
        {"DICTAMEN SOBRE VENCIMIENTO ANTICIPADO", pick({10, 11, 12, 13, 14, 15}), 1, {}, 0, {}},
        {"DICTAMEN JURÍDICO", pick({12, 13, 14, 15, 10, 11, 7, 8}), 2, {}, 0, {}},
        {"CONTRATO DE ARRENDAMIENTO", pick({1, 2, 3, 4, 5, 6, 7, 8, 9}), 2, {}, 0, {}},
    };
}

// A judgment with centred headings, short paragraph ends and a page footer;
// an opinion with a table of three columns in its single column; a deed in
// two columns with a heading in a column. Scanned as courtLayoutLooks() says.
inline std::vector<LegalPage> courtLayoutPages()
{
    // A std::string, because two string literals cannot be joined with +.
    const std::string H = kHeading;

    LegalPage judgment;
    judgment.title = "SENTENCIA NÚM. 214/2024";
    judgment.paragraphs = {
        "En Salamanca, a doce de junio de dos mil veinticuatro. Vistos por la Sección Primera de la Audiencia "
        "Provincial los autos de juicio ordinario seguidos a instancia de doña Pilar Cañizares Muñoz.",
        H + "ANTECEDENTES DE HECHO",
        "Primero. La parte actora interpuso demanda en reclamación de la cantidad adeudada por la compraventa "
        "de la finca registral número 4.518, con los intereses legales desde la fecha de la reclamación.",
        "Segundo. Admitida a trámite la demanda, se emplazó a la demandada, que se opuso en tiempo y forma.",
        H + "FUNDAMENTOS DE DERECHO",
        "Primero. Del examen de la prueba practicada resulta acreditado que el precio pactado no fue "
        "satisfecho en su totalidad, sin que la demandada haya probado el pago de la última mensualidad.",
        "Segundo. Procede, en consecuencia, estimar la demanda y condenar al pago de la suma reclamada.",
        H + "FALLO",
        "Estimamos íntegramente el recurso y condenamos a la demandada al pago de las costas causadas.",
    };
    judgment.footer = "Página 1 de 3";

    LegalPage opinion;
    opinion.title = "INFORME SOBRE LA RENTA PACTADA";
    opinion.paragraphs = {
        "Se nos solicita informe acerca de las cantidades debidas por la arrendataria a la fecha de este "
        "escrito, conforme a lo estipulado en el contrato de arrendamiento y en sus sucesivas adendas.",
        "Las cantidades pendientes se resumen en la tabla siguiente, con el importe y el vencimiento de cada "
        "una de ellas según los justificantes aportados por la propiedad.",
        "A la vista de lo anterior, la deuda vencida y exigible asciende a la suma de los conceptos indicados, "
        "sin perjuicio de los intereses de demora que se devenguen hasta el completo pago.",
    };
    // The first row holds the column titles but is drawn like the others. Each cell has to fit on
    // one line within 30 % of the column width to keep the rows even.
    opinion.table = {{"Concepto", "Importe", "Vencimiento"},
                     {"Renta de enero", "2.400,00 euros", "5 de enero"},
                     {"Renta de febrero", "2.400,00 euros", "5 de febrero"},
                     {"Suministros", "318,45 euros", "20 de febrero"}};
    // Places the table right after the paragraph that announces it and before the one that draws
    // the conclusion.
    opinion.tableAfter = 2;
    opinion.footer = "Página 2 de 3";

    LegalPage deed;
    deed.title = "ESCRITURA DE COMPRAVENTA";
    deed.columns = 2;
    const auto& p = legalParagraphPool();
    // The heading is the third entry, so it lands inside a column with body text before and after
    // it, not under the page title.
    deed.paragraphs = {p[0], p[1], H + "ESTIPULACIONES", p[2], p[3], p[4], p[5], p[6]};
    deed.footer = "Página 3 de 3";
    return {judgment, opinion, deed};
}

// In degrees. courtLayoutLooks() takes the judgment's turn from here, so code that needs the true
// angle can use the same value.
inline constexpr double kCourtJudgmentSkew = 1.5;

// The judgment turned by 1.5 degrees at 300 dpi in JPEG, the opinion at
// 200 dpi in JPEG, the deed at 300 dpi lossless.
inline std::vector<ScanLook> courtLayoutLooks()
{
    // In the same order as courtLayoutPages(), because scanPdf() pairs looks with pages by index.
    // The deed turns the opposite way from the other two, and its quality of 0 selects PNG.
    return {{kCourtJudgmentSkew, 0.4, 0.6, 300, 75}, {0.4, 0.4, 0.6, 200, 90}, {-0.6, 0.3, 0.5, 300, 0}};
}

// Draws the pages as an A4 born-digital PDF and returns, per page, the text
// as drawn in reading order (lines that did not fit the page are left out).
inline std::vector<std::string> writeBornDigitalPdf(const std::filesystem::path& pdf,
                                                    const std::vector<LegalPage>& pages)
{
    // All in points, 1/72 inch. The text area is 595.28 - 2 * 62 = 471.28 wide, and body lines
    // must end above 841.89 - 62 = 779.89.
    constexpr double pageW = 595.28, pageH = 841.89, margin = 62, gutter = 22;
    std::filesystem::create_directories(pdf.parent_path());
    cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), pageW, pageH);
    cairo_t* cr = cairo_create(surface);
    std::vector<std::string> drawn;
    for (const LegalPage& page : pages) {
        std::string text;
        // Gives the page a white ground of its own, then leaves black as the colour for all text
        // that follows.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        // Makes a layout that wraps at word boundaries within `width` points. The caller owns the
        // result and must release it with g_object_unref().
        auto layoutFor = [&](const char* font, double width) {
            PangoLayout* layout = pango_cairo_create_layout(cr);
            // At 72 dpi one font point equals one cairo unit, so "11" is really 11 points high on
            // the page; at pango's usual 96 dpi it would come out a third larger. The layout must
            // be told that its context changed, or it may go on using measurements made before.
            pango_cairo_context_set_resolution(pango_layout_get_context(layout), 72);
            pango_layout_context_changed(layout);
            PangoFontDescription* desc = pango_font_description_from_string(font);
            pango_layout_set_font_description(layout, desc);
            pango_font_description_free(desc);
            // Pango measures in 1/1024 of a unit, hence the factor here and the divisions by
            // PANGO_SCALE further down.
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
        // Measured after wrapping, so a title of two lines pushes the columns down instead of
        // running into them.
        pango_layout_get_size(title, nullptr, &titleHeight);
        g_object_unref(title);
        text = page.title;

        const int columns = std::max(page.columns, 1);
        // With two columns this is (471.28 - 22) / 2 = 224.64 points; with one column the gutter
        // term vanishes and the full width remains.
        const double columnWidth = (fullWidth - gutter * (columns - 1)) / columns;
        // Shared by all columns: the title spans the page, so later columns also start below it.
        const double top = margin + titleHeight / static_cast<double>(PANGO_SCALE) + 18;
        const double bottom = pageH - margin;
        const char* font = columns == 1 ? "Liberation Serif 11" : "Liberation Serif 10";
        // The column and y carry on from paragraph to paragraph. Together they are the pen
        // position, and a column number equal to `columns` means that the page is full.
        int column = 0;
        double y = top;
        std::size_t paragraphNumber = 0;
        for (const std::string& given : page.paragraphs) {
            // rfind() with position 0 can match only at the very start, so a mark in the middle of
            // a paragraph is ordinary text.
            const bool heading = given.rfind(kHeading, 0) == 0;
            const std::string paragraph = heading ? given.substr(std::string(kHeading).size()) : given;
            PangoLayout* layout =
                layoutFor(heading ? (columns == 1 ? "Liberation Serif Bold 11" : "Liberation Serif Bold 10") : font,
                          columnWidth);
            if (heading) {
                pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
            } else {
                pango_layout_set_justify(layout, TRUE);
            }
            pango_layout_set_line_spacing(layout, 1.2f);
            pango_layout_set_text(layout, paragraph.c_str(), -1);
            // Lines are placed one at a time rather than as a whole layout, so that a paragraph
            // can break across columns and the recorded text holds exactly the lines that were
            // drawn.
            PangoLayoutIter* it = pango_layout_get_iter(layout);
            int firstLineY = -1;
            do {
                PangoRectangle logical;
                pango_layout_iter_get_line_extents(it, nullptr, &logical);
                if (firstLineY < 0) firstLineY = logical.y;
                const double height = logical.height / static_cast<double>(PANGO_SCALE);
                // A line that would cross the bottom margin moves to the top of the next column
                // and is drawn there in the same pass. After the last column the loop stops before
                // the line is drawn or recorded, which keeps the returned text equal to the page.
                if (y + height > bottom) {
                    if (++column >= columns) break;
                    y = top;
                }
                // The iterator gives the baseline from the top of the whole layout. Taking off the
                // line's own top leaves the offset within the line, which still holds after a jump
                // to another column.
                const double baseline =
                    (pango_layout_iter_get_baseline(it) - logical.y) / static_cast<double>(PANGO_SCALE);
                PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
                // logical.x carries the shift of a centred line, so headings would be set flush
                // left without it. Drawing a single line starts at its baseline, unlike
                // pango_cairo_show_layout(), which starts at the top left corner.
                cairo_move_to(cr, margin + column * (columnWidth + gutter) + logical.x / static_cast<double>(PANGO_SCALE),
                              y + baseline);
                pango_cairo_show_layout_line(cr, line);
                text += '\n';
                // start_index and length count bytes of the text given to the layout. That text is
                // `paragraph`, without the heading mark, so the slice must come from there and not
                // from `given`; accented letters stay whole.
                text.append(paragraph, static_cast<std::size_t>(line->start_index),
                            static_cast<std::size_t>(line->length));
                y += height;
            } while (pango_layout_iter_next_line(it));
            pango_layout_iter_free(it);
            g_object_unref(layout);
            // Ends the body once the page is full, skipping later paragraphs and the table; the
            // footer is still drawn.
            if (column >= columns) break;
            y += 7;
            // The table: three columns at fixed places across the column,
            // each cell one line, read row by row.
            if (++paragraphNumber == page.tableAfter && !page.table.empty()) {
                // Left edges measured from the column's own left side. At a width of 471.28 they
                // are 0, 197.9 and 348.7, and the cells wrap at 141.4, so a cell ends before the
                // next one starts. The table must fit in the rest of the column, since its rows do
                // not move on to the next one.
                const double cellX[] = {0, 0.42 * columnWidth, 0.74 * columnWidth};
                for (const std::vector<std::string>& row : page.table) {
                    double rowHeight = 0;
                    std::string rowText;
                    // Short rows are fine; cells after the third have no place and are neither
                    // drawn nor recorded.
                    for (std::size_t c = 0; c < row.size() && c < 3; ++c) {
                        PangoLayout* cell = layoutFor(font, columnWidth * 0.3);
                        pango_layout_set_text(cell, row[c].c_str(), -1);
                        cairo_move_to(cr, margin + column * (columnWidth + gutter) + cellX[c], y);
                        pango_cairo_show_layout(cr, cell);
                        int h = 0;
                        pango_layout_get_size(cell, nullptr, &h);
                        // The tallest cell sets the height of the row, so a wrapped cell does not
                        // run into the row below.
                        rowHeight = std::max(rowHeight, h / static_cast<double>(PANGO_SCALE));
                        g_object_unref(cell);
                        rowText += (c ? " " : "") + row[c];
                    }
                    // Cells are joined by single spaces into one line, for example "Suministros
                    // 318,45 euros 20 de febrero". OCR output that reads the table column by
                    // column will therefore differ from the reference.
                    text += '\n' + rowText;
                    y += rowHeight * 1.35;
                }
                y += 7;
            }
        }
        if (!page.footer.empty()) {
            PangoLayout* foot = layoutFor("Liberation Serif 9", fullWidth);
            pango_layout_set_alignment(foot, PANGO_ALIGN_CENTER);
            pango_layout_set_text(foot, page.footer.c_str(), -1);
            // At 841.89 - 62 + 20 = 799.89 the footer lies within the bottom margin, below the
            // limit for body lines, so a full page cannot overlap it.
            cairo_move_to(cr, margin, pageH - margin + 20);
            pango_cairo_show_layout(cr, foot);
            g_object_unref(foot);
            text += '\n' + page.footer;
        }
        drawn.push_back(text);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes out the rest of the file, so the status is read after it to catch late
    // write errors, and before the surface is destroyed. The drawing context goes first because it
    // holds a reference to the surface.
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot write " + pdf.string());
    return drawn;
}

inline void runTool(const std::string& command)
{
    // The command passes through the shell, so pipes and redirections work, but paths need
    // quoted(). For a pipeline the status is that of its last command.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

inline std::string quoted(const std::filesystem::path& p)
{
    std::string out = "'";
    // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
    // quote is added and the string is opened again: it's becomes 'it'\''s'. Spaces and dollar
    // signs need no treatment within the quotes.
    for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Scans every page of `bornDigital` into image files in `work` (page-1.png or
// page-1.jpg, ...), the n-th page as looks[n % size] says (turn, grain,
// blur, resolution, JPEG), and packs them into the image-only PDF `scanned`.
// Returns the image files in page order.
inline std::vector<std::filesystem::path> scanPdf(const std::filesystem::path& bornDigital,
                                                  const std::filesystem::path& scanned,
                                                  const std::filesystem::path& work,
                                                  const std::vector<ScanLook>& looks = {ScanLook{}})
{
    namespace fs = std::filesystem;
    fs::create_directories(work);
    fs::create_directories(scanned.parent_path());
    // Each page at its own look's resolution.
    int pageCount = 0;
    // std::system() gives back only a status, so the page count travels through a small file: from
    // the line "Pages: 3" awk keeps the 3. The file stays in `work`.
    runTool("pdfinfo " + quoted(bornDigital) + " | awk '/^Pages:/ {print $2}' > " + quoted(work / "pages.txt"));
    {
        std::FILE* f = std::fopen((work / "pages.txt").c_str(), "r");
        // An absent or empty file counts as zero pages, so the loop below does not run.
        if (f == nullptr || std::fscanf(f, "%d", &pageCount) != 1) pageCount = 0;
        if (f != nullptr) std::fclose(f);
    }
    std::vector<fs::path> pngs;
    for (int i = 0; i < pageCount; ++i) {
        // Looks repeat when there are more pages than looks, so the single default look serves the
        // whole document. `looks` must not be empty, because the remainder by zero is undefined.
        const ScanLook& look = looks[static_cast<std::size_t>(i) % looks.size()];
        const std::string n = std::to_string(i + 1);
        const fs::path clean = work / ("clean-" + n + ".png");
        // The tool counts pages from 1, hence n = i + 1. -singlefile keeps it from adding a page
        // number to the name; it appends only ".png", which yields exactly the `clean` path used
        // next.
        runTool("pdftoppm -r " + std::to_string(look.dpi) + " -gray -png -singlefile -f " + n + " -l " + n + " " +
                quoted(bornDigital) + " " + quoted(work / ("clean-" + n)));
        const fs::path out =
            work / ("page-" + n + (look.jpegQuality > 0 ? ".jpg" : ".png"));
        // The page number as seed makes the grain repeatable from run to run yet different between
        // pages. The turn comes first, so the noise is not smoothed by resampling, and the blur
        // last, so it softens the grain too. White virtual pixels fill the corners laid bare by
        // the turn. The density tells img2pdf the physical size: 2480 pixels at 300 dpi make about
        // 595 points, the width of A4.
        runTool("/usr/bin/convert " + quoted(clean) + " -seed " + n +
                " -background white -virtual-pixel white -distort SRT " + std::to_string(look.degrees) +
                " -attenuate " + std::to_string(look.grain) + " +noise Gaussian -blur 0x" +
                std::to_string(look.blurSigma) + " -colorspace Gray -depth 8 -units PixelsPerInch -density " +
                std::to_string(look.dpi) +
                (look.jpegQuality > 0 ? " -quality " + std::to_string(look.jpegQuality) : std::string()) + " " +
                quoted(out));
        fs::remove(clean);
        pngs.push_back(out);
    }
    // Files are named in page order, which becomes the order in the PDF. img2pdf embeds JPEG data
    // as it is, so the only JPEG loss is that of the step above.
    std::string command = "img2pdf -o " + quoted(scanned);
    for (const fs::path& png : pngs) {
        command += ' ';
        command += quoted(png);
    }
    runTool(command);
    // The image files stay on disk for the caller; only the clean renderings have been removed.
    return pngs;
}

} // namespace quillstone::testsupport
