/*
 * Builds small PDFs in a scratch folder, describes a clause in them as a CitationHit, runs the
 * exporter on it and reads the resulting PDF and PNG back through poppler and cairo. The hit
 * carries two things the exporter must reconcile: a path to the original on disk and the digest
 * stored for it earlier. Positions are given in points from the top-left corner and the bitmaps
 * hold two pixels per point, so most expected pixel numbers are a point value doubled, less the
 * offset of the crop. The seal, timestamp, crop window and page view size are also tested through
 * direct calls that need no PDF.
 */
#include "reading/ForensicExporter.h"

#include "index/DomainError.h"
#include "platform/PdfDocument.h"
#include "support/EvidenceProbe.h"
#include "support/PdfFixtures.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <poppler.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <cstdlib>
#include <cstring>
#include <thread>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;
namespace FE = quillstone::ForensicExporter;
using std::chrono::system_clock;

namespace {

// The first text is drawn on page 3 of the fixture PDF, while the second exists only in the hit.
// Finding the second in a certificate's text therefore proves that it was taken from the hit and
// not from the page.
const char* kClauseLine = "CLAUSULA TERCERA. Penalizacion por mora del contratista.";
const std::string kClauseText =
    "Por cada dia natural de atraso se aplicara una penalizacion por mora equivalente al 0.5% del valor "
    "de los trabajos no ejecutados.";

// A text PDF of `pages` US Letter pages: every page carries a heading near
// the top; page 3 also carries the clause's two lines with their baselines
// at 312 and 330 points from the top.
void makeFixturePdf(const fs::path& file, int pages)
{
    // With fewer than three pages no clause is drawn at all, so tests that look at the highlighted
    // clause need `pages` to be at least 3.
    std::vector<FixturePage> content;
    for (int p = 1; p <= pages; ++p) {
        FixturePage page;
        page.lines.push_back(TextLine{72, 80, "Pagina " + std::to_string(p)});
        if (p == 3) {
            page.lines.push_back(TextLine{72, 312, kClauseLine});
            page.lines.push_back(TextLine{72, 330, "Segunda linea de la clausula tercera."});
        }
        content.push_back(page);
    }
    writePdf(file, content);
}

// One page holding only `line`, turned by /Rotate `degrees`.
void makeRotatedPdf(const fs::path& file, int degrees, const char* line)
{
    FixturePage page;
    page.lines.push_back(TextLine{200, 400, line, 20});
    writePdf(file, {page});
    // The rotation is applied to the finished file, so it has to follow writePdf. The 0 is the
    // page index, counted from zero, unlike the page number in a CitationHit.
    setRotation(file, 0, degrees);
}

// Describes the clause on page 3 as a search result would. The path is only turned into strings
// and never opened here, so callers may pass a missing file or a directory. `storedDigest` stands
// for the digest recorded at indexing: passing the real one, a different one or an empty string
// decides which badge the certificate gets.
CitationHit fixtureHit(const fs::path& file, const std::string& storedDigest)
{
    CitationHit hit;
    hit.nodeId = "doc_x_p3_n1";
    hit.filePath = file.string();
    hit.doc = file.filename().string();
    hit.chapterTitle = "CAPÍTULO VII — RESPONSABILIDADES";
    hit.clauseTitle = "Cláusula 14.2 · Penalización por Mora";
    hit.page = 3;
    hit.totalPages = 5;
    hit.fullText = kClauseText;
    hit.snippet = "Por cada dia natural";
    // The clause box covers 298 to 334 points from the top and encloses both line boxes, 300 to
    // 315 and 318 to 333. The baselines drawn by makeFixturePdf, 312 and 330, fall inside those
    // two lines, so the highlights land on real text.
    hit.bbox = NormalizedBBox(72, 298, 400, 36, 612, 792);
    hit.lineBBoxes = {NormalizedBBox(72, 300, 380, 15, 612, 792), NormalizedBBox(72, 318, 250, 15, 612, 792)};
    hit.sha256 = storedDigest;
    return hit;
}

// The certificate page as poppler reads it, line feeds in its text as spaces.
using CertificateText = test::RawPageLayout;

// Replacing line feeds lets a phrase that wraps onto a second line be found with one search. One
// byte is swapped for one byte, so the character positions still match the entries in `boxes`.
CertificateText readCertificate(const std::vector<std::uint8_t>& pdf)
{
    CertificateText out = test::rawPageLayout(pdf, 0);
    std::replace(out.text.begin(), out.text.end(), '\n', ' ');
    return out;
}

// Compares bytes, so case and accents must match exactly and an empty needle is always found.
bool contains(const std::string& haystack, const std::string& needle)
{
    return haystack.find(needle) != std::string::npos;
}

// Top edge (top-left points) of the last occurrence of `needle` in the text layer.
double topOf(const std::vector<std::uint8_t>& pdf, const std::string& needle)
{
    // The search yields a byte offset but the boxes are counted per character, hence the
    // conversion: the "á" of "Cláusula" takes two bytes and one box. The last occurrence is wanted
    // because the location line near the top of the certificate also names the clause. The answer
    // is -1 when the text or its box is missing, which fails any comparison with a real position.
    const test::RawPageLayout page = test::rawPageLayout(pdf, 0);
    const std::size_t at = page.text.rfind(needle); // the last occurrence
    if (at == std::string::npos) return -1;
    const glong index = g_utf8_pointer_to_offset(page.text.c_str(), page.text.c_str() + at);
    return index < static_cast<glong>(page.boxes.size()) ? page.boxes[static_cast<std::size_t>(index)].y1 : -1;
}

// Switches the local time zone for the lifetime of the object. TZ belongs to the whole process, so
// no other thread should be working with local time meanwhile. Both the constructor and the
// destructor call tzset, since the C library keeps its own parsed copy of the variable.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz)
    {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer be valid once the variable is changed.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (saved_) ::setenv("TZ", saved_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at all. That differs from a TZ set to an empty string, and the
    // destructor must unset the variable in the first case but restore it in the second.
    std::optional<std::string> saved_;
};

// The pixels are packed without row padding, so pixel (x, y) is at y * width + x. A PNG that fails
// to decode leaves both sizes at 0 and the vector empty.
struct DecodedPng {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
};

DecodedPng decodePng(const std::vector<std::uint8_t>& png)
{
    DecodedPng out;
    const test::CairoSurface decoded = test::decodedPng(png);
    // A borrowed pointer: `decoded` owns the surface and must stay in scope until the last row has
    // been copied.
    cairo_surface_t* surface = decoded.get();
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        out.width = cairo_image_surface_get_width(surface);
        out.height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        // Rows are copied one at a time because cairo's stride may be larger than four bytes times
        // the width, and the padding must not end up among the pixels.
        for (int y = 0; y < out.height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
            out.argb.insert(out.argb.end(), row, row + out.width);
        }
    }
    return out;
}

// Gives each test its own folder with a fresh five-page original, so a test may change or replace
// the file without affecting the others.
class ForensicExporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file must exist before it is hashed: `digest` is the digest of the bytes just
        // written and plays the part of the one stored at indexing.
        makeFixturePdf(original(), 5);
        digest = sha256Hex(readBytes(original()));
    }
    fs::path original() const { return folder.path() / "Contrato_Prueba.pdf"; }

    ScratchDir folder;
    std::string digest;
    // A fixed moment keeps the printed issue time equal between calls, which the tests comparing
    // whole certificates depend on.
    const system_clock::time_point when = system_clock::from_time_t(1772719629); // 2026-03-05T14:07:09Z
};

} // namespace

