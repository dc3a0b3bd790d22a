/*
 * Tests how one page's text is cut into nodes, and how each node gets its title, chapter,
 * neighbouring text and boxes. Most checks go through buildTOCNodes, while the heading rules,
 * running lines, page edges and token estimate are also called directly. A page is read on its own
 * unless a DocumentContext is passed; that object carries the chapter and clause in force from one
 * page to the next, so there the order of pages matters. Boxes come from the page's text layer or
 * from OCR lines, with a fixed fallback when neither yields one.
 */
#include "index/ClauseNodeBuilder.h"

#include "platform/PdfDocument.h"
#include "support/PdfFixtures.h"

#include <gtest/gtest.h>

using namespace quillstone;
using namespace quillstone::test;
namespace Builder = quillstone::ClauseNodeBuilder;

namespace {

// A blank US Letter page (no text layer): every node gets fallback boxes
// unless OCR boxes are given.
class ClauseNodeBuilderTest : public testing::Test {
protected:
    // The file has to be written before it is opened, and the page is taken from the open
    // document, so these steps cannot change places. googletest runs this before each TEST_F on a
    // new fixture object, so no test sees another's document.
    void SetUp() override
    {
        FixturePage blank;
        writePdf(dir_ / "blank.pdf", {blank});
        doc_ = PdfDocument::open(dir_ / "blank.pdf");
        page_ = doc_->page(0);
    }

    // Fills in the arguments that most fixture tests do not vary: no OCR boxes, a 612 by 792 size,
    // fixed names. It passes no DocumentContext, so nothing is carried over from an earlier page,
    // and text before the first heading gets the fallback title unless an outline clause is given.
    // The page number is only a label here: the blank document has a single page, yet tests ask
    // for page 3 or 7 to see the number turn up in ids and titles.
    std::vector<TOCNode> build(const std::string& text, std::int64_t pageNumber = 1,
                               std::optional<std::string> chapter = std::nullopt,
                               std::optional<std::string> clause = std::nullopt)
    {
        return Builder::buildTOCNodes(text, *page_, {}, 612, 792, chapter, page_->mediaBox(), clause, "Contrato.pdf",
                                      "doc_0011223344556677_Contrato.pdf", pageNumber);
    }

    // Members are destroyed in reverse order: first the page, then the document it was taken from,
    // then the scratch directory with the file. Moving page_ above doc_ would let the document go
    // first.
    ScratchDir dir_;
    std::unique_ptr<PdfDocument> doc_;
    std::unique_ptr<PdfPage> page_;
};

// Joins count copies with single spaces and puts none at either end: 3 gives "palabra palabra
// palabra" and 0 gives an empty string.
std::string words(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += std::string(i ? " " : "") + "palabra";
    return out;
}

} // namespace

TEST_F(ClauseNodeBuilderTest, ClausesBecomeNodesWithTheirNeighboursAsContext)
{
    // The input mixes the awkward cases on purpose. The first heading has spaces on both sides,
    // which must not reach the title, and a blank line splits the first clause's body, which must
    // neither end the clause nor leave a gap: the two halves come out joined by one space. Two
    // headings and the text above them make three nodes.
    const auto nodes = build("Texto que sigue de la página anterior.\n"
                             "  CLÁUSULA PRIMERA. OBJETO  \n"
                             "El arrendador cede el uso\n\n"
                             "del local comercial.\n"
                             "CLÁUSULA SEGUNDA. PRECIO\n"
                             "La renta es de mil euros.\n",
                             3);
    ASSERT_EQ(nodes.size(), 3u);
    // The text before the first heading (the end of a clause begun on the
    // previous page) is a node of its own, first, titled as a page without
    // headings.
    const TOCNode& lead = nodes[0];
    // An id is the document id, then _p with the page, then _n with a counter that starts at 1 on
    // the page. The lead text is counted too, so CLÁUSULA PRIMERA is n2 here; without the lead it
    // would be n1.
    EXPECT_EQ(lead.nodeId, "doc_0011223344556677_Contrato.pdf_p3_n1");
    EXPECT_EQ(lead.clauseTitle, "Pág. 3 · Extracto Verificado");
    EXPECT_EQ(lead.fullText, "Texto que sigue de la página anterior.");
    EXPECT_EQ(lead.beforeText, "");
    // The context on either side is the neighbour's body without its heading. The first node has
    // nothing before it and the last nothing after it, and both ends are empty strings.
    EXPECT_EQ(lead.afterText, "El arrendador cede el uso del local comercial.");

    const TOCNode& first = nodes[1];
    EXPECT_EQ(first.nodeId, "doc_0011223344556677_Contrato.pdf_p3_n2");
    EXPECT_EQ(first.docId, "doc_0011223344556677_Contrato.pdf");
    EXPECT_EQ(first.parentId, "p3_root");
    EXPECT_EQ(first.level, 2);
    EXPECT_EQ(first.page, 3);
    EXPECT_EQ(first.clauseTitle, "CLÁUSULA PRIMERA. OBJETO");
    EXPECT_EQ(first.title, "CLÁUSULA PRIMERA. OBJETO");
    // No chapter was passed in and no chapter heading stands on the page, so the fallback with the
    // page number fills the chapter. The path then repeats it between the file's display name and
    // the clause title.
    EXPECT_EQ(first.chapterTitle, "Sección General · Pág. 3");
    EXPECT_EQ(first.tocPath, "Contrato.pdf › Sección General · Pág. 3 › CLÁUSULA PRIMERA. OBJETO");
    EXPECT_EQ(first.fullText, "El arrendador cede el uso del local comercial.");
    EXPECT_EQ(first.beforeText, "Texto que sigue de la página anterior.");
    EXPECT_EQ(first.afterText, "La renta es de mil euros.");
    // Four thirds of 8 words is 10.67, and the fraction is dropped. The second clause has 6 words,
    // which gives exactly 8.
    EXPECT_EQ(first.tokenCount, 10); // 8 words

    const TOCNode& second = nodes[2];
    EXPECT_EQ(second.nodeId, "doc_0011223344556677_Contrato.pdf_p3_n3");
    EXPECT_EQ(second.clauseTitle, "CLÁUSULA SEGUNDA. PRECIO");
    EXPECT_EQ(second.beforeText, "El arrendador cede el uso del local comercial.");
    EXPECT_EQ(second.afterText, "");
    EXPECT_EQ(second.tokenCount, 8);
}

