// The clause index on documents as a firm's users print them from a
// browser: a lease, a legal opinion with a table, a bilingual agreement in
// two columns, a notarial deed, English agreements whose headings have no
// heading word, a judgment with a running header and footers, and minutes
// with a long attendance table.
#include "index/ClauseNodeBuilder.h"
#include "index/ForensicLineHighlightResolver.h"
#include "index/HybridTreeIndex.h"
#include "index/OCRTextSanitizer.h"
#include "index/VaultDocumentIds.h"
#include "platform/PdfDocument.h"
#include "support/PdfFixtures.h"
#include "support/PrintedDocuments.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* lease = "Arrendamiento local Platerías.pdf";
constexpr const char* opinion = "Dictamen clientela agencia.pdf";
constexpr const char* bilingual = "Acuerdo mantenimiento bilingüe.pdf";
constexpr const char* deed = "Escritura compraventa Rúa Antigua.pdf";
constexpr const char* services = "Services agreement Harbour Data.pdf";
constexpr const char* judgment = "Sentencia 87-2025 Talleres Duero.pdf";
constexpr const char* minutes = "Acta junta Conservas del Órbigo.pdf";
constexpr const char* nda = "NDA Northwind Calder.pdf";
constexpr const char* allDocuments[] = {lease, opinion, bilingual, deed, services, judgment, minutes, nda};

// Words as the full-text engine cuts them (letters, marks, digits), folded
// to lower case, with at least `minLetters` letters.
std::vector<std::string> wordsOf(const std::string& text, int minLetters = 1)
{
    std::vector<std::string> out;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    icu::UnicodeString word;
    int letters = 0;
    const auto flush = [&] {
        if (!word.isEmpty() && letters >= minLetters) {
            std::string s;
            word.foldCase().toUTF8String(s);
            out.push_back(s);
        }
        word.remove();
        letters = 0;
    };
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0) {
            word.append(c);
            if (u_isalpha(c))
                ++letters;
        } else {
            flush();
        }
    }
    flush();
    return out;
}

std::set<std::string> wordSet(const std::vector<std::string>& texts)
{
    std::set<std::string> out;
    for (const std::string& t : texts)
        for (std::string& w : wordsOf(t))
            out.insert(std::move(w));
    return out;
}

class PrintedDocumentIndexTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new ScratchDir;
        fs::create_directories(folder());
        printHtmlToPdf(leaseHtml(), folder() / lease);
        printHtmlToPdf(opinionHtml(), folder() / opinion);
        printHtmlToPdf(bilingualHtml(), folder() / bilingual);
        printHtmlToPdf(deedOfSaleHtml(), folder() / deed);
        printHtmlToPdf(servicesAgreementHtml(), folder() / services);
        printHtmlToPdf(judgmentHtml(), folder() / judgment);
        printHtmlToPdf(minutesHtml(), folder() / minutes);
        printHtmlToPdf(ndaHtml(), folder() / nda);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path folder() { return *dir_ / "Expedientes"; }

    PrintedDocumentIndexTest()
        : index_(std::make_unique<HybridTreeIndex>(std::nullopt,
                                                   memoryCrypto(std::make_shared<InMemoryVaultKeychain>())))
    {
        vault_ = index_->indexFolderReadOnly(folder()).id;
    }

    HybridTreeIndex::TOCTree tree(const std::string& filename)
    {
        auto found = index_->readTOCTree(filename);
        EXPECT_TRUE(found) << filename;
        return found ? *found : HybridTreeIndex::TOCTree{};
    }

    // Whether searching `query` lists a clause of `filename` on `page`.
    bool findsOnPage(const std::string& query, const std::string& filename, std::int64_t page)
    {
        for (const CitationHit& hit : index_->search(query, vault_, 25).hits)
            if (hit.doc == filename && hit.page == page)
                return true;
        return false;
    }

    static ScratchDir* dir_;
    std::unique_ptr<HybridTreeIndex> index_;
    std::string vault_;
};

ScratchDir* PrintedDocumentIndexTest::dir_ = nullptr;

} // namespace

