/*
 * Writes a folder of PDFs that differ in producer, layout, fonts and length, with text from
 * LegalProse. Worker threads take file numbers from a shared counter; the number decides whether a
 * file is printed from HTML, set by groff or drawn with cairo, and whether qpdf rewrites it
 * afterwards. Each file has its own generator seeded from the corpus seed and its number, so its
 * text does not depend on which thread makes it or when. The first failure is kept and thrown once
 * the threads have ended.
 */
#include "support/VariedPdfCorpus.h"

#include "support/BenchCorpus.h"
#include "support/PdfFixtures.h"
#include "support/PrintedDocuments.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace quillstone::bench {
namespace {

namespace fs = std::filesystem;

// Runs a tool with stdin from `input` (or /dev/null) and stdout into `output`
// (or /dev/null); throws unless it exits with 0.
void runTool(std::vector<std::string> args, const fs::path& input, const fs::path& output)
{
    // The pointers lead into the strings of args, which is held by value and left unchanged until
    // the child has started the tool. The list is built before the fork because another thread may
    // hold the allocator's lock at that moment, and the child would then wait for it forever.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        const int in = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
        const int out = output.empty() ? ::open("/dev/null", O_WRONLY)
                                       : ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open("/dev/null", O_WRONLY);
        // _exit leaves out the exit handlers and buffered output copied from the parent. Code 127
        // below is reached when execvp itself fails, for instance because the tool is not
        // installed; the parent reports both codes as a failed tool.
        if (in < 0 || out < 0 || err < 0)
            _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait. Going on without the result would leave status at 0, which
    // reads as a successful exit.
    while (waitpid(child, &status, 0) < 0) {
    }
    // A tool ended by a signal counts as failed too. Its error output went to /dev/null, so the
    // exception can name just the tool.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args.front() + " failed");
}

const std::vector<std::string>& ordinals()
{
    static const std::vector<std::string> words = {
        "PRIMERA", "SEGUNDA", "TERCERA", "CUARTA",   "QUINTA",  "SEXTA",   "SÉPTIMA", "OCTAVA",
        "NOVENA",  "DÉCIMA",  "UNDÉCIMA", "DUODÉCIMA", "DECIMOTERCERA", "DECIMOCUARTA", "DECIMOQUINTA"};
    return words;
}

std::string upper(std::string text)
{
    // Changes ASCII letters and leaves the bytes of accented UTF-8 letters as they are: cláusula
    // becomes CLáUSULA.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// A contract, an opinion with tables, or an agreement in two columns; a
// running header and footer drawn on every printed page.
std::string chromiumHtml(int kind, int number, LegalProse& prose)
{
    static const std::vector<std::string> fonts = {"Liberation Serif", "Liberation Sans", "DejaVu Serif",
                                                   "DejaVu Sans"};
    // The look follows from the number, not from a draw: four fonts in turn, and by the remainder
    // of 3 either A5 at 9 pt or A4 at 10 or 11 pt. The combinations repeat every 12 numbers.
    const std::string font = fonts[static_cast<std::size_t>(number) % fonts.size()];
    std::string html = R"(<!doctype html><html lang="es"><head><meta charset="utf-8"><style>
@page { size: )" + std::string(number % 3 == 0 ? "A5" : "A4") +
                       R"(; margin: 24mm 20mm 22mm 20mm; }
body { font-family: ")" + font + R"(", serif; font-size: )" + std::to_string(9 + number % 3) +
                       R"(pt; line-height: 1.35; margin: 0; }
p { text-align: justify; margin: 0 0 5pt 0; }
h1 { font-size: 13pt; text-align: center; } h2 { font-size: 11pt; margin: 10pt 0 4pt 0; }
h3 { font-size: 10pt; margin: 8pt 0 3pt 0; }
.head { position: fixed; top: -14mm; left: 0; right: 0; font-size: 8pt; border-bottom: 0.4pt solid #666; }
.foot { position: fixed; bottom: -12mm; left: 0; right: 0; font-size: 8pt; text-align: center; }
table { border-collapse: collapse; width: 100%; margin: 4pt 0 8pt 0; }
th, td { border: 0.5pt solid #444; padding: 2pt 4pt; font-size: 8.5pt; text-align: left; }
.cols { column-count: 2; column-gap: 8mm; }
</style></head><body>
)";
    const std::string reference = "EXP-" + std::to_string(4100 + number);
    // The negative offsets in the style put these two boxes into the page margins, clear of the
    // text. Text goes into the HTML unescaped here and below, which works because the vocabulary
    // and sentence frames hold no markup characters.
    html += "<div class=\"head\">" + reference + " · Despacho Arlanza Abogados</div>";
    html += "<div class=\"foot\">Documento confidencial · " + reference + "</div>\n";
    const int clauses = prose.between(8, 60);
    if (kind == 0) {
        html += "<h1>CONTRATO DE " + upper(prose.word()) + " Y " + upper(prose.word()) + "</h1>\n";
        html += "<p>En Madrid, a " + std::to_string(prose.between(1, 28)) + " de marzo de 2025.</p><h2>REUNIDOS</h2>";
        html += "<p>" + prose.paragraph(2, 4) + "</p><p>" + prose.paragraph(2, 4) + "</p><h2>CLÁUSULAS</h2>\n";
        for (int c = 0; c < clauses; ++c) {
            // The limit must match the 15 entries of ordinals(): c = 14 gives DECIMOQUINTA, c = 15
            // continues with 16.
            html += "<h3>" + (c < 15 ? ordinals()[static_cast<std::size_t>(c)] : std::to_string(c + 1)) + ".- " +
                    upper(prose.word()) + ".</h3>";
            for (int p = prose.between(1, 3); p > 0; --p)
                html += "<p>" + prose.paragraph(2, 6) + "</p>";
            html += "\n";
        }
    } else if (kind == 1) {
        html += "<h1>DICTAMEN JURÍDICO</h1><p>Ref.: DJ-2025/" + std::to_string(number) + "</p>\n";
        for (int c = 0; c < clauses; ++c) {
            html += "<h2>" + std::to_string(c + 1) + ". " + upper(prose.word()) + "</h2><p>" + prose.paragraph(3, 7) +
                    "</p>";
            // Tables follow the clauses with c = 2, 6, 10 and so on; at the minimum of 8 clauses
            // there are two.
            if (c % 4 == 2) {
                html += "<table><tr><th>Concepto</th><th>Importe</th><th>Tratamiento</th></tr>";
                for (int r = prose.between(3, 8); r > 0; --r)
                    html += "<tr><td>" + prose.word() + " " + prose.word() + "</td><td>" +
                            std::to_string(prose.between(100, 99000)) + ",00 €</td><td>" + prose.sentence() +
                            "</td></tr>";
                html += "</table>";
            }
            html += "\n";
        }
    } else {
        html += "<h1>ACUERDO MARCO DE COLABORACIÓN</h1><div class=\"cols\">\n";
        for (int c = 0; c < clauses; ++c)
            html += "<h3>Artículo " + std::to_string(c + 1) + ". " + prose.word() + "</h3><p>" +
                    prose.paragraph(2, 5) + "</p>\n";
        html += "</div>";
    }
    html += "<p>Y en prueba de conformidad firman el presente documento en el lugar y la fecha indicados.</p>";
    return html + "</body></html>";
}

// A judgment or the minutes of a meeting in groff's ms macros, UTF-8 source.
std::string groffSource(int number, LegalProse& prose)
{
    const bool twoColumns = number % 3 == 1;
    // groff recognises a request by the dot at the start of a line, so each piece must end with a
    // line break and prose must not begin with a dot. Even numbers are set at 10 on 12 points, odd
    // ones at 11 on 13.
    std::string s = ".ds LH Juzgado de Primera Instancia n.º " + std::to_string(1 + number % 9) +
                    "\n.ds CH\n.ds RH Procedimiento " + std::to_string(300 + number) +
                    "/2024\n.ds CF Página %\n.nr PS " + std::to_string(10 + number % 2) + "\n.nr VS " +
                    std::to_string(12 + number % 2) + "\n";
    if (number % 2 == 0) {
        s += ".TL\nSENTENCIA N.º " + std::to_string(number) + "/2025\n.AU\nJuzgado de Primera Instancia\n";
        if (twoColumns)
            s += ".2C\n";
        const char* const sections[] = {"ANTECEDENTES DE HECHO", "HECHOS PROBADOS", "FUNDAMENTOS DE DERECHO", "FALLO"};
        for (const char* section : sections) {
            s += ".SH\n" + std::string(section) + "\n";
            // Counts down, and paragraphs where p is a multiple of 3 go without the capitalised
            // lead word. The doubled backslash reaches groff as a single one and makes a long
            // dash.
            for (int p = prose.between(3, 14); p > 0; --p)
                s += ".PP\n" + std::string(p % 3 == 0 ? "" : upper(prose.word()) + ".\\(em ") + prose.paragraph(2, 6) +
                     "\n";
        }
    } else {
        s += ".TL\nACTA DE LA JUNTA GENERAL DE " + upper(prose.word()) + " S.L.\n";
        if (twoColumns)
            s += ".2C\n";
        // The number of items is drawn once, in the loop's first part; a draw in the condition
        // would change the limit on each turn.
        for (int item = 1, items = prose.between(4, 16); item <= items; ++item) {
            s += ".NH\n" + prose.word() + " y " + prose.word() + "\n";
            for (int p = prose.between(1, 4); p > 0; --p)
                s += ".PP\n" + prose.paragraph(2, 7) + "\n";
            if (item % 3 == 0)
                s += ".IP \\(bu 3\n" + prose.sentence() + "\n.IP \\(bu 3\n" + prose.sentence() + "\n.LP\n";
        }
    }
    return s;
}

// A contract drawn line by line with cairo: one font, left-aligned lines.
void writeCairoContract(const fs::path& file, int number, LegalProse& prose)
{
    std::vector<test::FixturePage> pages;
    for (int p = prose.between(3, 14); p > 0; --p) {
        test::FixturePage page;
        page.lines.push_back({72, 40, "EXP-" + std::to_string(1000 + number) + " · Contrato de arrendamiento", 9});
        double y = 80;
        // A clause starts only above 720 and its words stop at 740, dropping those left over, so
        // the last line sits no lower than 752. The clause number is the height itself, which
        // makes the first one on each page 80.
        while (y < 720) {
            page.lines.push_back({72, y, "CLÁUSULA " + std::to_string(static_cast<int>(y)) + ". " + upper(prose.word()), 10});
            y += 15;
            std::string line;
            for (int words = prose.between(30, 90); words > 0 && y < 740; --words) {
                const std::string w = prose.word();
                // Measured before the word is added: a line that would pass 460 is written out and
                // the word opens the next one.
                if (test::textWidth(line + " " + w, 10) > 460) {
                    page.lines.push_back({72, y, line, 10});
                    y += 13;
                    line.clear();
                }
                if (!line.empty())
                    line += ' ';
                line += w;
            }
            // Writes the unfinished last line, which the wrapping above has not put on the page.
            page.lines.push_back({72, y, line, 10});
            y += 21;
        }
        pages.push_back(std::move(page));
    }
    test::writePdf(file, pages);
}

} // namespace

std::vector<fs::path> writeVariedPdfCorpus(const fs::path& folder, int documents, unsigned seed)
{
    fs::create_directories(folder);
    // Sized in advance so that each thread writes its own element without a lock, and the result
    // is in number order whichever file is finished first.
    std::vector<fs::path> files(static_cast<std::size_t>(documents));
    std::atomic<int> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    // Chromium and groff take their time: several files at once.
    const auto work = [&] {
        for (int i; (i = next++) < documents;) {
            try {
                LegalProse prose(seed * 7919u + static_cast<unsigned>(i));
                const fs::path pdf = folder / ("expediente_" + std::to_string(1000 + i) + ".pdf");
                // Of ten files, five come from HTML (two contracts, two opinions, one in columns),
                // three from groff and two from cairo.
                const int kind = i % 10;
                if (kind < 5) {
                    test::printHtmlToPdf(chromiumHtml(kind % 3, i, prose), pdf);
                } else if (kind < 8) {
                    const fs::path source = folder / (std::to_string(i) + ".ms.source");
                    // The temporary stream closes at the end of this statement, so the source is
                    // completely written before groff opens it. The option -k converts the UTF-8
                    // accents for groff.
                    std::ofstream(source) << groffSource(i, prose);
                    runTool({"groff", "-Tpdf", "-ms", "-k", source.string()}, {}, pdf);
                    fs::remove(source);
                } else {
                    writeCairoContract(pdf, i, prose);
                }
                // Every fourth file as a tool rewrote it.
                if (i % 4 == 3) {
                    // qpdf writes to a second file, which then replaces the first. Files 3, 11, 19
                    // are linearized, files 7, 15, 23 get object streams. qpdf exits with 3 on
                    // mere warnings, and runTool treats that as a failure as well.
                    const fs::path rewritten = pdf.string() + ".qpdf";
                    runTool({"qpdf", i % 8 == 3 ? "--linearize" : "--object-streams=generate", pdf.string(),
                             rewritten.string()},
                            {}, {});
                    fs::rename(rewritten, pdf);
                }
                files[static_cast<std::size_t>(i)] = pdf;
            } catch (...) {
                // An exception leaving a thread would end the program, so it is stored here. The
                // thread then goes on with the next number.
                std::lock_guard<std::mutex> guard(failureLock);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    // A quarter of the hardware threads, from 1 to 8: 12 give 3, 64 give 8, and an unknown count,
    // reported as 0, gives 1.
    for (unsigned t = 0; t < std::clamp(std::thread::hardware_concurrency() / 4, 1u, 8u); ++t)
        pool.emplace_back(work);
    for (std::thread& thread : pool)
        thread.join();
    // Read without the lock, which is possible because the threads have been joined. One failed
    // file means that no list is returned.
    if (failure)
        std::rethrow_exception(failure);
    return files;
}

} // namespace quillstone::bench
