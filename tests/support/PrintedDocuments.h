#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Legal documents as a firm's users make them: HTML printed to PDF by
// headless Chromium (the browser's own layout, fonts, justification and
// table drawing), not laid out by the tests.
namespace quillstone::test {

// Prints `html` to `pdf` (A4 or whatever the page rule says, no browser
// header or footer). Throws when Chromium is missing or printing fails.
void printHtmlToPdf(const std::string& html, const std::filesystem::path& pdf);

// A commercial lease: title, place and date, the parties with identity
// numbers and addresses, recitals, then chapters and clauses that run over
// page breaks, and the signatures on a tabbed line.
std::string leaseHtml();

// A legal opinion: a letter-spaced title, a tabbed reference line, a
// preamble, numbered sections whose paragraphs cite articles and clauses at
// line starts, and a table of concepts, amounts and treatments.
std::string opinionHtml();

// A bilingual agreement in two justified columns (Spanish left, English
// right) over two pages, with headings that wrap at different heights in the
// two columns and a footer across both.
std::string bilingualHtml();

// A notarial deed of sale: number, the notary's opening, the parties in
// capitals followed by prose, the deed's sections on lines of their own,
// points "I.- Que..." and stipulations "PRIMERA.- OBJETO." that run over a
// page break, the closing and the signatures. No heading word anywhere.
std::string deedOfSaleHtml();

// A services agreement in English: the parties, numbered headings in
// capitals ("1. DEFINITIONS") and sub-clauses in prose ("2.1 The Supplier
// shall...") under them.
std::string servicesAgreementHtml();

// A civil judgment of four pages: the court's name as a running header and
// "Página N de M" as a footer on every page, the judgment's sections
// ("ANTECEDENTES DE HECHO", "HECHOS PROBADOS", "FUNDAMENTOS DE DERECHO",
// "FALLO") alone on their lines, grounds "PRIMERO.-", "SEGUNDO.-" opening
// their paragraphs, and paragraphs that run over the page breaks.
std::string judgmentHtml();
std::string judgmentCourtName();

// Minutes of a general meeting of partners: the attendance as a table of 30
// rows (partner, shares held, percentage of the capital) that crosses a page
// break, then the resolutions in mixed case ("Primero.- Aprobación de las
// cuentas anuales"), with "Primero, ..." and "en segundo lugar" in prose.
std::string minutesHtml();
// The partners of the attendance table with their shares, as printed.
struct MinutesPartner {
    const char* name;
    const char* shares;
    const char* percentage;
};
const std::vector<MinutesPartner>& minutesPartners();

// A non-disclosure agreement in English: recitals, clauses "FIRST.-",
// "SECOND.-" whose titles wrap, sub-clauses "2.1", "2.2" in prose, and a
// clause that runs over the page break.
std::string ndaHtml();

// Words of the bilingual agreement's left (Spanish) and right (English)
// columns, and of its footer, as written in the HTML.
std::vector<std::string> bilingualLeftColumnText();
std::vector<std::string> bilingualRightColumnText();
std::string bilingualFooterText();

} // namespace quillstone::test