TEST_F(ForensicExporterTest, CertificateIsOneLetterPageWithClauseDigestAndRetinaPng)
{
    const CitationHit hit = fixtureHit(original(), digest);
    const ForensicCertificateArtifacts artifacts = FE::generateArtifacts(hit, std::nullopt, when);

    EXPECT_EQ(artifacts.computedSHA256, digest);
    EXPECT_EQ(artifacts.computedSHA256.size(), 64u);
    EXPECT_EQ(artifacts.firmSeal, "CERTIFICADO DE EVIDENCIA DOCUMENTAL · QUILLSTONE");

    const CertificateText page = readCertificate(artifacts.pdfData);
    EXPECT_EQ(page.pages, 1);
    EXPECT_DOUBLE_EQ(page.width, 612);
    EXPECT_DOUBLE_EQ(page.height, 792);
    for (const std::string& piece : {
             std::string("CERTIFICADO DE EVIDENCIA DOCUMENTAL · QUILLSTONE"),
             std::string("EXTRACTO DOCUMENTAL PROTEGIDO · SOLO LECTURA"),
             std::string("ORIGINAL INTACTO"),
             std::string("EXPEDIENTE / ARCHIVO ORIGINAL:"),
             std::string("Contrato_Prueba.pdf"),
             std::string("UBICACIÓN DE LA CLÁUSULA:"),
             std::string("CAPÍTULO VII — RESPONSABILIDADES · Cláusula 14.2 · Penalización por Mora"),
             std::string("FOLIO / PÁG.: Pág. 3 de 5"),
             std::string("FECHA Y HORA DE EMISIÓN: ") + artifacts.timestampISO,
             std::string("VISTA VERIFICADA DEL INSTRUMENTO ORIGINAL (Pág. 3 de 5)"),
             std::string("Por cada dia natural de atraso"),
             std::string("trabajos no ejecutados."),
             std::string("RAZÓN SOCIAL / TITULAR DEL CERTIFICADO:"),
             std::string("SELLO DIGITAL DE INTEGRIDAD (CÓDIGO DEL ARCHIVO ORIGINAL EN DISCO):"),
             digest,
         }) {
        EXPECT_TRUE(contains(page.text, piece)) << piece << "\n---\n" << page.text;
    }

    // A Letter page of 612 x 792 points at two pixels per point.
    EXPECT_EQ(pngSize(artifacts.pngData), std::make_pair(1224, 1584));
    // 8 bits per sample, RGBA (colour type 6), even though the page is opaque.
    ASSERT_GT(artifacts.pngData.size(), 26u);
    // In a PNG the signature takes 8 bytes, the first chunk's length and type 8 more, and width
    // and height another 8. That puts the bit depth at offset 24 and the colour type at 25.
    EXPECT_EQ(artifacts.pngData[24], 8);
    EXPECT_EQ(artifacts.pngData[25], 6);
    const DecodedPng png = decodePng(artifacts.pngData);
    EXPECT_EQ(png.width, 1224);
    EXPECT_EQ(png.height, 1584);
}