TEST_F(PrintedDocumentIndexTest, QueriesFindTheirDocumentPageAndClause)
{
    const std::string page1 = "Pág. 1 · Extracto Verificado";
    const std::string page2 = "Pág. 2 · Extracto Verificado";
    const std::string page3 = "Pág. 3 · Extracto Verificado";
    const struct {
        const char* query;
        const char* document;
        std::int64_t page;
        std::string clause;
    } cases[] = {
        // Preamble, parties and recitals before the first clause.
        {"50123456K", lease, 1, page1},
        {"Pisuerga Zamora", lease, 1, page1},
        {"Platerías ciento veinte", lease, 1, page1},
        {"subarrendarlo", lease, 1, "CLÁUSULA PRIMERA. OBJETO"},
        // A clause that runs on over the page break keeps its heading there.
        {"desistir preavisando", lease, 2, "CLÁUSULA SEGUNDA. DURACIÓN"},
        {"índice garantía competitividad", lease, 2, "CLÁUSULA TERCERA. RENTA"},
        {"aval bancario", lease, 2, "CLÁUSULA CUARTA. FIANZA Y GARANTÍA ADICIONAL"},
        // The opinion: its opening lines, and paragraphs that cite articles.
        {"Arlanza", opinion, 1, page1},
        {"marco general", opinion, 1, "NUMERAL 3. Fundamentos"},
        {"1.255 Código Civil", opinion, 1, "NUMERAL 3. Fundamentos"},
        {"penal pactada", opinion, 1, "NUMERAL 2. Hechos relevantes"},
        {"máximo seis meses", opinion, 1, "NUMERAL 3. Fundamentos"},
        {"Rendimiento irregular", opinion, 1, "NUMERAL 4. Cuantificación"},
        // Two columns: each language under its own heading, over the page break.
        {"withhold outstanding", bilingual, 1, "CLAUSE 5. INSURANCE"},
        // Headings that wrap are whole; each column goes on with its own
        // clause on the next page.
        {"subsane incumplimiento", bilingual, 1, "CLÁUSULA CUARTA. RESOLUCIÓN ANTICIPADA DEL CONTRATO POR INCUMPLIMIENTO"},
        {"routine maintenance", bilingual, 1, "CLAUSE 3. FEES AND PAYMENT TERMS AGREED BETWEEN THE PARTIES FOR THE WHOLE TERM"},
        {"siniestro", bilingual, 2, "CLÁUSULA QUINTA. SEGUROS"},
        {"copy new policy", bilingual, 2, "CLAUSE 5. INSURANCE"},
        {"burofax", bilingual, 2, "CLÁUSULA SEXTA. NOTIFICACIONES"},
        {"addressee refuses", bilingual, 2, "CLAUSE 6. NOTICES"},
        // The deed: the parties and the points of its opening sections before
        // the stipulations, each stipulation under its own heading, and the
        // closing apart from the last stipulation.
        {"07812345L", deed, 1, page1},
        {"COMPARECEN", deed, 1, page1},
        {"Libreros patio manzana", deed, 1, page1},
        {"certificación secretario", deed, 2, page2},
        {"arras penitenciales", deed, 2, "SEGUNDA.- PRECIO Y FORMA DE PAGO."},
        {"Primera ocupación licencia", deed, 2, "TERCERA.- ENTREGA Y POSESIÓN."},
        {"calificación órgano autonómico", deed, 3, "CUARTA.- CERTIFICADO DE EFICIENCIA ENERGÉTICA."},
        {"derramas", deed, 3, "QUINTA.- SITUACIÓN URBANÍSTICA Y COMUNIDAD."},
        {"Transmisiones Patrimoniales", deed, 3, "SEXTA.- GASTOS E IMPUESTOS."},
        {"oficina liquidadora", deed, 3, page3},
        {"Rubricados sellado", deed, 3, page3},
        // Numbered headings in capitals; the numbered sub-clauses in prose
        // belong to them.
        {"Kestrel Southampton", services, 1, page1},
        {"monitoring availability", services, 1, "1. DEFINITIONS"},
        {"account manager", services, 1, "2. SERVICES"},
        {"service credits", services, 1, "2. SERVICES"},
        {"base rate", services, 1, "3. FEES AND PAYMENT"},
        {"consequential loss", services, 2, "5. LIMITATION OF LIABILITY"},
        {"exclusive jurisdiction", services, 2, "7. GOVERNING LAW"},
        // The judgment: its grounds under each section, a ground that goes on
        // over the page break, and the ruling apart from the last ground.
        {"Beatriz Calvo Arranz", judgment, 1, page1},
        {"carpintería metálica Gabilondo", judgment, 1, "PRIMERO.-"},
        {"trámite de conclusiones", judgment, 2, "TERCERO.-"},
        {"conducto notarial quince de enero", judgment, 2, "SEGUNDO.-"},
        {"doctrina cumplimiento defectuoso", judgment, 3, "SEGUNDO.-"},
        {"irregularidades de acabado", judgment, 3, "SEGUNDO.-"},
        {"artículo 394", judgment, 3, "QUINTO.-"},
        {"estimo sustancialmente TALLERES", judgment, 3, page3},
        {"47.670,00", judgment, 4, "Pág. 4 · Extracto Verificado"},
        {"recurso de apelación", judgment, 4, "Pág. 4 · Extracto Verificado"},
        // The minutes: a partner's name and holding meet, on either page of
        // the table; resolutions in mixed case are headings, prose is not.
        {"Purificación Sanz Toro 300", minutes, 2, "Pág. 2 · Extracto Verificado"},
        {"Alicia Carrasco Prieto 900", minutes, 1, "Pág. 1 · Extracto Verificado"},
        {"Alicia Carrasco representado Adolfo", minutes, 1, "Pág. 1 · Extracto Verificado"},
        {"segundo lugar orden del día", minutes, 2, "Pág. 2 · Extracto Verificado"},
        {"balance memoria", minutes, 2, "Primero.- Aprobación de las cuentas anuales del ejercicio 2024."},
        {"reserva legal", minutes, 2, "Segundo.- Aplicación del resultado."},
        {"Revisores del Bernesga", minutes, 3,
         "Tercero.- Nombramiento de auditor de cuentas para los ejercicios 2025, 2026 y 2027."},
        // The agreement: ordinals in capitals with wrapped titles, numbered
        // sub-clauses in prose under them, a clause over the page break.
        {"Albyn Place", nda, 1, page1},
        {"evaluating proposed collaboration", nda, 1,
         "FIRST.- PURPOSE OF THE DISCLOSURE AND PERMITTED USE OF THE INFORMATION"},
        {"source code pricing", nda, 1, "SECOND.- CONFIDENTIAL INFORMATION"},
        {"lawfully possession", nda, 1, "SECOND.- CONFIDENTIAL INFORMATION"},
        {"unauthorised use regain possession", nda, 2, "THIRD.- OBLIGATIONS OF THE RECIPIENT"},
        {"protective order", nda, 2, "THIRD.- OBLIGATIONS OF THE RECIPIENT"},
        {"return destroy", nda, 2, "FOURTH.- RETURN OF MATERIALS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const SearchOutcome outcome = index_->search(c.query, vault_, 25);
        ASSERT_FALSE(outcome.hits.empty());
        const CitationHit& best = outcome.hits.front();
        EXPECT_EQ(best.doc, c.document);
        EXPECT_EQ(best.page, c.page);
        EXPECT_EQ(best.clauseTitle, c.clause);
    }
}

// Every word of four letters or more of each page's text layer is found by
// searching it, on that page; only the running headers and footers that no
// node holds are left out. A word found on more pages than one search lists
// is searched again with a neighbour from the same line.
TEST_F(PrintedDocumentIndexTest, EveryWordOfEveryPageIsFoundOnThatPage)
{
    for (const char* file : allDocuments) {
        const auto document = PdfDocument::open(folder() / file);
        ASSERT_TRUE(document);
        std::vector<std::string> texts;
        for (int i = 0; i < document->pageCount(); ++i)
            texts.push_back(OCRTextSanitizer::clean(document->page(i)->text().utf8()));
        for (int i = 0; i < document->pageCount(); ++i) {
            const std::int64_t page = i + 1;
            const std::string& text = texts[static_cast<std::size_t>(i)];
            ClauseNodeBuilder::DocumentContext context;
            for (int neighbour : {i - 1, i + 1}) {
                if (neighbour < 0 || neighbour >= document->pageCount())
                    continue;
                const auto edges = ClauseNodeBuilder::pageEdges(texts[static_cast<std::size_t>(neighbour)]);
                context.neighbourTops.insert(context.neighbourTops.end(), edges.top.begin(), edges.top.end());
                context.neighbourBottoms.insert(context.neighbourBottoms.end(), edges.bottom.begin(),
                                                edges.bottom.end());
            }
            std::map<std::string, std::vector<std::string>> neighbours; // word -> queries with a neighbour
            std::vector<std::string> lines;
            for (std::size_t start = 0; start <= text.size();) {
                const std::size_t end = std::min(text.find('\n', start), text.size());
                lines.push_back(text.substr(start, end - start));
                start = end + 1;
            }
            const std::vector<bool> header = ClauseNodeBuilder::runningHeaderLines(lines, &context);
            for (std::size_t l = 0; l < lines.size(); ++l) {
                const std::string& line = lines[l];
                if (header[l])
                    continue;
                const std::vector<std::string> all = wordsOf(line);
                for (std::size_t w = 0; w < all.size(); ++w) {
                    if (wordsOf(all[w], 4).empty())
                        continue;
                    auto& queries = neighbours[all[w]];
                    if (w > 0)
                        queries.push_back(all[w - 1] + " " + all[w]);
                    if (w + 1 < all.size())
                        queries.push_back(all[w] + " " + all[w + 1]);
                }
            }
            ASSERT_GT(neighbours.size(), 20u) << file << " page " << page;
            for (const auto& [word, queries] : neighbours) {
                bool found = findsOnPage(word, file, page);
                for (std::size_t q = 0; !found && q < queries.size(); ++q)
                    found = findsOnPage(queries[q], file, page);
                EXPECT_TRUE(found) << "\"" << word << "\" on page " << page << " of " << file;
            }
        }
    }
}

// The chapter of each clause is the chapter heading above it in the
// document, whether on its page or on an earlier one; the text a page
// begins with stands under the chapter in force there. In the deed, the
// sections are the chapters: the stipulations stand under ESTIPULACIONES,
// the points that go on over a page break under EXPONEN, and the closing
// under its own section, apart from the last stipulation.
TEST_F(PrintedDocumentIndexTest, EachClauseStandsUnderTheChapterAboveIt)
{
    const std::map<std::string, std::string> leaseChapters = {
        {"CLÁUSULA PRIMERA. OBJETO", "CAPÍTULO I. OBJETO Y DURACIÓN"},
        {"CLÁUSULA SEGUNDA. DURACIÓN", "CAPÍTULO I. OBJETO Y DURACIÓN"},
        {"CLÁUSULA TERCERA. RENTA", "CAPÍTULO II. RENTA Y GARANTÍAS"},
        {"CLÁUSULA CUARTA. FIANZA Y GARANTÍA ADICIONAL", "CAPÍTULO II. RENTA Y GARANTÍAS"},
        {"CLÁUSULA QUINTA. OBRAS", "CAPÍTULO III. CONSERVACIÓN Y OBRAS"},
        {"CLÁUSULA SEXTA. JURISDICCIÓN", "CAPÍTULO III. CONSERVACIÓN Y OBRAS"},
    };
    const std::map<std::string, std::string> opinionChapters = {
        {"NUMERAL 1. Objeto de la consulta", "CAPÍTULO I. ANTECEDENTES"},
        {"NUMERAL 2. Hechos relevantes", "CAPÍTULO I. ANTECEDENTES"},
        {"NUMERAL 3. Fundamentos", "CAPÍTULO II. CONSIDERACIONES"},
        {"NUMERAL 4. Cuantificación", "CAPÍTULO II. CONSIDERACIONES"},
        {"NUMERAL 5. Conclusión", "CAPÍTULO III. CONCLUSIONES"},
    };
    const std::map<std::string, std::string> deedChapters = {
        {"PRIMERA.- OBJETO.", "ESTIPULACIONES"},
        {"SEGUNDA.- PRECIO Y FORMA DE PAGO.", "ESTIPULACIONES"},
        {"TERCERA.- ENTREGA Y POSESIÓN.", "ESTIPULACIONES"},
        {"CUARTA.- CERTIFICADO DE EFICIENCIA ENERGÉTICA.", "ESTIPULACIONES"},
        {"QUINTA.- SITUACIÓN URBANÍSTICA Y COMUNIDAD.", "ESTIPULACIONES"},
        {"SEXTA.- GASTOS E IMPUESTOS.", "ESTIPULACIONES"},
    };
    // The chapters of the nodes without a clause heading, in order, where
    // they are not simply the chapter in force where a page begins.
    const std::vector<std::string> deedTextChapters = {"Sección General · Pág. 1", "EXPONEN",
                                                       "OTORGAMIENTO Y AUTORIZACIÓN"};

    const struct {
        const char* file;
        const std::map<std::string, std::string>& chapters;
        std::optional<std::vector<std::string>> textChapters;
    } documents[] = {
        {lease, leaseChapters, std::nullopt},
        {opinion, opinionChapters, std::nullopt},
        {deed, deedChapters, deedTextChapters},
    };
    for (const auto& [file, chapters, textChapters] : documents) {
        SCOPED_TRACE(file);
        const auto nodes = tree(file).nodes;
        std::set<std::string> seen;
        std::size_t textNodes = 0;
        std::string inForce = "Sección General · Pág. 1";
        for (const TOCNode& node : nodes) {
            SCOPED_TRACE(node.nodeId + " " + node.clauseTitle);
            const auto expected = chapters.find(node.clauseTitle);
            if (expected != chapters.end()) {
                seen.insert(node.clauseTitle);
                inForce = expected->second;
                EXPECT_EQ(node.chapterTitle, expected->second);
            } else if (textChapters) {
                ASSERT_LT(textNodes, textChapters->size());
                EXPECT_EQ(node.chapterTitle, (*textChapters)[textNodes]);
                ++textNodes;
            } else {
                // The text a page begins with: the end of the clause before it.
                EXPECT_EQ(node.chapterTitle, node.page == 1 ? "Sección General · Pág. 1" : inForce);
            }
            EXPECT_EQ(node.tocPath, std::string(file) + " › " + node.chapterTitle + " › " + node.title);
        }
        EXPECT_EQ(seen.size(), chapters.size());
        EXPECT_EQ(textNodes, textChapters ? textChapters->size() : 0u);
    }

    // A judgment numbers its grounds again in each of its sections; a ground
    // that goes on over a page break keeps its heading, and the ruling stands
    // apart from the last ground, under its own section.
    const std::vector<std::pair<std::string, std::string>> judgmentNodes = {
        {"Sección General · Pág. 1", "Pág. 1 · Extracto Verificado"},
        {"ANTECEDENTES DE HECHO", "PRIMERO.-"},
        {"ANTECEDENTES DE HECHO", "SEGUNDO.-"},
        {"ANTECEDENTES DE HECHO", "TERCERO.-"},
        {"ANTECEDENTES DE HECHO", "TERCERO.-"},
        {"HECHOS PROBADOS", "PRIMERO.-"},
        {"HECHOS PROBADOS", "SEGUNDO.-"},
        {"HECHOS PROBADOS", "TERCERO.-"},
        {"FUNDAMENTOS DE DERECHO", "PRIMERO.-"},
        {"FUNDAMENTOS DE DERECHO", "SEGUNDO.-"},
        {"FUNDAMENTOS DE DERECHO", "SEGUNDO.-"},
        {"FUNDAMENTOS DE DERECHO", "TERCERO.-"},
        {"FUNDAMENTOS DE DERECHO", "CUARTO.-"},
        {"FUNDAMENTOS DE DERECHO", "QUINTO.-"},
        {"FALLO", "Pág. 3 · Extracto Verificado"},
        {"FALLO", "Pág. 4 · Extracto Verificado"},
    };
    std::vector<std::pair<std::string, std::string>> found;
    for (const TOCNode& node : tree(judgment).nodes)
        found.emplace_back(node.chapterTitle, node.clauseTitle);
    EXPECT_EQ(found, judgmentNodes);
}

// A running header and footer printed on every page, and the bilingual
// agreement's footer, are in no node; the attendance table's rows are read
// across, each partner with the holding beside the name, on both pages the
// table covers.
TEST_F(PrintedDocumentIndexTest, RunningLinesStayOutAndTableRowsReadAcross)
{
    const struct {
        const char* file;
        std::vector<std::string> absent;
    } running[] = {
        {judgment, {judgmentCourtName(), "Página"}},
        {bilingual, {bilingualFooterText()}},
    };
    for (const auto& [file, absent] : running) {
        for (const TOCNode& node : tree(file).nodes) {
            for (const std::string& text : absent) {
                EXPECT_EQ((node.clauseTitle + " " + node.fullText).find(text), std::string::npos)
                    << node.nodeId << " holds " << text;
            }
        }
    }

    const auto nodes = tree(minutes).nodes;
    for (const MinutesPartner& partner : minutesPartners()) {
        const std::string row = std::string(partner.name) + " " + partner.shares + " " + partner.percentage;
        EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(),
                                [&](const TOCNode& n) { return n.fullText.find(row) != std::string::npos; }))
            << row;
    }
}