// Each row holds a page's text and, by position, the chapter, title and body expected of its
// nodes. A chapter heading normally makes no node and only names what follows, but its words must
// not be lost. In the first row "capítulo ii" names ARTICLE 2 and has no node, while CAPÍTULO III,
// with nothing after it, becomes a node whose body is the heading itself. The same happens to the
// first of two chapter headings in a row.
TEST_F(ClauseNodeBuilderTest, HeadingsSkippedLinesAndChapters)
{
    // Some lines are expected to vanish, leaving neither a node nor body text: the notary line,
    // file numbers, folios and a contract's own title. The rule is narrow, though: "escritura
    // pública número 45" is dropped, whereas ESCRITURA DE COMPRAVENTA, which opens the deed, stays
    // in the lead text.
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> chapters;
        std::vector<std::string> titles;
        std::vector<std::string> bodies;
    } cases[] = {
        {"a chapter heading in any case names the clauses below it only; one at the foot of the page is a node",
         "Artículo 1\nuno\ncapítulo ii\nARTICLE 2\ndos\nCAPÍTULO III. DEL PRECIO\n",
         {"Sección General · Pág. 1", "capítulo ii", "CAPÍTULO III. DEL PRECIO"},
         {"Artículo 1", "ARTICLE 2", "Pág. 1 · Extracto Verificado"},
         {"uno", "dos", "CAPÍTULO III. DEL PRECIO"}},
        {"two chapter headings in a row: the first keeps its words on the page",
         "Artículo 4\ncuatro\nCAPÍTULO II. DEL PRECIO\nSECCIÓN PRIMERA\nArtículo 5\ncinco\n",
         {"Sección General · Pág. 1", "CAPÍTULO II. DEL PRECIO", "SECCIÓN PRIMERA"},
         {"Artículo 4", "Pág. 1 · Extracto Verificado", "Artículo 5"},
         {"cuatro", "CAPÍTULO II. DEL PRECIO", "cinco"}},
        {"two chapter headings opening the page",
         "CAPÍTULO II\nSECCIÓN PRIMERA\nArtículo 5\ncinco\n",
         {"CAPÍTULO II", "SECCIÓN PRIMERA"},
         {"Pág. 1 · Extracto Verificado", "Artículo 5"},
         {"CAPÍTULO II", "cinco"}},
        {"a longer heading word is no heading",
         "CAPITULOS varios\nCLAUSULAS generales\nNUMERAL 3. Plazo\ntexto\n",
         {"Sección General · Pág. 1", "Sección General · Pág. 1"},
         {"Pág. 1 · Extracto Verificado", "NUMERAL 3. Plazo"},
         {"CAPITULOS varios CLAUSULAS generales", "texto"}},
        {"running headers are skipped",
         "NOTARÍA 12 DE MADRID\nescritura pública número 45\nCopia del Instrumento Original\nEXP-4411\n"
         "Folio 7\nSECCIÓN PRIMERA\nCláusula 1\ncuerpo\nDictamen fiscal 2024\n",
         {"SECCIÓN PRIMERA"},
         {"Cláusula 1"},
         {"cuerpo"}},
        {"only headings: the whole text is the body",
         "CLÁUSULA PRIMERA\nCLÁUSULA SEGUNDA\n",
         {"Sección General · Pág. 1"},
         {"CLÁUSULA SEGUNDA"},
         {"CLÁUSULA PRIMERA\nCLÁUSULA SEGUNDA\n"}},
        {"a heading with nothing under it on the page keeps its own line",
         "Cláusula 1. Objeto\nel local\nCLÁUSULA 2. PRECIO\n",
         {"Sección General · Pág. 1", "Sección General · Pág. 1"},
         {"Cláusula 1. Objeto", "CLÁUSULA 2. PRECIO"},
         {"el local", "CLÁUSULA 2. PRECIO"}},
        {"no heading: one node with the clause fallback",
         "línea uno\nlínea dos",
         {"Sección General · Pág. 1"},
         {"Pág. 1 · Extracto Verificado"},
         {"línea uno línea dos"}},
        {"the wrapped second line of a title in capitals is the title too",
         "CONTRATO DE OBRA PÚBLICA A PRECIO ALZADO — TRAMO\nFERROVIARIO IV\nCAPÍTULO I — OBJETO\n"
         "Cláusula 1.1 · Objeto\nLA CONTRATISTA se obliga\n",
         {"CAPÍTULO I — OBJETO"},
         {"Cláusula 1.1 · Objeto"},
         {"LA CONTRATISTA se obliga"}},
        {"a line in capitals after a file number or a title in lower case stays text",
         "EXP-2026-INFRA-04\nLAS PARTES COMPARECEN\nContrato de arrendamiento\nVIVIENDA HABITUAL\n"
         "Cláusula 1\nrenta\n",
         {"Sección General · Pág. 1", "Sección General · Pág. 1"},
         {"Pág. 1 · Extracto Verificado", "Cláusula 1"},
         {"LAS PARTES COMPARECEN VIVIENDA HABITUAL", "renta"}},
        {"text before the first heading is a node of its own, under the chapter above it",
         "viene de la página anterior\nCAPÍTULO II\nlas partes comparecen\nCláusula 4.ª Renta\nmil euros",
         {"Sección General · Pág. 1", "CAPÍTULO II"},
         {"Pág. 1 · Extracto Verificado", "Cláusula 4.ª Renta"},
         {"viene de la página anterior las partes comparecen", "mil euros"}},
        {"a deed: its opening sections stay in the lead text, a clause ends at the next section",
         "ESCRITURA DE COMPRAVENTA\nAnte mí, notario\nCOMPARECEN\nDON ANTONIO SÁNCHEZ, mayor de edad\nEXPONEN\n"
         "I.- Que es dueño\nESTIPULACIONES\nPRIMERA.- OBJETO.\nvende la finca\nSEGUNDA.- PRECIO.\n"
         "Primero, seis mil euros\nOTORGAMIENTO Y AUTORIZACIÓN\nAsí lo otorgan\nLA PARTE VENDEDORA    LA PARTE "
         "COMPRADORA\n",
         {"Sección General · Pág. 1", "ESTIPULACIONES", "ESTIPULACIONES", "OTORGAMIENTO Y AUTORIZACIÓN"},
         {"Pág. 1 · Extracto Verificado", "PRIMERA.- OBJETO.", "SEGUNDA.- PRECIO.", "Pág. 1 · Extracto Verificado"},
         {"ESCRITURA DE COMPRAVENTA Ante mí, notario COMPARECEN DON ANTONIO SÁNCHEZ, mayor de edad EXPONEN I.- Que "
          "es dueño",
          "vende la finca", "Primero, seis mil euros",
          "Así lo otorgan LA PARTE VENDEDORA    LA PARTE COMPRADORA"}},
        {"a judgment: its sections are chapters, a ground's paragraph begins on the heading's line, the ruling "
         "stands apart from the last ground",
         "ANTECEDENTES DE HECHO\nPRIMERO.- Por la representación procesal de la actora se presentó\n"
         "demanda de juicio ordinario en la que, tras alegar los hechos\nque estimó pertinentes, suplicó una condena.\n"
         "FUNDAMENTOS DE DERECHO\nPRIMERO.- La acción ejercitada es la de cumplimiento\n"
         "del contrato de obra, regulado en el Código Civil, que obliga\nal comitente a pagar el precio.\nFALLO\n"
         "Que debo estimar la demanda.\n",
         {"ANTECEDENTES DE HECHO", "FUNDAMENTOS DE DERECHO", "FALLO"},
         {"PRIMERO.-", "PRIMERO.-", "Pág. 1 · Extracto Verificado"},
         {"Por la representación procesal de la actora se presentó demanda de juicio ordinario en la que, tras "
          "alegar los hechos que estimó pertinentes, suplicó una condena.",
          "La acción ejercitada es la de cumplimiento del contrato de obra, regulado en el Código Civil, que obliga "
          "al comitente a pagar el precio.",
          "Que debo estimar la demanda."}},
        {"minutes: points in mixed case, a title that wraps onto a short line, ordinals in prose",
         "Primero, el Presidente declara constituida la Junta.\nPrimero.- Aprobación de las cuentas.\n"
         "Se aprueban por unanimidad.\nSegundo.- Nombramiento de auditor para los ejercicios 2025, 2026 y\n"
         "2027.\nSe nombra auditor y, en segundo lugar,\nse fijan sus honorarios.\n",
         {"Sección General · Pág. 1", "Sección General · Pág. 1", "Sección General · Pág. 1"},
         {"Pág. 1 · Extracto Verificado", "Primero.- Aprobación de las cuentas.",
          "Segundo.- Nombramiento de auditor para los ejercicios 2025, 2026 y 2027."},
         {"Primero, el Presidente declara constituida la Junta.", "Se aprueban por unanimidad.",
          "Se nombra auditor y, en segundo lugar, se fijan sus honorarios."}},
        {"headings in capitals that wrap keep their lines; a heading closed by a full stop does not",
         "CAPÍTULO II. DE LAS OBLIGACIONES DE LAS PARTES Y DE LA\nRESOLUCIÓN DEL CONTRATO\n"
         "CLÁUSULA SEGUNDA. CONFIDENCIALIDAD DE LA INFORMACIÓN\nTÉCNICA Y COMERCIAL\nCada parte guardará reserva.\n"
         "PRIMERA.- OBJETO.\nDON ANTONIO SÁNCHEZ LUCAS\nvende la finca.\n"
         "FIRST.- PURPOSE OF THE DISCLOSURE AND PERMITTED USE OF THE\nINFORMATION\n1.1 Each party may disclose\n",
         {"CAPÍTULO II. DE LAS OBLIGACIONES DE LAS PARTES Y DE LA RESOLUCIÓN DEL CONTRATO",
          "CAPÍTULO II. DE LAS OBLIGACIONES DE LAS PARTES Y DE LA RESOLUCIÓN DEL CONTRATO",
          "CAPÍTULO II. DE LAS OBLIGACIONES DE LAS PARTES Y DE LA RESOLUCIÓN DEL CONTRATO"},
         {"CLÁUSULA SEGUNDA. CONFIDENCIALIDAD DE LA INFORMACIÓN TÉCNICA Y COMERCIAL", "PRIMERA.- OBJETO.",
          "FIRST.- PURPOSE OF THE DISCLOSURE AND PERMITTED USE OF THE INFORMATION"},
         {"Cada parte guardará reserva.", "DON ANTONIO SÁNCHEZ LUCAS vende la finca.", "1.1 Each party may disclose"}},
        {"a heading in mixed case that wraps onto a short line; a paragraph's lines do not",
         "Clause 3. Fees and payment terms agreed between\nthe parties\nThe customer shall pay each invoice.\n"
         "Cláusula 5. Obras que la arrendataria no podrá realizar\nsin autorización escrita de la arrendadora ni\n"
         "modificar la configuración.\n",
         {"Sección General · Pág. 1", "Sección General · Pág. 1"},
         {"Clause 3. Fees and payment terms agreed between the parties",
          "Cláusula 5. Obras que la arrendataria no podrá realizar"},
         {"The customer shall pay each invoice.",
          "sin autorización escrita de la arrendadora ni modificar la configuración."}},
        {"a heading that runs on into its prose on the same line keeps only the heading as its title",
         "1. OBJETO. El presente contrato tiene por objeto\nla cesión del local.\n"
         "CLÁUSULA 3. Las partes acuerdan someter sus diferencias a los\njuzgados de Valladolid.\n"
         "CLAUSE 6 – Deposit\nThe tenant pays.\n",
         {"Sección General · Pág. 1", "Sección General · Pág. 1", "Sección General · Pág. 1"},
         {"1. OBJETO.", "CLÁUSULA 3.", "CLAUSE 6 – Deposit"},
         {"El presente contrato tiene por objeto la cesión del local.",
          "Las partes acuerdan someter sus diferencias a los juzgados de Valladolid.", "The tenant pays."}},
        {"numbered headings in capitals; numbered prose stays in its clause",
         "THIS AGREEMENT is made between\n1. DEFINITIONS\n1.1 \"Services\" means the services\n2. SERVICES\n"
         "2.1 The Supplier shall provide\n",
         {"Sección General · Pág. 1", "Sección General · Pág. 1", "Sección General · Pág. 1"},
         {"Pág. 1 · Extracto Verificado", "1. DEFINITIONS", "2. SERVICES"},
         {"THIS AGREEMENT is made between", "1.1 \"Services\" means the services", "2.1 The Supplier shall provide"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto nodes = build(c.text);
        // Guards the indexing below: i runs over the nodes but also indexes the row's lists. It
        // compares with titles alone, so a new row needs chapters and bodies of the same length.
        // As an ASSERT it leaves the whole test, and rows after a failing one are not run.
        ASSERT_EQ(nodes.size(), c.titles.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            // In the deed, COMPARECEN and EXPONEN come before any clause and do not become the
            // chapter: they stay as words of the lead node, which has the fallback chapter.
            // ESTIPULACIONES stands directly above PRIMERA and names both clauses, until
            // OTORGAMIENTO Y AUTORIZACIÓN ends the second one and takes over.
            EXPECT_EQ(nodes[i].chapterTitle, c.chapters[i]);
            // A title can be longer or shorter than its line. "Segundo.- Nombramiento" runs on to
            // take in "2027." from the next line, but PRIMERA.- OBJETO. is closed by its full
            // stop, so the name in capitals below it belongs to the body. Where prose follows on
            // the same line, as in "1. OBJETO. El presente contrato", the title stops at "1.
            // OBJETO." and the rest opens the body. A judgment's ground keeps just "PRIMERO.-".
            EXPECT_EQ(nodes[i].clauseTitle, c.titles[i]);
            // Lines are joined with one space, but spaces inside a line are kept, as the gap
            // between the two signature names shows. The row of bare headings is different: with
            // no body at all, the node takes the page's raw text, line breaks included, and the
            // title of the last heading.
            EXPECT_EQ(nodes[i].fullText, c.bodies[i]);
        }
    }
}

TEST_F(ClauseNodeBuilderTest, OutlineTitlesAndPageFallbacks)
{
    // Both fallbacks carry the page number that was passed in, so untitled nodes from different
    // pages can be told apart.
    auto nodes = build("texto sin encabezado", 7);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].chapterTitle, "Sección General · Pág. 7");
    EXPECT_EQ(nodes[0].clauseTitle, "Pág. 7 · Extracto Verificado");

    // An outline entry replaces both fallbacks on a page without headings, and the path is built
    // from the replaced values.
    nodes = build("texto sin encabezado", 2, "CAPÍTULO I", "Objeto");
    EXPECT_EQ(nodes[0].chapterTitle, "CAPÍTULO I");
    EXPECT_EQ(nodes[0].clauseTitle, "Objeto");
    EXPECT_EQ(nodes[0].tocPath, "Contrato.pdf › CAPÍTULO I › Objeto");

    // A 120-character heading: the title keeps its first 88 characters.
    std::string heading = "CLÁUSULA 1. ";
    // size() counts bytes, not characters: Á, Ñ and Ú take two bytes each in UTF-8, so every added
    // word is 8 bytes but 6 characters. The limit on the title is in characters, and a heading
    // full of accents shows whether the cut is made by the right measure.
    while (heading.size() < 200)
        heading += "ÑANDÚ ";
    nodes = build(heading + "\ncuerpo");
    ASSERT_EQ(nodes.size(), 1u);
    // The heading was built with a trailing space, which is trimmed. Apart from that clauseTitle
    // keeps the full heading; only title, and the path that ends in it, are shortened.
    EXPECT_EQ(nodes[0].clauseTitle, heading.substr(0, heading.size() - 1));
    std::string expectedTitle;
    {
        // 88 user-perceived characters: "CLÁUSULA 1. " (12) then the repeated words.
        const std::u32string wide = U"CLÁUSULA 1. ";
        // The expected title is built in UTF-32, where one element is one code point, so that
        // resize(88) cuts by characters. The loop stops at 12 + 13 * 6 = 90, and the cut then
        // removes the last "Ú" and its space. The title ends in "ÑAND", with no space at the cut
        // that trimming could take away.
        std::u32string all = wide;
        while (all.size() < 88)
            all += U"ÑANDÚ ";
        all.resize(88);
        // Turns the code points back into UTF-8 by hand. The two-byte branch is right only up to
        // U+07FF, which covers every accented letter used here: Ñ is U+00D1, so 0xC0 | 3 gives C3
        // and 0x80 | 0x11 gives 91. A test string with a dash such as — would need a three-byte
        // form.
        for (char32_t ch : all) {
            if (ch < 0x80) {
                expectedTitle += static_cast<char>(ch);
            } else {
                expectedTitle += static_cast<char>(0xC0 | (ch >> 6));
                expectedTitle += static_cast<char>(0x80 | (ch & 0x3F));
            }
        }
    }
    EXPECT_EQ(nodes[0].title, expectedTitle);
    // Checks that the path ends in the shortened title. The size comparison has to come first: the
    // sizes are unsigned, so with a shorter path the subtraction would wrap round, and compare()
    // throws when the start lies past the end.
    EXPECT_TRUE(nodes[0].tocPath.size() > expectedTitle.size() &&
                nodes[0].tocPath.compare(nodes[0].tocPath.size() - expectedTitle.size(), expectedTitle.size(),
                                         expectedTitle) == 0);
}