TEST_F(ForensicExporterTest, BadgeComparesTheOriginalWithTheDigestStoredAtIndexing)
{
    // The hit and the expected digest are functions, not values, because some cases change the
    // file. `hit` runs at the start of its own round, and `printed` must run after it and before
    // the file is restored, so that it hashes the same bytes the exporter read.
    struct Case {
        const char* name;
        std::function<CitationHit()> hit;
        std::string badge;
        std::function<std::string()> printed; // digest expected on the certificate
    };
    // Kept in memory so that every round can begin with the file as it was when `digest` was
    // computed.
    const std::string pristine = readBytes(original());
    const fs::path gone = folder.path() / "Borrado.pdf";
    // With no file left to hash, the stored digest is the one expected on the certificate, so it
    // is given a value that can be recognised there.
    const std::string storedForGone(64, 'a');
    const Case cases[] = {
        {"intact", [&] { return fixtureHit(original(), digest); }, "ORIGINAL INTACTO", [&] { return digest; }},
        {"stored upper-case", [&] {
             // The comparison must ignore letter case, while the digest printed is still the
             // lower-case one computed from the file.
             std::string upper = digest;
             for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return fixtureHit(original(), upper);
         }, "ORIGINAL INTACTO", [&] { return digest; }},
        {"changed since indexing", [&] {
             // The hit is made first, so it keeps the old digest. The expected digest is worked
             // out later from the longer file, which makes the two differ as they would after an
             // edit.
             CitationHit hit = fixtureHit(original(), digest);
             std::string bytes = readBytes(original());
             bytes += "\n% appended after indexing\n";
             writeBytes(original(), bytes);
             return hit;
         }, "ORIGINAL MODIFICADO DESDE LA INDEXACIÓN", [&] { return sha256Hex(readBytes(original())); }},
        {"file gone", [&] { return fixtureHit(gone, storedForGone); }, "ARCHIVO ORIGINAL NO DISPONIBLE",
         [&] { return storedForGone; }},
        {"nothing stored", [&] { return fixtureHit(original(), ""); }, "SIN HUELLA DE INDEXACIÓN PARA COMPARAR",
         [&] { return sha256Hex(readBytes(original())); }},
    };
    for (const Case& c : cases) {
        const CitationHit hit = c.hit();
        const ForensicCertificateArtifacts artifacts = FE::generateArtifacts(hit, std::nullopt, when);
        const CertificateText page = readCertificate(artifacts.pdfData);
        const std::string printed = c.printed();
        EXPECT_EQ(artifacts.computedSHA256, printed) << c.name;
        EXPECT_TRUE(contains(page.text, printed)) << c.name;
        // The badge may wrap inside its box: compare without line breaks.
        std::string flat;
        for (char ch : page.text) flat += ch;
        // Runs of spaces are reduced to one. A line break already turned into a space may stand
        // next to a real one, giving "ORIGINAL  MODIFICADO", which would not match the badge text.
        std::string squeezed;
        for (std::size_t i = 0; i < flat.size(); ++i) {
            if (flat[i] == ' ' && !squeezed.empty() && squeezed.back() == ' ') continue;
            squeezed += flat[i];
        }
        EXPECT_TRUE(contains(squeezed, c.badge)) << c.name << "\n" << page.text;
        if (c.badge != "ORIGINAL INTACTO") {
            EXPECT_FALSE(contains(page.text, "ORIGINAL INTACTO")) << c.name;
        }
        writeBytes(original(), pristine); // undo the change for the next case
    }
}

TEST_F(ForensicExporterTest, MissingOriginalPrintsStoredDigestWithoutPageViewAndTallPanel)
{
    // A digest of unrelated bytes: if it is printed, it can only have come from the hit and not
    // from hashing the fixture.
    const std::string stored = sha256Hex("indexed bytes");
    const CitationHit present = fixtureHit(original(), digest);
    const CitationHit missing = fixtureHit(folder.path() / "no-such.pdf", stored);

    const auto withCrop = FE::generateArtifacts(present, std::nullopt, when);
    const auto withoutCrop = FE::generateArtifacts(missing, std::nullopt, when);
    EXPECT_EQ(withoutCrop.computedSHA256, stored);
    const CertificateText page = readCertificate(withoutCrop.pdfData);
    EXPECT_FALSE(contains(page.text, "VISTA VERIFICADA"));
    EXPECT_TRUE(contains(page.text, stored));

    // The clause panel's title sits 8 points below the panel's top edge:
    // 439 below the page top with a page view, 246 without.
    EXPECT_NEAR(topOf(withCrop.pdfData, "Cláusula 14.2"), 447, 4);
    // Without a page view the panel starts 193 points higher, 439 - 246, and the title moves up
    // with it from 447 to 254.
    EXPECT_NEAR(topOf(withoutCrop.pdfData, "Cláusula 14.2"), 254, 4);
}