// Spanish on the left, English on the right: no clause holds words of both
// columns, and every heading, wrapped or not, is the whole title of its
// clause.
TEST_F(PrintedDocumentIndexTest, TwoColumnClausesHoldOneColumnEach)
{
    const std::vector<std::string> left = bilingualLeftColumnText();
    const std::vector<std::string> right = bilingualRightColumnText();
    const std::set<std::string> leftWords = wordSet(left), rightWords = wordSet(right);
    const std::set<std::string> shared =
        wordSet({bilingualFooterText(), "ACUERDO DE MANTENIMIENTO · MAINTENANCE AGREEMENT"});
    const auto nodes = tree(bilingual).nodes;
    ASSERT_GE(nodes.size(), 14u);
    for (const TOCNode& node : nodes) {
        SCOPED_TRACE(node.nodeId + " " + node.clauseTitle + ": " + node.fullText);
        std::vector<std::string> onlyLeft, onlyRight;
        for (const std::string& w : wordsOf(node.clauseTitle + " " + node.fullText)) {
            if (shared.count(w) || (leftWords.count(w) && rightWords.count(w)))
                continue;
            if (leftWords.count(w))
                onlyLeft.push_back(w);
            else if (rightWords.count(w))
                onlyRight.push_back(w);
        }
        EXPECT_TRUE(onlyLeft.empty() || onlyRight.empty())
            << onlyLeft.size() << " Spanish and " << onlyRight.size() << " English words, e.g. " << onlyLeft[0]
            << " / " << onlyRight[0];
    }
    for (const auto* column : {&left, &right}) {
        for (const std::string& text : *column) {
            if (!ClauseNodeBuilder::isHeadingLine(text.substr(0, text.find('.') + 1), ClauseNodeBuilder::HeadingKind::clause))
                continue;
            SCOPED_TRACE(text);
            const auto at = std::find_if(nodes.begin(), nodes.end(), [&](const TOCNode& n) {
                return text.rfind(n.clauseTitle, 0) == 0;
            });
            ASSERT_NE(at, nodes.end());
            EXPECT_EQ(at->clauseTitle, text) << at->fullText;
        }
    }
}