// A page that is one long passage is one node with all of it as its body:
// its first and last sentences stay searchable.
TEST_F(ClauseNodeBuilderTest, OneLongPassageStaysWhole)
{
    // Five sentences of differing text, so that a body cut short or split at a sentence would show
    // up in the comparison. No line among them is a heading, and the page must therefore give
    // exactly one node.
    const std::string s1 = "Primera frase del dictamen con bastante texto para llenar la página.";
    const std::string s2 = "Segunda frase que explica el fundamento jurídico aplicable al caso.";
    const std::string s3 = "Tercera frase sobre las consecuencias fiscales de la operación.";
    const std::string s4 = "Cuarta frase con la valoración del profesional firmante del informe.";
    const std::string s5 = "Última frase con la conclusión del dictamen y su alcance.";
    auto nodes = build(s1 + " " + s2 + "\n" + s3 + "  " + s4 + " " + s5);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].beforeText, "");
    // The line break between the second and third sentences becomes one space, while the two
    // spaces before the fourth, which stand inside a line, are kept as they are.
    EXPECT_EQ(nodes[0].fullText, s1 + " " + s2 + " " + s3 + "  " + s4 + " " + s5);
    EXPECT_EQ(nodes[0].afterText, "");

    // Two long sections: each whole, the other as context.
    nodes = build("CLÁUSULA 1\n" + s1 + " " + s2 + " " + s3 + " " + s4 + " " + s5 + "\nCLÁUSULA 2\n" + s1 + " " +
                  s2 + " " + s3 + " " + s4 + " " + s5);
    ASSERT_EQ(nodes.size(), 2u);
    // rfind with position 0 can match only at the start, so this asks whether the body begins with
    // the first sentence. The next check shows that context is not shortened either: the second
    // node gets the first one's whole body.
    EXPECT_EQ(nodes[0].fullText.rfind(s1, 0), 0u);
    EXPECT_EQ(nodes[1].beforeText, nodes[0].fullText);
}