TEST_F(ForensicExporterTest, ClauseWithoutFullTextPrintsItsSnippet)
{
    CitationHit hit = fixtureHit(original(), digest);
    hit.fullText.clear();
    // This wording occurs neither in the fixture PDF nor in the other fields of the hit, so a
    // match shows that the snippet took the place of the empty full text.
    hit.snippet = "Extracto hallado: pena convencional por mora del contratista";
    const CertificateText page = readCertificate(FE::generateArtifacts(hit, std::nullopt, when).pdfData);
    EXPECT_TRUE(contains(page.text, hit.snippet)) << page.text;
}

TEST_F(ForensicExporterTest, UnreadableOriginalFailsWithTheDigestError)
{
    // A directory exists but cannot be read as a file. Unlike a missing original, which still
    // gives a certificate with the stored digest, this case must raise an error.
    const fs::path directory = folder.path() / "carpeta.pdf";
    fs::create_directory(directory);
    EXPECT_THROW(FE::generateArtifacts(fixtureHit(directory, digest), std::nullopt, when), std::system_error);
}

TEST_F(ForensicExporterTest, PagesThatCannotBeDrawnDropOnlyThePageView)
{
    struct Case {
        std::int64_t page;
        bool pageView;
        const char* folio;
    };
    // Page numbers below 1 still get a page view, while the folio prints the number just as
    // stored. Page 5 is the last one that exists and 6 the first beyond the end, where the view
    // disappears but the certificate is still made.
    const Case cases[] = {{0, true, "FOLIO / PÁG.: Pág. 0 de 5"},
                          {-4, true, "FOLIO / PÁG.: Pág. -4 de 5"},
                          {5, true, "FOLIO / PÁG.: Pág. 5 de 5"},
                          {6, false, "FOLIO / PÁG.: Pág. 6 de 5"},
                          {1000000, false, "FOLIO / PÁG.: Pág. 1000000 de 5"}};
    for (const Case& c : cases) {
        CitationHit hit = fixtureHit(original(), digest);
        hit.page = c.page;
        const CertificateText page = readCertificate(FE::generateArtifacts(hit, std::nullopt, when).pdfData);
        EXPECT_EQ(contains(page.text, "VISTA VERIFICADA"), c.pageView) << c.page;
        EXPECT_TRUE(contains(page.text, c.folio)) << c.page << "\n" << page.text;
    }
    // A page too large for a bitmap at twice its size.
    FixturePage huge;
    // Doubled, this is 28800 x 28800 pixels, about 3.3 GB at four bytes per pixel.
    huge.width = 14400;
    huge.height = 14400;
    huge.lines.push_back(TextLine{72, 300, kClauseLine});
    const fs::path poster = folder.path() / "Plano_Gigante.pdf";
    writePdf(poster, {huge});
    CitationHit posterHit = fixtureHit(poster, sha256Hex(readBytes(poster)));
    // fixtureHit sets page 3, but the poster has a single page. Left at 3, the view would be
    // dropped because the page does not exist, and the size limit would go untested.
    posterHit.page = 1;
    const CertificateText posterPage = readCertificate(FE::generateArtifacts(posterHit, std::nullopt, when).pdfData);
    EXPECT_FALSE(contains(posterPage.text, "VISTA VERIFICADA"));
    EXPECT_TRUE(contains(posterPage.text, "ORIGINAL INTACTO"));

    // Page 0 reads page 1.
    const auto first = FE::renderHighlightedPageImage(original(), 1, NormalizedBBox(72, 60, 100, 30, 612, 792), {});
    // The box from 60 to 90 points covers the heading with its baseline at 80, which reads "Pagina
    // 1" on page 1 and differs on the others. Equal pixels therefore mean that the same page was
    // drawn.
    const auto zero = FE::renderHighlightedPageImage(original(), 0, NormalizedBBox(72, 60, 100, 30, 612, 792), {});
    ASSERT_TRUE(first && zero);
    EXPECT_EQ(first->rgb, zero->rgb);
    EXPECT_FALSE(FE::renderHighlightedPageImage(original(), 6, NormalizedBBox(), {}));
    EXPECT_FALSE(FE::renderHighlightedPageImage(folder.path() / "none.pdf", 1, NormalizedBBox(), {}));
    // This file can be opened but not parsed as a PDF. Like the missing file and the page beyond
    // the end, it must give no image instead of an exception.
    writeBytes(folder.path() / "not-a.pdf", "plain text, not a PDF");
    EXPECT_FALSE(FE::renderHighlightedPageImage(folder.path() / "not-a.pdf", 1, NormalizedBBox(), {}));
}

