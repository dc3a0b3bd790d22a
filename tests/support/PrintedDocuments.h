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

// Words of the bilingual agreement's left (Spanish) and right (English)
// columns, and of its footer, as written in the HTML.
std::vector<std::string> bilingualLeftColumnText();
std::vector<std::string> bilingualRightColumnText();
std::string bilingualFooterText();

} // namespace quillstone::test