TEST_F(ClauseNodeBuilderTest, TokenEstimates)
{
    // The expected counts agree with four thirds of the number of words, rounded down and never
    // below 8. Seven words give 9.33 and so 9; a hundred give 133. Five words would give 6 and are
    // lifted to 8, as are an empty body and one of spaces only. Six words land on 8 without the
    // lower limit. In "a\nb\tc d" line breaks and tabs part words as spaces do, which makes 4
    // words, again lifted to 8.
    const struct {
        std::string body;
        std::int64_t tokens;
    } cases[] = {{words(5), 8}, {words(6), 8}, {words(7), 9}, {words(100), 133}, {"a\nb\tc d", 8},
                 {"", 8}, {"   ", 8}};
    for (const auto& c : cases)
        EXPECT_EQ(Builder::tokenEstimate(c.body), c.tokens) << c.body;
}

TEST_F(ClauseNodeBuilderTest, FallbackBoxesStepDownThePage)
{
    // Five clauses are enough to run past the foot of the page, so one input shows the first box,
    // the step and the limit. The page is blank and no OCR boxes are passed, so none of the bodies
    // can be found on it.
    const auto nodes = build("CLÁUSULA 1\nuno\nCLÁUSULA 2\ndos\nCLÁUSULA 3\ntres\nCLÁUSULA 4\ncuatro\nCLÁUSULA 5\ncinco");
    ASSERT_EQ(nodes.size(), 5u);
    // The fallback is a band with 44 points free on each side: 612 - 2 * 44 = 524. A node without
    // real lines still has one line box, equal to its bbox, so code that draws line boxes has
    // something to draw.
    EXPECT_EQ(nodes[0].bbox, NormalizedBBox(44, 180, 524, 110, 612, 792));
    ASSERT_EQ(nodes[0].lineBBoxes.size(), 1u);
    EXPECT_EQ(nodes[0].lineBBoxes[0], nodes[0].bbox);
    // 126.72 is 16% of the page height of 792, and 24 is added to it, which puts the second box
    // 150.72 points below the first, at 330.72.
    EXPECT_DOUBLE_EQ(nodes[1].bbox.y, 126.72 + 24 + 180);
    // Never lower than 36 points above the bottom edge.
    EXPECT_DOUBLE_EQ(nodes[4].bbox.y, 792 - 126.72 - 36);
}