TEST(ForensicSeal, FirmNameRule)
{
    struct Case {
        std::optional<std::string> firm;
        std::string line1, line2, seal;
    };
    const std::string plain = "CERTIFICADO DE EVIDENCIA DOCUMENTAL · QUILLSTONE";
    // A name that is absent, empty or nothing but white space selects the default texts. Otherwise
    // the name is trimmed, printed in capitals in the header and kept in its own case in the seal.
    // "straße" becoming "STRASSE" shows that capitals can be longer than the input, so converting
    // character by character in place is not enough.
    const Case cases[] = {
        {std::nullopt, plain, "EXTRACTO DOCUMENTAL PROTEGIDO · SOLO LECTURA", plain},
        {"", plain, "EXTRACTO DOCUMENTAL PROTEGIDO · SOLO LECTURA", plain},
        {" \n\t \r\n ", plain, "EXTRACTO DOCUMENTAL PROTEGIDO · SOLO LECTURA", plain},
        {"  Bufete Ñandú y Asociados\n", "BUFETE ÑANDÚ Y ASOCIADOS",
         "CERTIFICADO DE EVIDENCIA DOCUMENTAL · EXTRACTO SOLO LECTURA", "Bufete Ñandú y Asociados"},
        {"straße", "STRASSE", "CERTIFICADO DE EVIDENCIA DOCUMENTAL · EXTRACTO SOLO LECTURA", "straße"},
    };
    for (const Case& c : cases) {
        const FE::Seal seal = FE::sealFor(c.firm);
        EXPECT_EQ(seal.headerLine1, c.line1);
        EXPECT_EQ(seal.headerLine2, c.line2);
        EXPECT_EQ(seal.sealText, c.seal);
    }
}

TEST_F(ForensicExporterTest, FirmNameAppearsUpperCasedInHeaderAndHolder)
{
    const auto artifacts = FE::generateArtifacts(fixtureHit(original(), digest), "  Bufete Ñandú  ", when);
    EXPECT_EQ(artifacts.firmSeal, "Bufete Ñandú");
    const CertificateText page = readCertificate(artifacts.pdfData);
    EXPECT_TRUE(contains(page.text, "CERTIFICADO DE EVIDENCIA DOCUMENTAL · EXTRACTO SOLO LECTURA"));
    // Header line and holder line both.
    const std::size_t first = page.text.find("BUFETE ÑANDÚ");
    // This has to stop the test on failure: adding 1 to npos wraps round to 0, and the next search
    // would then start from the beginning of the text.
    ASSERT_NE(first, std::string::npos) << page.text;
    EXPECT_NE(page.text.find("BUFETE ÑANDÚ", first + 1), std::string::npos) << page.text;
    EXPECT_FALSE(contains(page.text, "QUILLSTONE"));
}

TEST(ForensicTimestamp, ZoneOffsetWithoutFractions)
{
    struct Case {
        const char* tz;
        const char* expected;
    };
    // The 987 milliseconds must be dropped and not rounded, so the seconds stay at 09 in every
    // zone.
    const auto when = system_clock::from_time_t(1772719629) + std::chrono::milliseconds(987);
    // POSIX zone strings count hours west of Greenwich, so "<-06>6" is six hours behind UTC and
    // "<+0530>-5:30" is ahead of it: 14:07:09 plus 5:30 gives 19:37:09. The half-hour zones check
    // that minutes are carried in both directions.
    const Case cases[] = {
        {"UTC0", "2026-03-05T14:07:09Z"},
        {"<-06>6", "2026-03-05T08:07:09-06:00"},
        {"<+0530>-5:30", "2026-03-05T19:37:09+05:30"},
        {"<-0230>2:30", "2026-03-05T11:37:09-02:30"},
    };
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.tz);
        EXPECT_EQ(FE::isoTimestamp(when), c.expected) << c.tz;
    }
}

