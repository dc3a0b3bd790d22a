/*
 * Checks the sample corpus generator on two levels: the instrument specs and clause catalog it
 * holds in memory, and the PDF files it writes from them. The file tests each generate into a
 * scratch folder of their own and read the result back with poppler for pages, permissions and
 * text, and with qpdf for encryption and owner rights. The specs are also the reference for the
 * printed text, so a change of wording is followed by the layout test, while the counts and
 * phrases written out here must be changed by hand. The tests share no files, but the owner
 * password setting is an environment variable and so belongs to the whole process.
 */
#include "reading/SampleLegalCorpusGenerator.h"

#include "index/DomainError.h"
#include "support/EvidenceProbe.h"
#include "support/PdfFixtures.h"

#include <gtest/gtest.h>

#include <poppler.h>
#include <poppler/cpp/poppler-document.h>
#include <qpdf/QPDF.hh>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <memory>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;
namespace Gen = quillstone::SampleLegalCorpusGenerator;

namespace {

const char* kContract = "Contrato_Obra_Tramo4_2026.pdf";
const char* kDeed = "Escritura_8412_Convenio_NDA_Socios.pdf";
const char* kOpinion = "Dictamen_Fiscal_Anexo_Fianzas_2026.pdf";

// Counts code points, not bytes: "Cláusula" is 8 here although it takes 9 bytes in UTF-8.
int characterCount(const std::string& utf8)
{
    return icu::UnicodeString::fromUTF8(utf8).countChar32();
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    // compare shortens the range to the text's length, so a text shorter than the prefix is simply
    // unequal and nothing throws.
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string lowered(const std::string& utf8)
{
    std::string out;
    // ICU also lowers accented capitals, which a bytewise tolower would leave alone, and the root
    // locale keeps the result the same on every machine.
    icu::UnicodeString::fromUTF8(utf8).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// True when qpdf, given `password`, reports that it is the owner password.
bool grantsOwnerRights(const fs::path& file, const std::string& password)
{
    // There are two ways to get false. A password that opens nothing makes processFile throw,
    // while the empty password opens the file as an ordinary user and ownerPasswordMatched then
    // says no. A file that cannot be read also ends as false, so a false alone does not prove that
    // the file exists.
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(file.c_str(), password.c_str());
        return pdf.ownerPasswordMatched();
    } catch (const std::exception&) {
        return false;
    }
}

using PageLayout = test::RawPageLayout;

// The index counts from zero; callers holding a page number subtract one.
PageLayout pageLayout(const fs::path& file, int index) { return test::rawPageLayout(file, index); }

// Sets an environment variable for the length of a scope. The destructor removes the variable, so
// later tests in the process find it unset. Only the pointer to the name is kept, so the name must
// outlive the object, as a literal does.
class EnvSetting {
public:
    EnvSetting(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
    ~EnvSetting() { ::unsetenv(name_); }

private:
    const char* name_;
};

} // namespace

TEST(SampleCorpusCatalog, InstrumentsHoldTheirStructureAndProse)
{
    const auto specs = Gen::sampleInstrumentSpecs(true);
    // Stops the test unless there are three specs, because the lines below index both specs and
    // expectedPages by position.
    ASSERT_EQ(specs.size(), 3u);
    EXPECT_EQ(specs[0].filename, kContract);
    EXPECT_EQ(specs[1].filename, kDeed);
    EXPECT_EQ(specs[2].filename, kOpinion);
    EXPECT_TRUE(specs[0].restricted);
    EXPECT_TRUE(specs[1].restricted);
    EXPECT_FALSE(specs[2].restricted);
    EXPECT_FALSE(Gen::sampleInstrumentSpecs(false)[0].restricted);

    const std::size_t expectedPages[] = {12, 6, 5};
    // The totals checked after the loop follow from the pages: 12 + 6 + 5 = 23 pages with two
    // clauses each make 46 clauses. The 57 paragraphs are 11 more than that, so some clauses have
    // more than one.
    int clauses = 0, paragraphs = 0;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        ASSERT_EQ(specs[i].pages.size(), expectedPages[i]) << specs[i].filename;
        for (std::size_t p = 0; p < specs[i].pages.size(); ++p) {
            const PageContent& page = specs[i].pages[p];
            // Page numbers start at one and have no gaps; other tests subtract one from them to
            // reach the page in the file.
            EXPECT_EQ(page.pageNumber, static_cast<int>(p + 1));
            EXPECT_TRUE(startsWith(page.chapter, "CAPÍTULO") || startsWith(page.chapter, "SECCIÓN") ||
                        startsWith(page.chapter, "APARTADO"))
                << page.chapter;
            EXPECT_EQ(page.clauses.size(), 2u);
            for (const ClauseBlock& clause : page.clauses) {
                ++clauses;
                EXPECT_TRUE(startsWith(clause.title, "Cláusula ") || startsWith(clause.title, "Numeral ")) << clause.title;
                for (const std::string& paragraph : clause.paragraphs) {
                    ++paragraphs;
                    // The limits are in characters, so accents do not push a paragraph over the
                    // upper one.
                    const int length = characterCount(paragraph);
                    EXPECT_GE(length, 140) << clause.title;
                    EXPECT_LE(length, 370) << clause.title;
                }
            }
        }
    }
    EXPECT_EQ(clauses, 46);
    EXPECT_EQ(paragraphs, 57);

    const auto catalog = Gen::allSampleClausesCatalog();
    ASSERT_EQ(catalog.size(), 46u);
    EXPECT_EQ(catalog[0].doc, kContract);
    EXPECT_EQ(catalog[0].page, 1);
    EXPECT_EQ(catalog[0].clauseTitle, "Cláusula 1.1 · Objeto del Contrato y Obra Pública Ferroviaria");
    // A catalog body is the clause's paragraphs joined by a single space. The indexing tests
    // compare a node's text with it exactly, so this separator matters beyond this check.
    EXPECT_EQ(catalog[0].body, specs[0].pages[0].clauses[0].paragraphs[0] + " " + specs[0].pages[0].clauses[0].paragraphs[1]);
    EXPECT_EQ(catalog.back().doc, kOpinion);
    EXPECT_EQ(catalog.back().page, 5);
}

TEST(SampleCorpusCatalog, SuggestedSearchesHaveTheirClauses)
{
    struct Case {
        const char* doc;
        const char* titlePrefix;
        std::vector<const char*> phrases;
    };
    // Each prefix ends with a space, so "Cláusula 14.2 " cannot match a longer number such as
    // 14.21. The phrases are in lower case because they are compared with a lowered body.
    const Case cases[] = {
        {kContract, "Cláusula 14.2 ", {"penalización por mora", "fianza de cumplimiento"}},
        {kContract, "Cláusula 19.1 ", {"rescisión anticipada"}},
        {kDeed, "Cláusula 8.4 ", {"confidencialidad"}},
        {kDeed, "Cláusula 9.2 ", {"confidencialidad"}},
        {kOpinion, "Numeral 3.2 ", {"fianza irrevocable de cumplimiento"}},
    };
    const auto catalog = Gen::allSampleClausesCatalog();
    for (const Case& c : cases) {
        const auto entry = std::find_if(catalog.begin(), catalog.end(), [&](const SampleClauseEntry& e) {
            return e.doc == c.doc && startsWith(e.clauseTitle, c.titlePrefix);
        });
        // The entry is dereferenced below, so a missing clause has to end the test here.
        ASSERT_NE(entry, catalog.end()) << c.titlePrefix;
        for (const char* phrase : c.phrases) {
            // Only the body is searched; a phrase that stood in the title alone would not count.
            EXPECT_NE(lowered(entry->body).find(phrase), std::string::npos) << c.titlePrefix << phrase;
        }
    }
}

TEST(SampleCorpusFiles, RestrictedInstrumentsCarryOwnerPasswordAndMappedPermissions)
{
    ScratchDir folder;
    const GeneratedCorpus corpus = Gen::createRealPDFCorpus(folder.path(), true);
    EXPECT_EQ(corpus.rootURL, folder.path());
    EXPECT_EQ(corpus.encryptedContractURL, folder.path() / kContract);
    EXPECT_EQ(corpus.ndaURL, folder.path() / kDeed);
    EXPECT_EQ(corpus.fiscalURL, folder.path() / kOpinion);

    const std::pair<fs::path, int> files[] = {
        {corpus.encryptedContractURL, 12}, {corpus.ndaURL, 6}, {corpus.fiscalURL, 5}};
    for (const auto& [file, pages] : files) {
        // Opens without any password.
        std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
        ASSERT_TRUE(document) << file;
        EXPECT_EQ(document->pages(), pages) << file;
        for (const PdfPageBox& box : pdfPageBoxes(file)) {
            // 612 by 792 points is US Letter, 8.5 by 11 inches at 72 points to the inch.
            EXPECT_DOUBLE_EQ(box.width, 612);
            EXPECT_DOUBLE_EQ(box.height, 792);
        }
        // The fiscal opinion is the one instrument left open, even when the flag is set.
        const bool restricted = file != corpus.fiscalURL;
        EXPECT_EQ(document->is_encrypted(), restricted) << file;
        // Copying and accessibility stay allowed on all three files, so their text can be
        // extracted; the permissions below are withheld from the restricted ones.
        EXPECT_TRUE(document->has_permission(poppler::perm_copy)) << file;
        EXPECT_TRUE(document->has_permission(poppler::perm_accessibility)) << file;
        EXPECT_EQ(document->has_permission(poppler::perm_add_notes), !restricted) << file;
        EXPECT_EQ(document->has_permission(poppler::perm_print), !restricted) << file;
        EXPECT_EQ(document->has_permission(poppler::perm_change), !restricted) << file;
        EXPECT_EQ(document->has_permission(poppler::perm_assemble), !restricted) << file;
        EXPECT_EQ(document->has_permission(poppler::perm_fill_forms), !restricted) << file;
    }

    for (const fs::path& file : {corpus.encryptedContractURL, corpus.ndaURL}) {
        int status = 0;
        // Asks the qpdf command as a second opinion, independent of poppler's reading of the same
        // permission bits. The path is quoted because the command goes through a shell.
        const std::string shown = runCommand("qpdf --show-encryption " + shellQuoted(file.string()), &status);
        EXPECT_EQ(status, 0) << shown;
        // Revision 6 with AESv3 is the 256-bit AES encryption of PDF 2.0.
        EXPECT_NE(shown.find("R = 6"), std::string::npos) << shown;
        EXPECT_NE(shown.find("AESv3"), std::string::npos) << shown;
        for (const char* line : {"extract for accessibility: allowed", "extract for any purpose: allowed",
                                 "print low resolution: not allowed", "print high resolution: not allowed",
                                 "modify document assembly: not allowed", "modify forms: not allowed",
                                 "modify annotations: not allowed", "modify other: not allowed",
                                 "modify anything: not allowed"}) {
            EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
        }
        // Only the owner password unlocks owner rights.
        EXPECT_TRUE(grantsOwnerRights(file, Gen::ownerPassword())) << file;
        // Holds only while QUILLSTONE_SAMPLE_OWNER_PASSWORD is unset, since that setting changes
        // the password the files are written with.
        EXPECT_EQ(Gen::ownerPassword(), "MarbleQuietHarbor7315#xZ");
        EXPECT_FALSE(grantsOwnerRights(file, "")) << file;
        // Differs from the real password only in the case of its last letter, so the comparison
        // must be case-sensitive.
        EXPECT_FALSE(grantsOwnerRights(file, "MarbleQuietHarbor7315#xz")) << file;
        const std::string withOwner = runCommand("qpdf --show-encryption --password=" +
                                                 shellQuoted(Gen::ownerPassword()) + " " + shellQuoted(file.string()));
        EXPECT_NE(withOwner.find("Supplied password is owner password"), std::string::npos) << withOwner;
    }
    const std::string plain = runCommand("qpdf --show-encryption " + shellQuoted(corpus.fiscalURL.string()));
    EXPECT_NE(plain.find("File is not encrypted"), std::string::npos) << plain;
}

TEST(SampleCorpusFiles, ClearedFlagLeavesEveryInstrumentOpen)
{
    ScratchDir folder;
    const GeneratedCorpus corpus = Gen::createRealPDFCorpus(folder.path(), false);
    // The opinion is open with either value of the flag; the contract and the deed are the ones
    // that change here.
    for (const fs::path& file : {corpus.encryptedContractURL, corpus.ndaURL, corpus.fiscalURL}) {
        std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
        ASSERT_TRUE(document) << file;
        EXPECT_FALSE(document->is_encrypted()) << file;
        EXPECT_TRUE(document->has_permission(poppler::perm_add_notes)) << file;
    }
}

TEST(SampleCorpusFiles, OwnerPasswordComesFromTheSetting)
{
    // Must come before the corpus is created, because the password is fixed into the files as they
    // are written.
    EnvSetting setting("QUILLSTONE_SAMPLE_OWNER_PASSWORD", "Another-Owner-Secret-42");
    ScratchDir folder;
    const GeneratedCorpus corpus = Gen::createRealPDFCorpus(folder.path(), true);
    EXPECT_TRUE(grantsOwnerRights(corpus.ndaURL, "Another-Owner-Secret-42"));
    // The setting replaces the built-in password and does not add a second one.
    EXPECT_FALSE(grantsOwnerRights(corpus.ndaURL, "MarbleQuietHarbor7315#xZ"));
}

TEST(SampleCorpusFiles, ClearingRemovesOnlyRegularPdfFiles)
{
    ScratchDir folder;
    ScratchDir outside;
    const fs::path root = folder.path() / "SampleCorpusReadOnly";
    // The folder is filled with one of each kind of entry whose name could be mistaken for an old
    // sample: a directory ending in .pdf, an extension in capitals, a link to a file and a link to
    // a directory. Only regular files with the extension may go, whatever its case.
    fs::create_directories(root / "Carpeta.pdf");
    writeBytes(root / "Carpeta.pdf" / "dentro.pdf", "%PDF-1.4 keep");
    writeBytes(root / "Viejo.PDF", "%PDF-1.4 old sample");
    writeBytes(root / "otro.pdf", "%PDF-1.4 old");
    writeBytes(root / "notas.txt", "notas del usuario");
    writeBytes(outside.path() / "ajeno.pdf", "%PDF-1.4 someone else's");
    fs::create_symlink(outside.path() / "ajeno.pdf", root / "enlace.pdf");
    fs::create_directory_symlink(outside.path(), root / "enlace-carpeta.pdf");

    // The folder already exists and holds other things, so this run has to clear it before
    // writing.
    Gen::createRealPDFCorpus(root, true);

    struct Expectation {
        fs::path path;
        bool exists;
    };
    const Expectation expectations[] = {
        {root / "Viejo.PDF", false},
        {root / "otro.pdf", false},
        {root / "notas.txt", true},
        {root / "Carpeta.pdf" / "dentro.pdf", true},
        {root / "enlace.pdf", true},
        {outside.path() / "ajeno.pdf", true},
        {root / "enlace-carpeta.pdf", true},
        {root / kContract, true},
        {root / kDeed, true},
        {root / kOpinion, true},
    };
    for (const Expectation& e : expectations) {
        // symlink_status looks at the link itself. Plain exists would follow it and so report on
        // the target, which has its own row in the table.
        EXPECT_EQ(fs::exists(fs::symlink_status(e.path)), e.exists) << e.path;
    }
    // The link's target must keep its content as well: it was neither deleted nor written through
    // the link.
    EXPECT_EQ(readBytes(outside.path() / "ajeno.pdf"), "%PDF-1.4 someone else's");
    // No temporary files are left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root)) ++entries;
    // Four survivors (notas.txt, Carpeta.pdf and the two links) plus the three instruments. The
    // iterator does not descend, so dentro.pdf is not counted.
    EXPECT_EQ(entries, 7);
}

TEST(SampleCorpusFiles, FolderThatCannotBeCreatedThrows)
{
    ScratchDir folder;
    writeBytes(folder.path() / "file", "x");
    // A regular file stands where a parent directory is needed. This fails for every user, whereas
    // a folder without write permission would not stop root.
    EXPECT_THROW(Gen::createRealPDFCorpus(folder.path() / "file" / "sub", true), std::filesystem::filesystem_error);
}

TEST(SampleCorpusFiles, TextLayerReadsTopToBottomWithinTheMargins)
{
    ScratchDir folder;
    const GeneratedCorpus corpus = Gen::createRealPDFCorpus(folder.path(), true);
    const auto specs = Gen::sampleInstrumentSpecs(true);
    // Same order as the specs, so one index pairs each file with its spec.
    const fs::path files[] = {corpus.encryptedContractURL, corpus.ndaURL, corpus.fiscalURL};

    for (std::size_t i = 0; i < 3; ++i) {
        const InstrumentSpec& spec = specs[i];
        for (const PageContent& page : spec.pages) {
            const PageLayout layout = pageLayout(files[i], page.pageNumber - 1);
            // Each piece appears after the one before it. Line breaks in the
            // text layer become spaces for the comparison.
            std::string flat = layout.text;
            std::replace(flat.begin(), flat.end(), '\n', ' ');
            std::vector<std::string> order = {spec.headerCode};
            // The instrument's title is printed on the first page only; the check further down
            // makes sure that the others do not carry it.
            if (page.pageNumber == 1) order.push_back(spec.instrumentTitle);
            order.push_back(page.chapter);
            for (const ClauseBlock& clause : page.clauses) {
                order.push_back(clause.title);
                for (const std::string& paragraph : clause.paragraphs) {
                    order.push_back(paragraph.substr(0, 40));
                }
            }
            char folio[64];
            // Three digits with leading zeros: page 5 gives "Folio 005".
            std::snprintf(folio, sizeof folio, "Folio %03d · Instrumento Original", page.pageNumber);
            order.push_back(folio);
            order.push_back("Página " + std::to_string(page.pageNumber) + " de " + std::to_string(spec.pages.size()));

            // The search for each piece starts where the one before it ended, so a piece that is
            // present but too high on the page is not found. That is what proves the reading
            // order.
            std::size_t at = 0;
            for (const std::string& piece : order) {
                // Titles may wrap: compare their first words only.
                const std::string probe = piece.substr(0, std::min<std::size_t>(piece.size(), 24));
                const std::size_t found = flat.find(probe, at);
                ASSERT_NE(found, std::string::npos) << spec.filename << " p" << page.pageNumber << ": " << piece;
                at = found + probe.size();
            }
            // No word is broken across lines: registry numbers such as
            // "4410-2026-00317" must stay searchable as written.
            for (const ClauseBlock& clause : page.clauses) {
                for (const std::string& paragraph : clause.paragraphs) {
                    std::size_t start = 0;
                    while (start < paragraph.size()) {
                        std::size_t end = paragraph.find(' ', start);
                        // The last word has no space after it and runs to the end; start then
                        // moves past the end and the loop stops.
                        if (end == std::string::npos) end = paragraph.size();
                        const std::string word = paragraph.substr(start, end - start);
                        // Searched in the text with its line breaks kept, not in flat, so a word
                        // split over two lines is not found.
                        EXPECT_NE(layout.text.find(word), std::string::npos)
                            << spec.filename << " p" << page.pageNumber << ": " << word;
                        start = end + 1;
                    }
                }
            }
            if (page.pageNumber != 1) {
                EXPECT_EQ(flat.find(spec.instrumentTitle.substr(0, 20)), std::string::npos);
            }

            // Body text stays between the header rule and the footer rule,
            // inside the side margins.
            ASSERT_FALSE(layout.boxes.empty());
            // Coordinates grow downwards from the top of the page. A box ending by 46 belongs to
            // the header and one starting at 748 or lower down to the footer; anything else is
            // body and must end by 736.5. A body line that slid into the strip above the footer
            // therefore fails. The side limits, 43.5 and 568.5, hold for all three.
            for (const test::CharBox& box : layout.boxes) {
                if (box.x2 - box.x1 <= 0) continue; // line feeds
                EXPECT_GE(box.x1, 43.5) << spec.filename << " p" << page.pageNumber;
                EXPECT_LE(box.x2, 612 - 43.5) << spec.filename << " p" << page.pageNumber;
                const bool header = box.y2 <= 46;
                const bool footer = box.y1 >= 792 - 44;
                if (!header && !footer) {
                    EXPECT_LE(box.y2, 792 - 56 + 0.5) << spec.filename << " p" << page.pageNumber;
                }
            }
        }
    }
}

TEST(SampleCorpusFiles, SecondRunRewritesTheSameDocuments)
{
    ScratchDir folder;
    const GeneratedCorpus first = Gen::createRealPDFCorpus(folder.path(), true);
    std::vector<std::vector<std::string>> before;
    for (const fs::path& file : {first.encryptedContractURL, first.ndaURL, first.fiscalURL}) {
        // Page texts are compared, not file bytes: this encryption uses random salts, so two runs
        // with the same content give different bytes.
        before.push_back(pdfPageTexts(file));
    }
    // Runs over a folder that already holds the three files, so it also covers replacing them
    // under the same names.
    const GeneratedCorpus second = Gen::createRealPDFCorpus(folder.path(), true);
    std::size_t i = 0;
    for (const fs::path& file : {second.encryptedContractURL, second.ndaURL, second.fiscalURL}) {
        EXPECT_EQ(pdfPageTexts(file), before[i++]) << file;
    }
}