TEST(ClauseNodeBuilder, LineBoxesFromTheTextLayerAndFromOcr)
{
    ScratchDir dir;
    // The same strings are drawn on the page and passed as its text, so each body line can be
    // found again in the text layer. The second page has no text lines, which leaves OCR as the
    // only source of real boxes for it.
    const std::vector<std::string> lines = {"CLÁUSULA PRIMERA. OBJETO", "El arrendador cede el uso",
                                            "del local comercial.", "CLÁUSULA SEGUNDA. PRECIO",
                                            "La renta es de mil euros."};
    FixturePage scan;
    scan.grayBlock = true;
    writePdf(dir / "c.pdf", {linesPage(lines), scan});
    auto doc = PdfDocument::open(dir / "c.pdf");
    auto page = doc->page(0);
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    auto nodes = Builder::buildTOCNodes(text, *page, {}, 612, 792, std::nullopt, page->mediaBox(), std::nullopt,
                                        "c.pdf", "doc_x_c.pdf", 1);
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_EQ(nodes[0].lineBBoxes.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& box = nodes[0].lineBBoxes[i];
        const double baseline = 100 + 18.0 * static_cast<double>(i + 1);
        EXPECT_NEAR(box.x, 72 - 3.5, 1.5);
        EXPECT_NEAR(box.x + box.width, 72 + textWidth(lines[i + 1]) + 3.5, 2);
        EXPECT_NEAR(box.y, baseline - 12 - 1.5, 2);
    }
    const auto& bbox = nodes[0].bbox;
    // The node's bbox has to enclose its line boxes from the top of the first to the bottom of the
    // last. These are compared exactly, since they are derived from the same numbers and not
    // measured again.
    EXPECT_DOUBLE_EQ(bbox.y, nodes[0].lineBBoxes[0].y);
    EXPECT_DOUBLE_EQ(bbox.y + bbox.height, nodes[0].lineBBoxes[1].y + nodes[0].lineBBoxes[1].height);
    ASSERT_EQ(nodes[1].lineBBoxes.size(), 1u);

    // The scanned page: boxes from the OCR lines that hold the body's words.
    auto scanned = doc->page(1);
    // OCR boxes are left, top, right and bottom in image pixels. The image is 1224 by 1584 for a
    // page of 612 by 792, so coordinates are halved: the second line at 144, 240 becomes 72, 120
    // and, with the margins of 3.5 and 1.5, starts at 68.5, 118.5. The heading's box, at 200,
    // would have given 98.5, so the value also shows that it was left out. The heading is written
    // without its accent and must still be recognised.
    const std::vector<OCRLineBox> ocr = {{144, 200, 800, 230, "CLAUSULA TERCERA"},
                                         {144, 240, 900, 270, "Fianza de dos meses"},
                                         {144, 600, 700, 630, "pie de página"}};
    nodes = Builder::buildTOCNodes("CLAUSULA TERCERA\nFianza de dos meses\npie de página", *scanned, ocr, 1224, 1584,
                                   std::nullopt, scanned->mediaBox(), std::nullopt, "c.pdf", "doc_x_c.pdf", 2);
    ASSERT_EQ(nodes.size(), 1u);
    ASSERT_EQ(nodes[0].lineBBoxes.size(), 2u); // the body's two lines, not the heading's
    EXPECT_DOUBLE_EQ(nodes[0].lineBBoxes[0].x, 68.5);
    EXPECT_DOUBLE_EQ(nodes[0].lineBBoxes[0].y, 118.5);
    // An image size below 2 pixels: the fallback box.
    nodes = Builder::buildTOCNodes("Fianza", *scanned, ocr, 1, 1584, std::nullopt, scanned->mediaBox(), std::nullopt,
                                   "c.pdf", "doc_x_c.pdf", 2);
    // The OCR line with the word "Fianza" is still passed in, so it is the image width of 1 that
    // brings the fallback here and not a failed search.
    EXPECT_EQ(nodes[0].bbox, NormalizedBBox(44, 180, 524, 110, 612, 792));
}

// The page's own text: a footer whose "Página N de M" sits right of the
// skipped folio line, on its baseline, stays out of the last clause, whose
// lines are then all found and boxed.
TEST(ClauseNodeBuilder, FooterBesideTheFolioStaysOutOfTheLastClause)
{
    ScratchDir dir;
    const std::vector<std::string> body = {"El arrendador cede el uso del local", "comercial por cinco años."};
    FixturePage page = linesPage({"CLÁUSULA PRIMERA. OBJETO", body[0], body[1]});
    const std::string pageLabel = "Página 3 de 9";
    // Both footer pieces share the baseline 740, one at the left margin and the other set so that
    // its right end falls at x 540: its width is measured at 9 points, the size it is drawn in.
    // Two separate pieces on one baseline are what makes this hard, since a rule that knows only
    // lines beginning with "Folio" would leave the page label behind as text of the clause.
    page.lines.push_back(TextLine{72, 740, "Folio 003 · Instrumento Original", 9});
    page.lines.push_back(TextLine{540 - textWidth(pageLabel, 9), 740, pageLabel, 9});
    writePdf(dir / "f.pdf", {page});
    auto doc = PdfDocument::open(dir / "f.pdf");
    auto pdfPage = doc->page(0);
    // Takes the text from the PDF itself and not from a string written in the test, so the order
    // and line breaks are those the text layer gives. The other box test passes its own text and
    // would not notice a footer split in this way.
    const auto nodes = Builder::buildTOCNodes(pdfPage->text().utf8(), *pdfPage, {}, 612, 792, std::nullopt,
                                              pdfPage->mediaBox(), std::nullopt, "f.pdf", "doc_x_f.pdf", 3);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].clauseTitle, "CLÁUSULA PRIMERA. OBJETO");
    // With the footer let in, the body would end in "Página 3 de 9". Exact equality is what
    // catches that, as the title would be the same either way.
    EXPECT_EQ(nodes[0].fullText, body[0] + " " + body[1]);
    ASSERT_EQ(nodes[0].lineBBoxes.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& box = nodes[0].lineBBoxes[i];
        // The right edge is checked for each line because a box that took in footer text would
        // reach much further. The expected positions follow the same layout as above: baselines
        // 118 and 136, less 12 and 1.5.
        EXPECT_NEAR(box.x + box.width, 72 + textWidth(body[i]) + 3.5, 2) << body[i];
        EXPECT_NEAR(box.y, 100 + 18.0 * static_cast<double>(i + 1) - 12 - 1.5, 2) << body[i];
    }
}