TEST(ForensicCropWindow, StaysInsideTheRaster)
{
    struct Case {
        const char* name;
        int width, height;
        double top, boxHeight;
        FE::PixelWindow expected;
    };
    // All values are raster pixels. For "middle", the window starts 52 rows above the box, 600 -
    // 52 = 548, and is 80 + 104 = 184 rows tall, with 48 columns left out on each side. Fewer than
    // 160 rows are raised to 160, as 10 + 104 = 114 is. At the bottom, 1448 + 184 would pass row
    // 1584, so 136 rows remain, while a box far below is pulled up to 1584 - 160 = 1424. On the
    // narrow raster the width is what remains right of column 48.
    const Case cases[] = {
        {"middle", 1224, 1584, 600, 80, {48, 548, 1128, 184}},
        {"small box gets 160 rows", 1224, 1584, 600, 10, {48, 548, 1128, 160}},
        {"top of page starts at row 0", 1224, 1584, 20, 40, {48, 0, 1128, 160}},
        {"bottom is cut at the last row", 1224, 1584, 1500, 80, {48, 1448, 1128, 136}},
        {"box below the page", 1224, 1584, 5000, 80, {48, 1424, 1128, 160}},
        {"box above the page", 1224, 1584, -900, 40, {48, 0, 1128, 160}},
        {"not a number", 1224, 1584, std::nan(""), std::nan(""), {48, 0, 1128, 160}},
        {"narrow raster", 100, 100, 10, 10, {48, 0, 52, 100}},
    };
    for (const Case& c : cases) {
        const FE::PixelWindow w = FE::cropWindow(c.width, c.height, c.top, c.boxHeight);
        EXPECT_EQ(w, c.expected) << c.name << ": " << w.x << "," << w.y << " " << w.width << "x" << w.height;
        EXPECT_GE(w.x, 0) << c.name;
        EXPECT_GE(w.y, 0) << c.name;
        EXPECT_GE(w.width, 1) << c.name;
        EXPECT_GE(w.height, 1) << c.name;
        EXPECT_LE(w.x + w.width, c.width) << c.name;
        EXPECT_LE(w.y + w.height, c.height) << c.name;
    }
}

TEST(ForensicPageView, CropIsScaledIntoTheBoxKeepingItsAspect)
{
    // The crop is fitted into 512 x 157 points and the tighter side decides. A crop of 1128 x 200
    // fills the width and becomes about 90.8 high; one of 300 x 900 fills the height and becomes
    // about 52.3 wide.
    const FE::DrawnSize wide = FE::pageViewSize(1128, 200);
    EXPECT_DOUBLE_EQ(wide.width, 512);
    EXPECT_NEAR(wide.height, 512 * 200 / 1128.0, 1e-9);
    const FE::DrawnSize tall = FE::pageViewSize(300, 900);
    EXPECT_DOUBLE_EQ(tall.height, 157);
    EXPECT_NEAR(tall.width, 157 * 300 / 900.0, 1e-9);
    EXPECT_LT(tall.width, 512);
}

TEST_F(ForensicExporterTest, CropHighlightsEveryLineBoxWithFillAndRule)
{
    const CitationHit hit = fixtureHit(original(), digest);
    const auto crop = FE::renderHighlightedPageImage(original(), 3, hit.bbox, hit.lineBBoxes);
    ASSERT_TRUE(crop);
    // Window: top = 298*2 - 52 = 544, 36*2 + 104 = 176 rows; left 48, 1128 wide.
    EXPECT_EQ(crop->width, 1128);
    EXPECT_EQ(crop->height, 176);
    // Takes crop coordinates, not page coordinates. A point x on the page is at 2x - 48 and a
    // point y at 2y - 544, so 440 points across and 302 down is pixel (832, 60). The data holds
    // three bytes per pixel without row padding.
    auto pixel = [&](int x, int y) {
        const std::size_t at = (static_cast<std::size_t>(y) * crop->width + x) * 3;
        return std::array<int, 3>{crop->rgb[at], crop->rgb[at + 1], crop->rgb[at + 2]};
    };
    // The colours are tested as ranges because the fill is blended with the page beneath it. The
    // rule is told from the fill by its much lower blue value, below 150, where the fill stays
    // above it.
    auto isFill = [](std::array<int, 3> p) { return p[0] > 240 && p[1] > 220 && p[1] < 245 && p[2] < 210 && p[2] > 150; };
    auto isRule = [](std::array<int, 3> p) { return p[0] > 190 && p[1] < 215 && p[2] < 150; };
    auto isWhite = [](std::array<int, 3> p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; };
    // Probe box 1 (72...452 pt) right of its text, at 440 pt.
    const int x = 2 * 440 - 48;
    const int line1Middle = 2 * 302 - 544; // within box 1 (300...315), above the text's ink
    EXPECT_TRUE(isFill(pixel(x, line1Middle))) << pixel(x, line1Middle)[0] << "," << pixel(x, line1Middle)[1] << "," << pixel(x, line1Middle)[2];
    // Box 1 ends at 315 points, so its last row in the crop is 630 - 544 - 1 = 85, and the rule is
    // expected along that bottom edge.
    EXPECT_TRUE(isRule(pixel(x, 2 * 315 - 544 - 1)));
    // Box 2 ends at 322 pt: 440 pt lies outside it on its row.
    EXPECT_TRUE(isWhite(pixel(x, 2 * 326 - 544)));
    EXPECT_TRUE(isFill(pixel(2 * 300 - 48, 2 * 320 - 544)));
    // Left of every box: untouched page.
    EXPECT_TRUE(isWhite(pixel(2 * 60 - 48, line1Middle)));

    // Without line boxes the clause box itself is highlighted: 460 pt is
    // inside it (72...472) but outside both line boxes.
    const auto single = FE::renderHighlightedPageImage(original(), 3, hit.bbox, {hit.bbox});
    ASSERT_TRUE(single);
    // `pixel` reads from the first crop only, so the index into the second is written out here.
    // Both crops are made for the same clause box and so share the same window and offsets.
    const std::size_t at = (static_cast<std::size_t>(2 * 302 - 544) * single->width + (2 * 460 - 48)) * 3;
    EXPECT_TRUE(isFill({single->rgb[at], single->rgb[at + 1], single->rgb[at + 2]}));
    // The same position in the first crop is plain paper, which shows that line boxes replace the
    // clause box and are not added to it.
    EXPECT_TRUE(isWhite(pixel(2 * 460 - 48, 2 * 302 - 544)));
}