// A table of label and amount cells, a tabbed line and a letter-spaced
// title: cells are separate words with a space between them, the title is
// one word, and the clause holding the table is boxed line by line.
TEST_F(PrintedDocumentIndexTest, TableCellsTabsAndLetterSpacing)
{
    for (const char* query : {"Concepto", "Importe", "Tratamiento propuesto", "Clientela perdida", "198.000",
                              "Ingreso computable", "Preaviso omitido", "24.500", "Intereses demora", "3.120",
                              "Ganancia patrimonial", "Burgos", "2025/117", "Colegiada 4471", "Esteban"}) {
        EXPECT_TRUE(findsOnPage(query, opinion, 1)) << query;
    }
    const auto nodes = tree(opinion).nodes;
    const auto table = std::find_if(nodes.begin(), nodes.end(),
                                    [](const TOCNode& n) { return n.clauseTitle == "NUMERAL 4. Cuantificación"; });
    ASSERT_NE(table, nodes.end());
    EXPECT_NE(table->fullText.find("Concepto Importe Tratamiento propuesto Clientela perdida 198.000 € Ingreso "
                                   "computable Preaviso omitido 24.500 € Rendimiento irregular"),
              std::string::npos)
        << table->fullText;
    EXPECT_EQ(nodes.front().fullText.rfind("DICTAMEN Ref.: DJ-2025/117 Burgos, 14 de marzo de 2025", 0), 0u)
        << nodes.front().fullText;
    EXPECT_TRUE(findsOnPage("DICTAMEN", opinion, 1));

    // The clause's visual lines as poppler itself lays out the page: from the
    // first glyph of its body to the last, grouped by row.
    const RawPageLayout raw = rawPageLayout(folder() / opinion, 0);
    const std::string first = "Las cantidades", last = "cinco años.";
    const std::size_t from = raw.text.find(first), to = raw.text.find(last);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    struct Row {
        double top, bottom, left, right;
    };
    std::vector<Row> rows;
    {
        // Boxes are per character: walk the UTF-8 text by code point.
        std::size_t unit = 0;
        for (std::size_t byte = 0; byte < raw.text.size(); ++unit) {
            const unsigned char c = static_cast<unsigned char>(raw.text[byte]);
            const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            if (byte >= from && byte < to + last.size() && !std::isspace(c) && unit < raw.boxes.size()) {
                const CharBox& b = raw.boxes[unit];
                const double mid = (b.y1 + b.y2) / 2;
                auto row = std::find_if(rows.begin(), rows.end(),
                                        [&](const Row& r) { return std::abs((r.top + r.bottom) / 2 - mid) <= 2; });
                if (row == rows.end())
                    rows.push_back(Row{b.y1, b.y2, b.x1, b.x2});
                else
                    *row = Row{std::min(row->top, b.y1), std::max(row->bottom, b.y2), std::min(row->left, b.x1),
                               std::max(row->right, b.x2)};
            }
            byte += len;
        }
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.top < b.top; });
    ASSERT_EQ(rows.size(), 6u); // introduction, header row, three rows, closing line
    const auto document = PdfDocument::open(folder() / opinion);
    const auto pdfPage = document->page(0);
    const std::vector<NormalizedBBox> viewer =
        ForensicLineHighlightResolver::resolveLineBBoxes(*pdfPage, table->fullText, {}, {0, 0}, std::nullopt);
    for (const auto* boxes : {&table->lineBBoxes, &viewer}) {
        ASSERT_EQ(boxes->size(), rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            SCOPED_TRACE(r);
            const NormalizedBBox& box = (*boxes)[r];
            EXPECT_NEAR(box.x, rows[r].left - 3.5, 1.0);
            EXPECT_NEAR(box.x + box.width, rows[r].right + 3.5, 1.0);
            EXPECT_LE(box.y, rows[r].top);
            EXPECT_GE(box.y + box.height, rows[r].bottom);
            // Never down into the next row.
            if (r + 1 < rows.size()) {
                EXPECT_LT(box.y + box.height, (rows[r + 1].top + rows[r + 1].bottom) / 2);
            }
        }
    }
}