// Body text often begins with a heading word: a citation of an article, a
// clause named in running prose. Only the word with its number or ordinal,
// then the end of the line, a separator and a title, or a title in capitals,
// is a heading. Without the word, an ordinal in capitals with a separator, a
// clause number with a title in capitals, or a deed's section word alone on
// its line is one; prose, party names in capitals, amounts, citations and
// signature lines are not.
TEST(ClauseNodeBuilder, HeadingLinesAgainstBodyLinesThatBeginWithTheWord)
{
    using Builder::HeadingKind;
    // The rows work in near pairs, and a change to a rule should be tried against both sides.
    // "Artículo 3.º Objeto" is a heading but "artículo 3.º de la Ley" is not; "3.1
    // CONFIDENTIALITY" is, "1.255 DEL CÓDIGO CIVIL" is not. Capitals and punctuation carry weight
    // as well: "Primero.- Aprobación" counts and "Primero: la cantidad" does not, "EXPONEN:"
    // counts and "Exponen" does not, "Fallo" counts alone on its line but not in "Fallo del
    // tribunal".
    const struct {
        const char* line;
        bool clause;
        bool chapter;
    } cases[] = {
        {"CLÁUSULA PRIMERA. OBJETO", true, false},
        {"Cláusula 1", true, false},
        {"ARTÍCULO 5.", true, false},
        {"Artículo 3.º Objeto", true, false},
        {"Artículo 12.- Obligaciones del arrendatario", true, false},
        {"CLÁUSULA 5.ª– RENTA", true, false},
        {"Cláusula 4ª.- Renta", true, false},
        {"Cláusula décima primera. Jurisdicción", true, false},
        {"CLÁUSULA DECIMOTERCERA: NOTIFICACIONES", true, false},
        {"ARTÍCULO 5 RESOLUCIÓN ANTICIPADA", true, false},
        {"NUMERAL 3. Plazo", true, false},
        {"Cláusula 1.1 · Objeto del Contrato", true, false},
        {"CAPÍTULO VIII BIS — SEGUROS", false, true},
        {"Clause 5. Early termination", true, false},
        {"CLAUSE 6 – Deposit", true, false},
        {"ARTICLE IV", true, false},
        {"capítulo ii", false, true},
        {"CAPÍTULO III. DEL PRECIO", false, true},
        {"SECCIÓN PRIMERA", false, true},
        {"Section 3: Definitions", false, true},
        {"PRIMERA.- OBJETO.", true, false},
        {"SEGUNDA. PRECIO Y FORMA DE PAGO", true, false},
        {"TERCERA.– Duración", true, false},
        {"DÉCIMA TERCERA.- JURISDICCIÓN", true, false},
        {"DECIMOTERCERA. NOTIFICACIONES", true, false},
        {"VIGÉSIMA PRIMERA: Notificaciones", true, false},
        {"ÚNICA.- Cancelación de la hipoteca", true, false},
        {"SEXTA · GASTOS E IMPUESTOS", true, false},
        {"PRIMERO.- Que la parte vendedora es dueña de la finca", true, false},
        {"SEGUNDO.-", true, false},
        {"1. OBJETO DEL CONTRATO", true, false},
        {"2.- PRECIO", true, false},
        {"5) RESOLUCIÓN", true, false},
        {"1.º FIANZA", true, false},
        {"10. GOVERNING LAW", true, false},
        {"3.1 CONFIDENTIALITY", true, false},
        {"4.2. PAYMENT TERMS", true, false},
        {"1.1 · OBJETO", true, false},
        {"1. OBJETO. El presente contrato tiene por objeto", true, false},
        {"COMPARECEN", false, true},
        {"COMPARECE:", false, true},
        {"INTERVIENEN", false, true},
        {"EXPONEN:", false, true},
        {"ESTIPULACIONES", false, true},
        {"CLÁUSULAS", false, true},
        {"OTORGAN", false, true},
        {"OTORGAMIENTO Y AUTORIZACIÓN", false, true},
        // A judgment's sections; its grounds and the points of minutes in
        // mixed case with a dash; English ordinals.
        {"ANTECEDENTES DE HECHO", false, true},
        {"HECHOS PROBADOS", false, true},
        {"FUNDAMENTOS DE DERECHO", false, true},
        {"FUNDAMENTOS JURÍDICOS", false, true},
        {"FALLO", false, true},
        {"FALLAMOS:", false, true},
        {"PARTE DISPOSITIVA", false, true},
        {"I. ANTECEDENTES DE HECHO", false, true},
        {"III.- FALLO", false, true},
        {"Fundamentos de Derecho", false, true},
        {"Fallo", false, true},
        {"Primero.- Aprobación de las cuentas anuales", true, false},
        {"Segundo.-", true, false},
        {"Tercera.– Nombramiento de auditor", true, false},
        {"Decimotercero.- Ruegos y preguntas", true, false},
        {"FIRST.- PURPOSE", true, false},
        {"THIRD.- OBLIGATIONS OF THE RECIPIENT", true, false},
        {"TWENTY-FIRST: NOTICES", true, false},
        {"Second.- Confidential Information", true, false},
        // Body text.
        {"artículo 1.255 del Código Civil establece la libertad de pacto", false, false},
        {"Artículo 10 de la Ley 29/1994, de Arrendamientos Urbanos", false, false},
        {"artículo 3.º de la Ley", false, false},
        {"Artículo 7, apartado 2, del Reglamento", false, false},
        {"Artículo 12-15 de la ley", false, false},
        {"ARTÍCULO 10 DE LA LEY", false, false},
        {"cláusula penal pactada en el contrato", false, false},
        {"cláusula primera del contrato", false, false},
        {"Cláusula civil", false, false},
        {"Article 5 of the Convention provides that", false, false},
        {"Clause 4 shall apply", false, false},
        {"Apartado 2 del artículo 7", false, false},
        {"Sección 2 de la Ley General Tributaria", false, false},
        {"CAPITULOS varios", false, false},
        // Body text without a heading word.
        {"Primera ocupación de la vivienda en el año 1998", false, false},
        {"PRIMERA vez que se inscribe la finca", false, false},
        {"Segunda planta, puerta 3", false, false},
        {"Primero, la cantidad de seis mil euros", false, false},
        {"Primera. Objeto. La arrendadora cede", false, false},
        {"PRIMERA COPIA", false, false},
        {"DON JUAN PÉREZ GARCÍA, mayor de edad, vecino de Madrid", false, false},
        {"1. DON J. PÉREZ GARCÍA, mayor de edad", false, false},
        {"1. El arrendatario se obliga a pagar la renta", false, false},
        {"2.3 The Tenant shall pay the rent", false, false},
        {"2.1 THE SUPPLIER shall provide", false, false},
        {"1. Definitions", false, false},
        {"I.- Que la parte vendedora es dueña", false, false},
        {"EL ARRENDADOR          EL ARRENDATARIO", false, false},
        {"1.255 del Código Civil", false, false},
        {"1.255 DEL CÓDIGO CIVIL", false, false},
        {"1.000.000 euros", false, false},
        {"1.000.000 EUROS", false, false},
        {"2026. LA DEPENDENCIA", false, false},
        {"28001 MADRID", false, false},
        {"3 · CONFIDENCIAL", false, false},
        {"Página 3 de 9", false, false},
        {"EXPONEN que la finca", false, false},
        {"Exponen", false, false},
        {"WHEREAS, the Supplier provides", false, false},
        {"Primero, el Presidente declara constituida la Junta", false, false},
        {"en segundo lugar, da lectura al orden del día", false, false},
        {"Segundo. Que la arrendataria desea destinar el local", false, false},
        {"Primero: la cantidad de seis mil euros", false, false},
        {"First, the parties agree", false, false},
        {"FIRST NATIONAL BANK PLC", false, false},
        {"SECOND HAND GOODS", false, false},
        {"Fallo del tribunal", false, false},
        {"FALLO DEL TRIBUNAL SUPREMO", false, false},
        {"Los hechos probados", false, false},
        {"HECHOS PROBADOS Y FUNDAMENTOS", false, false},
        {"Los Hechos Probados", false, false},
        {"fundamentos de derecho", false, false},
        {"NOW, THEREFORE, the parties agree as follows:", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Every line is put to both kinds, and no row expects true twice: a line opens a clause or
        // a chapter, not both. A line accepted as the wrong kind therefore fails twice, once for
        // each check.
        EXPECT_EQ(Builder::isHeadingLine(c.line, HeadingKind::clause), c.clause);
        EXPECT_EQ(Builder::isHeadingLine(c.line, HeadingKind::chapter), c.chapter);
    }
}

TEST_F(ClauseNodeBuilderTest, CitationsAtLineStartsStayInTheClauseBody)
{
    // Three body lines begin with a heading word in the middle of a sentence, the last with a
    // capital and a whole number, as a real heading would have. Taking any of them for a heading
    // would cut the sentence, raise the node count above 2 and give a citation as a clause title.
    // What gives them away is the prose that follows: "del Código Civil", "penal pactada", "de la
    // Ley".
    const auto nodes = build("ARTÍCULO 4. FUNDAMENTOS\n"
                             "La libertad de pacto del\n"
                             "artículo 1.255 del Código Civil ampara la\n"
                             "cláusula penal pactada, y el\n"
                             "Artículo 10 de la Ley 29/1994 no la limita.\n"
                             "ARTÍCULO 5. CONCLUSIÓN\n"
                             "Procede la reclamación.\n");
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].clauseTitle, "ARTÍCULO 4. FUNDAMENTOS");
    EXPECT_EQ(nodes[0].fullText, "La libertad de pacto del artículo 1.255 del Código Civil ampara la cláusula "
                                 "penal pactada, y el Artículo 10 de la Ley 29/1994 no la limita.");
    EXPECT_EQ(nodes[1].clauseTitle, "ARTÍCULO 5. CONCLUSIÓN");
}