TEST_F(ForensicExporterTest, RotatedAndShiftedPagesHighlightTheTextWhereItIsShown)
{
    struct Case {
        int degrees;
        double dx, dy; // media box moved away from the origin
    };
    for (const Case& c : {Case{90, 0, 0}, Case{180, 0, 0}, Case{270, 0, 0}, Case{0, 150, -80}, Case{90, 40, 60}}) {
        const int degrees = c.degrees;
        // The shift is part of the name because 90 degrees occurs twice, once with and once
        // without a moved media box.
        const fs::path file = folder.path() / ("girada" + std::to_string(degrees) + "_" + std::to_string(c.dx) + ".pdf");
        makeRotatedPdf(file, degrees, "MARCA");
        if (c.dx != 0 || c.dy != 0) shiftMediaBox(file, c.dx, c.dy);
        // The stored box comes from the page's own text layer, as indexing makes it.
        const std::unique_ptr<PdfDocument> document = PdfDocument::open(file);
        ASSERT_TRUE(document);
        const std::unique_ptr<PdfPage> page = document->page(0);
        const auto range = page->text().findFolded("MARCA");
        ASSERT_TRUE(range) << degrees;
        const auto lines = page->text().selectionsByLine(*range);
        ASSERT_EQ(lines.size(), 1u);
        ASSERT_TRUE(lines[0].bounds);
        // The text layer reports bounds in PDF user space, which knows nothing of how the page is
        // turned when shown. The conversion applies the page's geometry, so that the box lies
        // where a reader sees the word.
        const PdfRect topLeft = page->geometry().userToTopLeft(*lines[0].bounds);
        const NormalizedBBox box(topLeft.x, topLeft.y, topLeft.width, topLeft.height, 612, 792);

        const auto crop = FE::renderHighlightedPageImage(file, 1, box, {box});
        ASSERT_TRUE(crop) << degrees;
        // Every dark pixel of the word must lie under the yellow fill: ink
        // seen through it turns olive (red well above blue).
        int dark = 0, tinted = 0;
        // Bare fill adds up to well over 330 across the three channels, so the limit picks out ink
        // alone. Plain black or grey ink has nearly equal red and blue and would count as dark but
        // not as tinted, which is how a misplaced highlight is noticed.
        for (std::size_t i = 0; i + 2 < crop->rgb.size(); i += 3) {
            const int r = crop->rgb[i], g = crop->rgb[i + 1], b = crop->rgb[i + 2];
            if (r + g + b < 330) {
                ++dark;
                if (r - b > 40) ++tinted;
            }
        }
        // Without this lower bound the next check would also pass on an empty crop, where both
        // counts are 0.
        EXPECT_GT(dark, 50) << degrees;
        EXPECT_EQ(tinted, dark) << degrees;
    }
}

TEST_F(ForensicExporterTest, LongTextsStayInTheirRectanglesWithoutOverlapping)
{
    CitationHit hit = fixtureHit(original(), digest);
    // The name has a run of 120 letters without a space, and the firm name below has 200, so
    // wrapping at word boundaries alone cannot make them fit.
    hit.doc = std::string(12, 'X') + "_" + std::string(120, 'n') + ".pdf";
    std::string longText;
    for (int i = 0; i < 60; ++i) longText += "La parte obligada cubrira la pena convencional pactada sin demora alguna. ";
    hit.fullText = longText + "\n\n\n" + longText;
    // Cutting by bytes is harmless here because the repeated sentence is pure ASCII; an accented
    // letter could be split in two.
    hit.chapterTitle = longText.substr(0, 300);
    hit.clauseTitle = "Cláusula 99.9 · " + longText.substr(0, 200);
    const std::string firm(200, 'W');
    const auto artifacts = FE::generateArtifacts(hit, firm, when);
    const CertificateText page = readCertificate(artifacts.pdfData);
    ASSERT_FALSE(page.boxes.empty());
    EXPECT_TRUE(contains(page.text, "…")) << "truncated texts end in an ellipsis\n" << page.text;
    EXPECT_TRUE(contains(page.text, digest)) << "the digest is never truncated";

    // No two glyphs overlap (beyond anti-aliasing slack), and all stay in
    // the page border.
    std::vector<test::CharBox> glyphs;
    // Boxes half a point or less in width or height are left out, as there is too little of them
    // to overlap anything visibly.
    for (const test::CharBox& b : page.boxes) {
        if (b.x2 - b.x1 > 0.5 && b.y2 - b.y1 > 0.5) glyphs.push_back(b);
    }
    for (const test::CharBox& b : glyphs) {
        EXPECT_GE(b.x1, 28);
        EXPECT_LE(b.x2, 584);
        EXPECT_GE(b.y1, 28);
        EXPECT_LE(b.y2, 764);
    }
    int overlaps = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        for (std::size_t j = i + 1; j < glyphs.size(); ++j) {
            // Width and height of the area two boxes share; either is negative when they lie
            // apart. Both limits must be passed to count, so neighbours spanning 100 to 106 and
            // 105.5 to 111 share only 0.5 points across and are accepted.
            const double w = std::min(glyphs[i].x2, glyphs[j].x2) - std::max(glyphs[i].x1, glyphs[j].x1);
            const double h = std::min(glyphs[i].y2, glyphs[j].y2) - std::max(glyphs[i].y1, glyphs[j].y1);
            if (w > 0.8 && h > 1.5) ++overlaps;
        }
    }
    EXPECT_EQ(overlaps, 0);
}