// The same lease in the firm's folder and in a client's copy: both vaults
// find it; mounting, indexing or removing one never changes the other; the
// first keeps the identifier it had, so its stored citations still resolve.
TEST_F(PrintedDocumentIndexTest, OneFileInTwoVaults)
{
    const fs::path copy = *dir_ / "Copia cliente";
    fs::create_directories(copy);
    fs::copy_file(folder() / lease, copy / lease, fs::copy_options::overwrite_existing);

    const auto hitsIn = [&](const std::string& vault) {
        std::vector<CitationHit> out;
        for (const CitationHit& hit : index_->search("50123456K", vault, 25).hits)
            if (hit.doc == lease)
                out.push_back(hit);
        return out;
    };
    const CorpusStats firmBefore = index_->corpusStats(vault_);
    const std::vector<CitationHit> firmHits = hitsIn(vault_);
    ASSERT_EQ(firmHits.size(), 1u);
    const std::string firmDocId = firmHits[0].docId;
    const std::string firmNodeId = firmHits[0].nodeId;

    const std::string client = index_->indexFolderReadOnly(copy).id;
    ASSERT_NE(client, vault_);
    const auto whole = [&](const std::string& vault, const std::string& docId, const CorpusStats& stats) {
        SCOPED_TRACE(vault);
        const std::vector<CitationHit> hits = hitsIn(vault);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].vaultId, vault);
        EXPECT_EQ(hits[0].docId, docId);
        EXPECT_EQ(index_->corpusStats(vault), stats);
        const auto section = index_->readSectionNode(hits[0].docId, hits[0].nodeId, 4096);
        ASSERT_TRUE(section);
        EXPECT_EQ(section->doc.vaultId, vault);
    };
    whole(vault_, firmDocId, firmBefore);
    EXPECT_EQ(hitsIn(vault_)[0].nodeId, firmNodeId);
    const CorpusStats clientStats = index_->corpusStats(client);
    EXPECT_EQ(clientStats.documentCount, 1);
    EXPECT_GT(clientStats.clauseCount, 5);
    const std::string clientDocId = hitsIn(client).at(0).docId;
    EXPECT_EQ(clientDocId, VaultDocumentIds::vaultQualifiedDocumentId(firmDocId, client));
    EXPECT_EQ(index_->search("50123456K", std::nullopt, 25).hits.size(), 2u);

    // Indexing the firm's folder again changes nothing for either.
    index_->indexFolderReadOnly(folder());
    whole(vault_, firmDocId, firmBefore);
    whole(client, clientDocId, clientStats);

    // Removing either leaves the other whole.
    index_->removeVault(client);
    whole(vault_, firmDocId, firmBefore);
    index_->indexFolderReadOnly(copy);
    whole(client, clientDocId, clientStats);
    index_->removeVault(vault_);
    whole(client, clientDocId, clientStats);
    EXPECT_EQ(index_->search("50123456K", std::nullopt, 25).hits.size(), 1u);
}