TEST_F(ClauseNodeBuilderTest, ChapterInForceWherePagesBegin)
{
    // Outline first, then the last chapter heading of the earlier pages, then the fallback.
    const struct {
        // The first row sets both sources to different chapters, because only a conflict can show
        // that the outline wins. The second removes the outline and the third removes both, which
        // leaves the fallback for page 4.
        std::optional<std::string> outline;
        std::optional<std::string> earlier;
        std::string expected;
    } cases[] = {
        {"CAPÍTULO I", "CAPÍTULO II. DE LA RENTA", "CAPÍTULO I"},
        {std::nullopt, "CAPÍTULO II. DE LA RENTA", "CAPÍTULO II. DE LA RENTA"},
        {std::nullopt, std::nullopt, "Sección General · Pág. 4"},
    };
    for (const auto& c : cases) {
        // A new context for each row. buildTOCNodes takes it by pointer and can write to it, as
        // the test of page breaks shows for the clause, so a shared one could take "Cláusula 10.
        // Obras" into the next row.
        Builder::DocumentContext context;
        context.chapter = c.earlier;
        // The page has three parts: text left over from before, a clause, and a chapter heading
        // with another clause under it. The inherited chapter must cover the first two and give
        // way at CAPÍTULO III. A heading on the page thus outranks even an outline entry for
        // whatever follows it, as the first row shows.
        const auto nodes =
            Builder::buildTOCNodes("sigue la cláusula\nCláusula 9. Gastos\ncuenta del arrendatario\nCAPÍTULO III\n"
                                   "Cláusula 10. Obras\nno se harán",
                                   *page_, {}, 612, 792, c.outline, page_->mediaBox(),
                                   c.outline ? std::optional<std::string>("Gastos") : std::nullopt, "Contrato.pdf",
                                   "doc_x_Contrato.pdf", 4, &context);
        ASSERT_EQ(nodes.size(), 3u);
        EXPECT_EQ(nodes[0].chapterTitle, c.expected);
        EXPECT_EQ(nodes[1].chapterTitle, c.expected);
        EXPECT_EQ(nodes[2].chapterTitle, "CAPÍTULO III");
        EXPECT_EQ(nodes[2].tocPath, "Contrato.pdf › CAPÍTULO III › Cláusula 10. Obras");
    }
    // The last line begins with "capítulo" but is prose, so the search has to pass over it and
    // settle on the heading before it, returned in its own capitals and with its title. Without
    // any chapter heading the result is nullopt and not an empty string.
    EXPECT_EQ(Builder::lastChapterHeading("CAPÍTULO I\nCláusula 1\nCapítulo II. Del precio\ncapítulo de la ley\n"),
              "Capítulo II. Del precio");
    EXPECT_EQ(Builder::lastChapterHeading("sin capítulos\n"), std::nullopt);
    // A deed's section words count as chapters too. Of EXPONEN and ESTIPULACIONES the later one is
    // returned, and the clause heading after it changes nothing.
    EXPECT_EQ(Builder::lastChapterHeading("EXPONEN\nI.- Que\nESTIPULACIONES\nPRIMERA.- OBJETO.\n"), "ESTIPULACIONES");
}