TEST_F(ForensicExporterTest, PngAndPdfShowTheSameDrawing)
{
    const auto artifacts = FE::generateArtifacts(fixtureHit(original(), digest), "Bufete", when);
    const DecodedPng png = decodePng(artifacts.pngData);
    // The loop below uses 1224 as the row length of the decoded PNG. A failed decode has width 0
    // and no pixels, so going on would read outside the vector.
    ASSERT_EQ(png.width, 1224);
    // The document reads straight from this buffer, so `artifacts` has to outlive it.
    std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(
        reinterpret_cast<const char*>(artifacts.pdfData.data()), static_cast<int>(artifacts.pdfData.size())));
    ASSERT_TRUE(document);
    std::unique_ptr<poppler::page> page(document->create_page(0));
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    // 144 dpi is two pixels per point, the scale of the PNG, so the two images can be compared
    // pixel by pixel without resampling.
    const poppler::image image = renderer.render_page(page.get(), 144, 144);
    ASSERT_EQ(image.width(), 1224);
    ASSERT_EQ(image.height(), 1584);
    double difference = 0;
    for (int y = 0; y < 1584; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.const_data() + y * image.bytes_per_row());
        for (int x = 0; x < 1224; ++x) {
            const std::uint32_t a = row[x], b = png.argb[static_cast<std::size_t>(y) * 1224 + x];
            // Only the three colour bytes are compared; the top byte is skipped. Poppler's rows
            // may be padded, which is why its row is found through bytes_per_row, while the
            // decoded PNG is indexed as one packed array.
            for (int shift : {0, 8, 16}) {
                difference += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
            }
        }
    }
    // Mean difference per channel: rasteriser differences only.
    EXPECT_LT(difference / (1224.0 * 1584 * 3), 2.0);
}

TEST_F(ForensicExporterTest, ConcurrentCallsOnTwoThreadsGiveIdenticalCertificates)
{
    // Four calls run at once on the same hit, which they only read. Each thread writes to its own
    // element of `results`, so no lock is needed, and `i` is captured by value because the loop
    // goes on changing it.
    const CitationHit hit = fixtureHit(original(), digest);
    ForensicCertificateArtifacts results[4];
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] { results[i] = FE::generateArtifacts(hit, "Bufete", when); });
    }
    // All threads must be joined before any result is compared, since joining is what makes their
    // writes visible here.
    for (std::thread& t : threads) t.join();
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(results[i].pngData, results[0].pngData);
        EXPECT_EQ(results[i].computedSHA256, results[0].computedSHA256);
    }
}

// Bitmaps are kept between calls: a certificate drawn after a different one
// (another page, no page view at all) must match one drawn first.
TEST_F(ForensicExporterTest, EarlierCertificatesLeaveNoTraceInLaterOnes)
{
    const CitationHit hit = fixtureHit(original(), digest);
    CitationHit missing = hit;
    missing.filePath = (folder.path() / "gone.pdf").string();
    CitationHit otherPage = hit;
    otherPage.page = 2;
    // A box near the foot of another page without line boxes gives a different crop and highlight,
    // so anything left over in a reused bitmap would show up in the last certificate.
    otherPage.bbox = NormalizedBBox(72, 700, 300, 40, 612, 792);
    otherPage.lineBBoxes.clear();

    const auto first = FE::generateArtifacts(hit, "Bufete", when);
    // The results of these two calls are dropped: they serve only to fill the kept bitmaps with
    // other content between the first and the last certificate.
    FE::generateArtifacts(missing, std::nullopt, when);
    FE::generateArtifacts(otherPage, "Otro Bufete", when);
    const auto again = FE::generateArtifacts(hit, "Bufete", when);
    EXPECT_EQ(again.pngData, first.pngData);
    // The PNGs must match byte for byte, while for the PDFs only the length is compared.
    EXPECT_EQ(again.pdfData.size(), first.pdfData.size());
}