// Operators typed between words, on the printed documents.
TEST_F(PrintedDocumentIndexTest, OperatorsBetweenWordsOnPrintedDocuments)
{
    const auto holds = [](const CitationHit& hit, const std::string& word) {
        for (const std::string& w : wordsOf(hit.clauseTitle + " " + hit.fullText + " " + hit.tocPath + " " + hit.doc))
            if (w.rfind(word, 0) == 0)
                return true;
        return false;
    };
    const struct {
        const char* query;
        std::vector<std::string> all, none;
        std::size_t atLeast;
    } cases[] = {
        {"renta AND fianza", {"renta", "fianza"}, {}, 1},
        {"aval OR burofax", {}, {}, 2},
        {"renta NOT fianza", {"renta"}, {"fianza"}, 2},
        {"clientela NOT preaviso", {"clientela"}, {"preaviso"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const SearchOutcome outcome = index_->search(c.query, vault_, 25);
        EXPECT_FALSE(outcome.isFailClosedBlocked);
        EXPECT_GE(outcome.hits.size(), c.atLeast);
        for (const CitationHit& hit : outcome.hits) {
            for (const std::string& w : c.all)
                EXPECT_TRUE(holds(hit, w)) << hit.nodeId << " lacks " << w;
            for (const std::string& w : c.none)
                EXPECT_FALSE(holds(hit, w)) << hit.nodeId << " has " << w;
        }
    }
    const auto either = index_->search("aval OR burofax", vault_, 25).hits;
    EXPECT_TRUE(std::any_of(either.begin(), either.end(), [](const CitationHit& h) { return h.doc == lease; }));
    EXPECT_TRUE(std::any_of(either.begin(), either.end(), [](const CitationHit& h) { return h.doc == bilingual; }));
}

// poppler reads a turned two-column page in an order of its own; the page
// text of the bilingual agreement turned by 90, 180 or 270 degrees reads as the
// upright one.
TEST_F(PrintedDocumentIndexTest, TurnedTwoColumnPagesReadAsUpright)
{
    const auto pageTexts = [](const fs::path& file) {
        std::vector<std::string> out;
        const auto document = PdfDocument::open(file);
        for (int i = 0; document && i < document->pageCount(); ++i)
            out.push_back(document->page(i)->text().utf8());
        return out;
    };
    const std::vector<std::string> upright = pageTexts(folder() / bilingual);
    ASSERT_EQ(upright.size(), 2u);
    ScratchDir turned;
    for (int degrees : {90, 180, 270}) {
        SCOPED_TRACE(degrees);
        const fs::path file = turned / ("turned" + std::to_string(degrees) + ".pdf");
        fs::copy_file(folder() / bilingual, file);
        setRotation(file, 0, degrees);
        setRotation(file, 1, degrees);
        EXPECT_EQ(pageTexts(file), upright);
    }
}