// The text a page begins with goes on with the clause the page before ended
// in, and stands under its heading; a chapter heading ends that clause, and
// an outline entry names the page's text itself. Each page leaves its own
// clause in force for the next.
TEST_F(ClauseNodeBuilderTest, ClausesGoOnOverPageBreaks)
{
    const struct {
        const char* name;
        std::string text;
        std::optional<std::string> outline;
        std::vector<std::string> titles;
        std::vector<std::string> chapters;
        std::optional<std::string> after;
    } cases[] = {
        {"the page's first lines stand under the clause begun before",
         "sigue el plazo\nCLÁUSULA TERCERA. RENTA\nmil euros\n", std::nullopt,
         {"CLÁUSULA SEGUNDA. DURACIÓN", "CLÁUSULA TERCERA. RENTA"}, {"CAPÍTULO I", "CAPÍTULO I"},
         "CLÁUSULA TERCERA. RENTA"},
        {"a page with no heading goes on with it, and passes it on",
         "sigue el plazo\ny se prorroga\n", std::nullopt, {"CLÁUSULA SEGUNDA. DURACIÓN"}, {"CAPÍTULO I"},
         "CLÁUSULA SEGUNDA. DURACIÓN"},
        {"a chapter heading ends the clause, before or after its last lines",
         "sigue el plazo\nCAPÍTULO II\nlas partes pactan\n", std::nullopt,
         {"CLÁUSULA SEGUNDA. DURACIÓN", "Pág. 2 · Extracto Verificado"}, {"CAPÍTULO I", "CAPÍTULO II"},
         std::nullopt},
        {"a chapter heading opening the page", "CAPÍTULO II\nlas partes pactan\n", std::nullopt,
         {"Pág. 2 · Extracto Verificado"}, {"CAPÍTULO II"}, std::nullopt},
        {"an outline entry names the page", "sigue el plazo\n", std::string("Renta"), {"Renta"}, {"CAPÍTULO I"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Works both ways: it says what was in force at the foot of the page before, and the call
        // leaves in it what the next page should go on with. Pages of a document therefore have to
        // be built in order with the same context.
        Builder::DocumentContext context;
        context.chapter = "CAPÍTULO I";
        context.clause = "CLÁUSULA SEGUNDA. DURACIÓN";
        const auto nodes = Builder::buildTOCNodes(c.text, *page_, {}, 612, 792, c.outline ? context.chapter : std::nullopt,
                                                  page_->mediaBox(), c.outline, "Contrato.pdf", "doc_x_Contrato.pdf", 2,
                                                  &context);
        ASSERT_EQ(nodes.size(), c.titles.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            // In the third row CAPÍTULO II splits the text in two: "sigue el plazo" still belongs
            // to the old clause and chapter, while "las partes pactan" gets the fallback title
            // under the new one. With no clause in force, as in the table of headings above, text
            // on both sides of a chapter heading is a single lead node. The inherited clause is
            // what makes the cut.
            EXPECT_EQ(nodes[i].clauseTitle, c.titles[i]);
            EXPECT_EQ(nodes[i].chapterTitle, c.chapters[i]);
        }
        // Compares optionals, so nullopt on both sides counts as equal. In the first row the
        // context ends with the page's own last clause; in the second, with no heading to replace
        // it, the old clause is still there for a further page.
        EXPECT_EQ(context.clause, c.after);
    }
}

// Page numbers at the top or foot of a page, and lines that a neighbouring
// page repeats there (numbers aside), are running lines; the same words in
// the page's body, or a clause heading, are not.
TEST(ClauseNodeBuilder, RunningHeadersAndFootersAtThePageEdges)
{
    // Six lines keep the header and footer clear of each other. With one line added at each end
    // the page has 8, so the header is index 0 and the footer index 7, the numbers that the rows
    // below expect.
    const std::vector<std::string> body = {"PRIMERO.- La demanda", "se presentó en plazo", "y fue admitida", "a trámite",
                                           "por el juzgado", "en su día"};
    // Puts the given lines around the body. The lists are taken by value, so top can be moved into
    // the result, while body is only copied from and is the same for each row. An empty list adds
    // nothing.
    const auto page = [&](std::vector<std::string> top, std::vector<std::string> bottom) {
        std::vector<std::string> lines = std::move(top);
        lines.insert(lines.end(), body.begin(), body.end());
        lines.insert(lines.end(), bottom.begin(), bottom.end());
        return lines;
    };
    Builder::DocumentContext neighbours;
    // SEGUNDO.- Consta is among the neighbours' lines so that one row can repeat it word for word
    // at the top of its page: even an exact repeat must not remove a clause heading, or the clause
    // would lose its title. The court's name serves the rows with changed capitals, a misread
    // letter and another court.
    neighbours.neighbourTops = {"JUZGADO DE PRIMERA INSTANCIA N.º 4", "SEGUNDO.- Consta", "acreditado"};
    neighbours.neighbourBottoms = {"de la obra.", "Sentencia 87/2025", "Página 1 de 4"};
    const struct {
        const char* name;
        std::vector<std::string> lines;
        // Null means that nothing is known of the pages around. Page numbers are still recognised
        // then by their form alone, but a court's name is not, since only its return on a
        // neighbouring page marks it as a running line.
        const Builder::DocumentContext* context;
        std::vector<std::size_t> running;
    } cases[] = {
        {"page numbers alone", page({"- 2 -"}, {"Página 2 de 4"}), nullptr, {0, 7}},
        {"page numbers in other forms", page({"Page 3 of 9"}, {"2/7"}), nullptr, {0, 7}},
        {"a repeated header and footer", page({"Juzgado de Primera Instancia n.º 4"}, {"Sentencia 88/2025"}),
         &neighbours, {0, 7}},
        {"a scanned header read with a letter wrong", page({"JUZGADO DE PRlMERA INSTANCIA N° 4"}, {}), &neighbours,
         {0}},
        {"a line that differs in more than a letter or two", page({"JUZGADO DE LO MERCANTIL N.º 4"}, {}), &neighbours,
         {}},
        {"without neighbours a court's name stays", page({"JUZGADO DE PRIMERA INSTANCIA N.º 4"}, {}), nullptr, {}},
        {"a repeated line in the page's middle stays", {"a", "b", "c", "d", "Sentencia 87/2025", "e", "f", "g", "h"},
         &neighbours, {}},
        {"a clause heading is never one", page({"SEGUNDO.- Consta"}, {}), &neighbours, {}},
        {"a page of two lines keeps its repeated lines", {"JUZGADO DE PRIMERA INSTANCIA N.º 4", "Sentencia 87/2025"},
         &neighbours, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives one flag for each line, by position. Comparison with a neighbour ignores case and
        // digits, so "Sentencia 88/2025" matches "Sentencia 87/2025", and it bears a letter or two
        // read wrong, as in "PRlMERA". Place counts as well: the same words fifth in a page of
        // nine lines are left alone, and a page of only two lines keeps both.
        const std::vector<bool> flags = Builder::runningHeaderLines(c.lines, c.context);
        // Turned into a list of indices so that a failure names the lines that were flagged, which
        // is easier to read than a row of true and false.
        std::vector<std::size_t> running;
        for (std::size_t i = 0; i < flags.size(); ++i)
            if (flags[i])
                running.push_back(i);
        EXPECT_EQ(running, c.running);
    }
    // Blank lines are skipped and the rest trimmed before counting, which leaves five lines. The
    // first three and the last three are returned, both in page order, so on a short page they
    // overlap: "tres" is in both.
    const Builder::PageEdges edges = Builder::pageEdges("\n  uno\n\ndos\ntres\ncuatro\ncinco  \n");
    EXPECT_EQ(edges.top, (std::vector<std::string>{"uno", "dos", "tres"}));
    EXPECT_EQ(edges.bottom, (std::vector<std::string>{"tres", "cuatro", "cinco"}));
}
