#include "index/ClauseNodeBuilder.h"

#include "index/ForensicLineHighlightResolver.h"
#include "platform/PdfPage.h"
#include "platform/UnicodeText.h"

#include <unicode/regex.h>

#include <algorithm>
#include <memory>
#include <set>

namespace quillstone::ClauseNodeBuilder {
namespace {

constexpr const char* skippedOpenings[] = {"EXP-",           "NOTARÍA ",           "NOTARIA ",
                                           "AUD-",           "FOLIO ",             "CONTRATO DE ",
                                           "ESCRITURA PÚBLICA ", "ESCRITURA PUBLICA ", "DICTAMEN FISCAL "};

// Patterns are compiled once per process (a compiled pattern may serve
// several threads); a pattern that cannot be built never matches.
const icu::RegexPattern* compiled(const char16_t* pattern, uint32_t flags)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexPattern* p = icu::RegexPattern::compile(icu::UnicodeString(pattern), flags, status);
    if (U_FAILURE(status)) {
        delete p;
        return nullptr;
    }
    return p;
}

// One matcher per pattern and page, reset for every line.
class LineMatcher {
public:
    explicit LineMatcher(const icu::RegexPattern* pattern)
    {
        UErrorCode status = U_ZERO_ERROR;
        if (pattern)
            matcher_.reset(pattern->matcher(status));
        if (U_FAILURE(status))
            matcher_.reset();
    }
    bool matchesAtStart(const icu::UnicodeString& line)
    {
        if (!matcher_)
            return false;
        UErrorCode status = U_ZERO_ERROR;
        matcher_->reset(line);
        const bool found = matcher_->lookingAt(status);
        return U_SUCCESS(status) && found;
    }
    // The text of the last match, in UTF-8.
    std::string matchedText()
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString text = matcher_ ? matcher_->group(status) : icu::UnicodeString();
        std::string out;
        if (U_SUCCESS(status))
            text.toUTF8String(out);
        return out;
    }

private:
    std::unique_ptr<icu::RegexMatcher> matcher_;
};

// Spanish ordinals, written in capitals here: the heading-word patterns
// match them in any case, a line that opens with the ordinal alone only in
// capitals.
#define QS_SPANISH_ORDINAL                                                                                          \
    u"(?:(?:D[ÉE]CIM[OA]|VIG[ÉE]SIM[OA]|TRIG[ÉE]SIM[OA])[\\s-]*)?"                                                 \
    u"(?:PRIMER[OA]?|SEGUND[OA]|TERCER[OA]?|CUART[OA]|QUINT[OA]|SEXT[OA]|S[ÉE]P?TIM[OA]|OCTAV[OA]|NOVEN[OA]"        \
    u"|D[ÉE]CIM[OA]|UND[ÉE]CIM[OA]|DUOD[ÉE]CIM[OA]|VIG[ÉE]SIM[OA]|TRIG[ÉE]SIM[OA]|[ÚU]NIC[OA])"
// What stands between a heading's number and its title: ". ", ".-", " - ",
// " – ", " · ", ":", ")".
#define QS_SEPARATOR u"\\s*(?:\\.\\s*[-–—]|[-–—·|](?=\\s)|:|\\.(?=\\s|$)|\\))"

// A heading line: the heading word, its number or ordinal, then the end of
// the line, a separator and the title, an ordinal sign and a capitalised
// title ("Artículo 3.º Objeto"), or a title in capitals. A number followed
// by "de", "del", "of", a comma or running prose is body text that happens
// to begin with the word (a citation such as "artículo 1.255 del Código
// Civil establece...").
const icu::RegexPattern* headingPattern(HeadingKind kind)
{
#define QS_DESIGNATOR                                                                                               \
    u"(?:\\d+(?:\\.\\d+)*(?:\\.?[ºª°])?"                                                                            \
    u"|" QS_SPANISH_ORDINAL                                                                                         \
    u"|(?:(?:twenty|thirty)[\\s-]?)?(?:first|second|third|fourth|fifth|sixth|seventh|eighth|ninth|tenth"            \
    u"|eleventh|twelfth|(?:thir|four|fif|six|seven|eigh|nine)teenth|twentieth|thirtieth)"                           \
    u"|(?=[ivxlc])c{0,3}(?:xc|xl|l?x{0,3})(?:ix|iv|v?i{0,3}))"                                                      \
    u"(?:\\s*(?:bis|ter|qu[áa]ter))?\\b"
#define QS_TAIL                                                                                                     \
    u"(?:\\s*$"                                                                                                     \
    u"|" QS_SEPARATOR                                                                                               \
    u"|(?<=[ºª°])\\s+(?-i:\\p{Lu})"                                                                                 \
    u"|\\s+(?!(?:de|del|of|the)\\b)(?-i:[^\\p{Ll}]*\\p{Lu}[^\\p{Ll}]*)$)"
    static const icu::RegexPattern* const chapter =
        compiled(u"^(?:CAP[IÍ]TULO|SECCI[ÓO]N|APARTADO|CHAPTER|SECTION)\\s+" QS_DESIGNATOR QS_TAIL,
                 UREGEX_CASE_INSENSITIVE);
    static const icu::RegexPattern* const clause =
        compiled(u"^(?:CL[ÁA]USULA|ART[IÍ]CULO|NUMERAL|CLAUSE|ARTICLE)\\s+" QS_DESIGNATOR QS_TAIL,
                 UREGEX_CASE_INSENSITIVE);
#undef QS_DESIGNATOR
#undef QS_TAIL
    return kind == HeadingKind::chapter ? chapter : clause;
}

// English ordinals, as contracts write them before a separator ("FIRST.-").
#define QS_ENGLISH_ORDINAL                                                                                          \
    u"(?:(?:TWENTY|THIRTY)[\\s-]?)?(?:FIRST|SECOND|THIRD|FOURTH|FIFTH|SIXTH|SEVENTH|EIGHTH|NINTH|TENTH|ELEVENTH"      \
    u"|TWELFTH|(?:THIR|FOUR|FIF|SIX|SEVEN|EIGH|NINE)TEENTH|TWENTIETH|THIRTIETH)"

// Clause headings without the heading word, as deeds, judgments, minutes
// and many agreements write them; matched case-sensitively, since the
// capitals are what sets them apart from prose:
// - an ordinal in capitals and a separator, whatever follows
//   ("PRIMERA.- OBJETO.", "DÉCIMA TERCERA: Jurisdicción", "SEGUNDO.- Que...",
//   "FIRST.- PURPOSE"); "Primera ocupación", "PRIMERA vez" or "Segunda
//   planta, puerta 3" are prose;
// - an ordinal with only its first letter in capitals, then a full stop and
//   a dash, as minutes and judgments write their points ("Primero.-
//   Aprobación de las cuentas", "Segundo.-"); "Primero, ...", "Primero.
//   Que..." and "en segundo lugar" are prose;
// - a clause number and a title in capitals ("1. OBJETO DEL CONTRATO",
//   "2.- PRECIO", "1.º FIANZA", "3.1 CONFIDENTIALITY"), or a title in
//   capitals closed by a separator before the clause's prose ("1. OBJETO.
//   El presente..."). A number followed by prose ("2.1 The Supplier
//   shall...", "1. El arrendatario...") is body text. A lone number takes
//   its dot or bracket right after it, so that "3 · CONFIDENCIAL" in a
//   running header is no heading; groups after the first have one or two
//   digits, so that amounts and citations ("1.000.000 EUROS", "1.255 DEL
//   CÓDIGO CIVIL") are none.
const icu::RegexPattern* unwordedClausePattern()
{
    static const icu::RegexPattern* const pattern = compiled(
        u"^(?:(?:" QS_SPANISH_ORDINAL u"|" QS_ENGLISH_ORDINAL u")\\b" QS_SEPARATOR
        u"|(?=\\p{Lu}\\p{Ll})(?i:" QS_SPANISH_ORDINAL u"|" QS_ENGLISH_ORDINAL u")\\b\\.\\s*[-–—]"
        u"|(?:\\d{1,3}(?:\\.?[ºª°])?(?:\\.\\s*[-–—]?|\\)|(?<=[ºª°])\\s*[-–—]?)"
        u"|\\d{1,3}(?:\\.\\d{1,2}){1,3}\\.?(?:\\s*[-–—·:](?=\\s))?)"
        u"\\s*(?=\\p{Lu}{2})[^\\p{Ll}]*?(?:$|\\p{Lu}{2}\\s*(?:\\.\\s*[-–—]?|:)\\s))",
        0);
    return pattern;
}

// The parts of a notarial deed or contract, each on a line of its own in
// capitals, and the sections of a judgment or court order, on a line of
// their own in capitals or with capital initials, sometimes numbered ("II.
// FUNDAMENTOS DE DERECHO"): they stand over what follows as chapters do,
// and the clauses or grounds ("PRIMERO.-") of each stand under it.
const icu::RegexPattern* deedSectionPattern()
{
    static const icu::RegexPattern* const pattern =
        compiled(u"^(?:(?:COMPARECEN?|REUNIDOS|INTERVIENEN?|EXPONEN?|MANIFIESTAN?|ESTIPULACIONES|CL[ÁA]USULAS|PACTOS"
                 u"|OTORGAN?|OTORGAMIENTO(?:\\s+Y\\s+AUTORIZACI[ÓO]N)?|ACUERDO|ACUERDA)"
                 u"|(?:(?:[IVX]{1,4}|\\d{1,2})\\s*(?:\\.\\s*[-–—]?|[-–—)])\\s*)?(?=\\p{Lu})"
                 u"(?i:ANTECEDENTES(?:\\s+DE\\s+HECHO)?|HECHOS(?:\\s+PROBADOS)?"
                 u"|(?:FUNDAMENTOS|RAZONAMIENTOS)\\s+(?:DE\\s+DERECHO|JUR[ÍI]DICOS)|FALLO|FALLAMOS"
                 u"|PARTE\\s+DISPOSITIVA|DISPONGO))\\s*[:.]?$",
                 0);
    return pattern;
}

// A page number printed at the top or foot of a page: "Página 2 de 4",
// "Pág. 3", "Page 2 of 9", "- 4 -", "2/7", a lone "12".
const icu::RegexPattern* pageNumberPattern()
{
    static const icu::RegexPattern* const pattern =
        compiled(u"^(?:(?:p[áa]g(?:ina)?|page|hoja|folio)\\.?\\s*)?[-–—]?\\s*\\d{1,4}\\s*[-–—]?"
                 u"(?:\\s*(?:de|of|/)\\s*\\d{1,4})?$",
                 UREGEX_CASE_INSENSITIVE);
    return pattern;
}

// Where a heading's designation ends when it runs on into the clause's own
// prose on the same line ("PRIMERO.- Por la representación procesal..."):
// the ordinal or number and its dash or colon.
const icu::RegexPattern* designationPattern()
{
    static const icu::RegexPattern* const pattern =
        compiled(u"^(?:(?:CL[ÁA]USULA|ART[IÍ]CULO|NUMERAL|CLAUSE|ARTICLE)\\s+)?\\S{1,20}(?:\\s+\\S{1,12}){0,2}?"
                 u"(?:\\.\\s*[-–—]|\\s*[–—:]|\\s+-)(?=\\s)",
                 UREGEX_CASE_INSENSITIVE);
    return pattern;
}
#undef QS_SPANISH_ORDINAL
#undef QS_ENGLISH_ORDINAL
#undef QS_SEPARATOR

// Whether lines are chapter or clause headings, in every form.
class HeadingMatcher {
public:
    explicit HeadingMatcher(HeadingKind kind)
        : worded_(headingPattern(kind)),
          unworded_(kind == HeadingKind::chapter ? deedSectionPattern() : unwordedClausePattern())
    {
    }
    bool matches(const icu::UnicodeString& line)
    {
        return worded_.matchesAtStart(line) || unworded_.matchesAtStart(line);
    }
    // Opened by the heading word ("CAPÍTULO II. ...", "CLÁUSULA 3. ...").
    bool matchesWorded(const icu::UnicodeString& line) { return worded_.matchesAtStart(line); }

private:
    LineMatcher worded_, unworded_;
};

bool isSkippedOpening(const std::string& line)
{
    const std::string upper = UnicodeText::uppercased(line);
    for (const char* opening : skippedOpenings)
        if (upper.rfind(opening, 0) == 0)
            return true;
    icu::UnicodeString folded = UnicodeText::toUnicode(line);
    folded.foldCase();
    return folded.indexOf(icu::UnicodeString(u"instrumento original")) >= 0;
}

// A document title set in capitals often wraps ("CONTRATO DE OBRA ... TRAMO"
// / "FERROVIARIO IV"); its second line is the same running title, not text
// that opens the page's first clause.
bool continuesTitle(const std::string& line)
{
    const icu::UnicodeString u = UnicodeText::toUnicode(line);
    bool anyLetter = false;
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if (u_isalpha(c)) {
            anyLetter = true;
            if (u_isULowercase(c))
                return false;
        }
    }
    return anyLetter && u.countChar32() <= 80;
}

// A skipped line that is a document's title set in capitals.
bool isTitleOpening(const std::string& line)
{
    const std::string upper = UnicodeText::uppercased(line);
    for (const char* opening : {"CONTRATO DE ", "ESCRITURA PÚBLICA ", "ESCRITURA PUBLICA ", "DICTAMEN FISCAL "})
        if (upper.rfind(opening, 0) == 0)
            return continuesTitle(line);
    return false;
}

// A line as it repeats from page to page: its letters, case folded (page
// and folio numbers change, and a scanned page's punctuation and spacing
// are read differently from page to page).
std::u32string runningForm(const std::string& line)
{
    icu::UnicodeString u = UnicodeText::toUnicode(line);
    u.foldCase();
    std::u32string out;
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if (u_isalpha(c))
            out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

// Whether two running forms are one line: the same letters, or, for a
// longer line, all but about one letter in ten (a scanned header read with
// a letter or two wrong). The edit distance is computed only in a band that
// wide around the diagonal.
bool sameRunningLine(const std::u32string& a, const std::u32string& b)
{
    if (a.empty() || b.empty())
        return false;
    if (a == b)
        return true;
    const std::size_t shorter = std::min(a.size(), b.size()), longer = std::max(a.size(), b.size());
    const std::size_t allowed = shorter / 10;
    if (shorter < 12 || longer - shorter > allowed)
        return false;
    constexpr std::size_t far = static_cast<std::size_t>(-1) / 2;
    std::vector<std::size_t> previous(b.size() + 1, far), current(b.size() + 1, far);
    for (std::size_t j = 0; j <= std::min(b.size(), allowed); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        const std::size_t from = i > allowed ? i - allowed : 0, to = std::min(b.size(), i + allowed);
        std::fill(current.begin(), current.end(), far);
        if (from == 0)
            current[0] = i;
        std::size_t best = current[0];
        for (std::size_t j = std::max<std::size_t>(from, 1); j <= to; ++j) {
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            best = std::min(best, current[j]);
        }
        if (best > allowed)
            return false;
        std::swap(previous, current);
    }
    return previous[b.size()] <= allowed;
}

// Lines looked at, at each edge of a page, for running headers and footers.
constexpr std::size_t edgeLines = 3;

} // namespace

// Which lines of a page are running headers: the skipped openings, the
// wrapped continuation lines of such a title (not a heading of their own),
// and at the top or foot of the page, page numbers and the lines that a
// neighbouring page repeats there. A clause heading is never one.
std::vector<bool> runningHeaderLines(const std::vector<std::string>& lines, const DocumentContext* document)
{
    HeadingMatcher chapterMatcher(HeadingKind::chapter);
    HeadingMatcher clauseMatcher(HeadingKind::clause);
    LineMatcher pageNumber(pageNumberPattern());
    std::vector<bool> flags(lines.size(), false);
    std::vector<std::size_t> filled; // lines with text
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = UnicodeText::trim(lines[i]);
        if (!line.empty())
            filled.push_back(i);
        if (isSkippedOpening(line)) {
            flags[i] = true;
        } else if (i > 0 && flags[i - 1] && isTitleOpening(UnicodeText::trim(lines[i - 1])) && continuesTitle(line)) {
            const icu::UnicodeString u = UnicodeText::toUnicode(line);
            flags[i] = !chapterMatcher.matches(u) && !clauseMatcher.matches(u);
        }
    }
    std::vector<std::u32string> tops, bottoms;
    if (document) {
        for (const std::string& line : document->neighbourTops)
            tops.push_back(runningForm(line));
        for (const std::string& line : document->neighbourBottoms)
            bottoms.push_back(runningForm(line));
    }
    const auto repeatedIn = [](const std::u32string& form, const std::vector<std::u32string>& forms) {
        return std::any_of(forms.begin(), forms.end(),
                           [&](const std::u32string& other) { return sameRunningLine(form, other); });
    };
    const auto atEdge = [&](std::size_t k, const std::vector<std::u32string>* repeated) {
        const std::size_t i = filled[k];
        if (flags[i])
            return;
        const icu::UnicodeString u = UnicodeText::toUnicode(UnicodeText::trim(lines[i]));
        if (clauseMatcher.matches(u))
            return;
        flags[i] = pageNumber.matchesAtStart(u) || (repeated && repeatedIn(runningForm(lines[i]), *repeated));
    };
    // On a page of a few lines the two edges share them; a line repeated
    // from a neighbour leaves two lines of the page's own at least (pages
    // of one short form each, say).
    const std::size_t count = filled.size();
    const std::size_t top = std::min(edgeLines, count / 2), bottom = std::min(edgeLines, count - top);
    const std::size_t repeatedEdge = count >= 4 ? std::min(edgeLines, (count - 2) / 2) : 0;
    for (std::size_t k = 0; k < top; ++k)
        atEdge(k, k < repeatedEdge ? &tops : nullptr);
    for (std::size_t k = count - bottom; k < count; ++k)
        atEdge(k, k >= count - repeatedEdge ? &bottoms : nullptr);
    return flags;
}

PageEdges pageEdges(const std::string& text)
{
    PageEdges edges;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = UnicodeText::trim(std::string_view(text).substr(start, end - start));
        if (!line.empty())
            lines.push_back(std::move(line));
        start = end + 1;
    }
    const std::size_t n = std::min(edgeLines, lines.size());
    edges.top.assign(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(n));
    edges.bottom.assign(lines.end() - static_cast<std::ptrdiff_t>(n), lines.end());
    return edges;
}

namespace {

std::string joined(const std::vector<std::string>& parts, std::size_t from, std::size_t to)
{
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from)
            out += ' ';
        out += parts[i];
    }
    return out;
}

struct Section {
    std::string title;
    std::vector<std::string> body; // lines
    std::string chapter;
    bool headed = false; // begun by a clause heading
    bool carried = false; // lead text that goes on with a clause begun earlier
    // Chapter headings met within lead text, each with the number of body
    // lines before it.
    std::vector<std::pair<std::size_t, std::string>> chapterLines = {};
    // Lead text that got no line of its own, kept only for chapter headings
    // that no node of the page stands under.
    bool chapterOnly = false;
};

struct Item {
    std::string title, before, body, after, chapter;
};

// The trimmed, non-empty lines of a page's text.
std::vector<std::string> pageLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = UnicodeText::trim(std::string_view(text).substr(start, end - start));
        if (!line.empty())
            lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The first words of a line, enough to find it again in the page's text.
std::string lineLead(const std::string& line)
{
    std::size_t words = 0, i = 0;
    for (; i < line.size(); ++i) {
        if (line[i] == ' ' && ++words == 3)
            break;
    }
    return line.substr(0, i);
}

// Which lines begin a column that stands right of another on the page: the
// page's text layer knows where such columns begin; the lines are found in
// it in order. Text that is not the page's own (OCR) has no columns.
std::vector<bool> columnBreaks(const std::vector<std::string>& lines, const PdfPage& page)
{
    std::vector<bool> breaks(lines.size(), false);
    const PageText& pageText = page.text();
    const std::vector<std::size_t>& starts = pageText.columnStarts();
    if (starts.empty())
        return breaks;
    std::size_t cursor = 0, next = 0;
    for (std::size_t i = 0; i < lines.size() && next < starts.size(); ++i) {
        const std::optional<PageText::Range> at = pageText.findFolded(lineLead(lines[i]), cursor);
        if (!at)
            continue;
        while (next < starts.size() && starts[next] <= at->location) {
            breaks[i] = true;
            ++next;
        }
        cursor = at->location + at->length;
    }
    return breaks;
}

NormalizedBBox fallbackBox(const PdfRect& mediaBox, std::size_t k)
{
    const double W = mediaBox.standardized().width;
    const double H = mediaBox.standardized().height;
    const double h = std::max(0.16 * H, 48.0);
    const double y = std::min((h + 24) * static_cast<double>(k) + 180, H - h - 36);
    return NormalizedBBox(44, y, std::max(W - 88, 120.0), std::min(h, 110.0), W, H);
}

std::vector<NormalizedBBox> lineBoxesFor(const std::string& body, const PdfPage& page,
                                         const std::vector<OCRLineBox>& ocrBoxes, std::int64_t imageWidth,
                                         std::int64_t imageHeight)
{
    namespace Resolver = ForensicLineHighlightResolver;
    std::vector<NormalizedBBox> boxes;
    const PageGeometry& geometry = page.geometry();
    const PdfRect& m = geometry.mediaBox();
    if (!(m.width > 1 && m.height > 1))
        return boxes;
    for (const PdfRect& r : Resolver::resolveNativePDFLineRects(page, body)) {
        const PdfRect t = geometry.userToTopLeft(r);
        boxes.push_back(NormalizedBBox(t.x, std::max(t.y, 0.0), std::max(t.width, 1.0), std::max(t.height, 1.0),
                                       std::max(m.width, 1.0), std::max(m.height, 1.0)));
    }
    if (!boxes.empty())
        return boxes;
    if (!ocrBoxes.empty() && imageWidth >= 2 && imageHeight >= 2) {
        std::vector<OCRLineBox> matched = Resolver::matchingOCRBoxes(ocrBoxes, body);
        if (matched.empty())
            matched = ocrBoxes;
        boxes = Resolver::lineBBoxesFromOCRBoxes(
            matched, Resolver::ImageSize{static_cast<double>(imageWidth), static_cast<double>(imageHeight)}, m,
            geometry.rotation());
    }
    return boxes;
}

// The letters of a line: whether it has any, and any in lower case (the
// ordinal signs "ª" and "º" are not).
struct Letters {
    bool any = false, lower = false;
};
Letters lettersOf(const std::string& line)
{
    Letters letters;
    const icu::UnicodeString u = UnicodeText::toUnicode(line);
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if (!u_isalpha(c) || c == 0xAA || c == 0xBA)
            continue;
        letters.any = true;
        letters.lower = letters.lower || u_isULowercase(c);
    }
    return letters;
}

// The first letter or digit of a line.
UChar32 firstAlphanumeric(const std::string& line)
{
    const icu::UnicodeString u = UnicodeText::toUnicode(line);
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if (u_isalnum(c))
            return c;
    }
    return 0;
}

// Whether a line goes on with a sentence begun above it.
bool startsInLowerCase(const std::string& line)
{
    return u_isULowercase(firstAlphanumeric(line));
}

bool startsInUpperCase(const std::string& line)
{
    return u_isUUppercase(firstAlphanumeric(line));
}

bool endsClosed(const std::string& line)
{
    return !line.empty() && (line.back() == '.' || line.back() == ':' || line.back() == ';');
}

std::size_t wordCount(const std::string& line)
{
    return static_cast<std::size_t>(UnicodeText::wordRunCount(line));
}

// A heading line that runs on into its clause's prose ("1. OBJETO. El
// presente contrato...", "CLÁUSULA 3. Las partes acuerdan..."): the part
// before the prose, up to the last full stop, colon or dash before the
// first lower-case letter, and the prose.
std::optional<std::pair<std::string, std::string>> headingBeforeProse(const std::string& line)
{
    const icu::UnicodeString u = UnicodeText::toUnicode(line);
    int32_t cut = -1;
    bool lower = false;
    for (int32_t i = 0; i < u.length() && !lower;) {
        const UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        lower = u_isULowercase(c) && c != 0xAA && c != 0xBA;
        const bool mark = c == '.' || c == ':' || c == '-' || c == 0x2013 || c == 0x2014;
        if (!lower && mark && i < u.length() && u_isUWhiteSpace(u.char32At(i)))
            cut = i;
    }
    if (!lower || cut < 0)
        return std::nullopt;
    std::string heading, prose;
    u.tempSubString(0, cut).toUTF8String(heading);
    u.tempSubString(cut).toUTF8String(prose);
    prose = UnicodeText::trim(prose);
    if (prose.empty())
        return std::nullopt;
    return std::make_pair(UnicodeText::trim(heading), prose);
}

// Which language the lines [from, to) lean to, by their commonest words:
// above zero Spanish, below zero English.
int languageLean(const std::vector<std::string>& lines, std::size_t from, std::size_t to)
{
    static const std::set<std::string> spanish = {"de", "la", "el", "que", "los", "las", "del", "por", "con",
                                                  "se", "una", "para", "su", "al", "y"};
    static const std::set<std::string> english = {"the", "of", "and", "to", "shall", "be", "or", "any",
                                                  "by", "with", "this", "that", "is", "its", "for"};
    int lean = 0;
    for (std::size_t i = from; i < to; ++i) {
        std::string word;
        for (std::size_t k = 0; k <= lines[i].size(); ++k) {
            const char c = k < lines[i].size() ? lines[i][k] : ' ';
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                word += static_cast<char>(c | 0x20);
                continue;
            }
            lean += spanish.count(word) ? 1 : english.count(word) ? -1 : 0;
            word.clear();
        }
    }
    return lean;
}

} // namespace

std::int64_t tokenEstimate(const std::string& body)
{
    std::int64_t words = 0;
    bool inWord = false;
    for (char c : body) {
        if (c == ' ') {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words <= 5 ? 8 : words * 4 / 3;
}

NormalizedBBox unionBBox(const std::vector<NormalizedBBox>& lineBoxes)
{
    if (lineBoxes.empty())
        return NormalizedBBox();
    double x = lineBoxes.front().x, y = lineBoxes.front().y;
    double right = x + lineBoxes.front().width, bottom = y + lineBoxes.front().height;
    for (const NormalizedBBox& b : lineBoxes) {
        x = std::min(x, b.x);
        y = std::min(y, b.y);
        right = std::max(right, b.x + b.width);
        bottom = std::max(bottom, b.y + b.height);
    }
    return NormalizedBBox(x, y, std::max(right - x, 1.0), std::max(bottom - y, 1.0), lineBoxes.front().pageWidth,
                          lineBoxes.front().pageHeight);
}

std::vector<TOCNode> buildTOCNodes(const std::string& text, const PdfPage& page,
                                   const std::vector<OCRLineBox>& ocrBoxes, std::int64_t imageWidth,
                                   std::int64_t imageHeight, const std::optional<std::string>& outlineChapter,
                                   const PdfRect& mediaBox, const std::optional<std::string>& outlineClause,
                                   const std::string& filename, const std::string& docId, std::int64_t pageNumber,
                                   DocumentContext* document)
{
    const std::string n = std::to_string(pageNumber);
    const std::vector<std::string> lines = pageLines(text);
    const std::vector<bool> startsColumn = columnBreaks(lines, page);
    const std::vector<bool> header = runningHeaderLines(lines, document);

    // The chapter in force where the page begins.
    std::string chapter = outlineChapter                  ? *outlineChapter
                          : document && document->chapter ? *document->chapter
                                                          : "Sección General · Pág. " + n;
    std::optional<std::string> lastChapter;
    // Lines before the page's (or a column's) first clause heading: the end
    // of a clause begun earlier, a preamble, the parties. They form a node of
    // their own, titled with the clause they go on with, or else as a page
    // without headings is.
    const std::string leadTitle = outlineClause ? *outlineClause : "Pág. " + n + " · Extracto Verificado";

    // Two columns in two languages side by side are one text twice: each
    // column goes on with its own clause of the page before. Otherwise the
    // right column goes on with the left one.
    const std::size_t firstBreak =
        static_cast<std::size_t>(std::find(startsColumn.begin(), startsColumn.end(), true) - startsColumn.begin());
    const bool parallel = firstBreak < lines.size() && [&] {
        const int left = languageLean(lines, 0, firstBreak), right = languageLean(lines, firstBreak, lines.size());
        return (left >= 5 && right <= -5) || (left <= -5 && right >= 5);
    }();

    HeadingMatcher chapterMatcher(HeadingKind::chapter);
    HeadingMatcher clauseMatcher(HeadingKind::clause);
    LineMatcher designation(designationPattern());

    // The clause whose text the next lines are.
    std::optional<std::string> inForce = !outlineClause && document ? document->clause : std::nullopt;
    std::optional<std::string> leftInForce;
    const auto lead = [&](const std::optional<std::string>& carried) {
        Section section{carried ? *carried : leadTitle, {}, chapter, false};
        section.carried = carried.has_value();
        return section;
    };

    std::vector<Section> sections;
    Section current = lead(inForce);
    std::string lastTitle = current.title;
    bool anyBody = false;
    const auto close = [&] {
        if (!current.body.empty()) {
            anyBody = true;
            sections.push_back(current);
        } else if (current.headed) {
            // A heading with nothing under it on this page (its clause goes on
            // over the page or column): its own words stay findable here.
            sections.push_back(Section{current.title, {current.title}, current.chapter, true});
        } else if (!current.chapterLines.empty()) {
            // Chapter headings with no text between them and the next
            // heading, or at the foot of the page.
            current.chapterOnly = true;
            sections.push_back(current);
        }
    };
    // The next line of the same column that a node may hold, after `i`.
    const auto nextLine = [&](std::size_t i) {
        std::size_t j = i + 1;
        while (j < lines.size() && header[j] && !startsColumn[j])
            ++j;
        return j < lines.size() && !startsColumn[j] ? j : lines.size();
    };
    const auto isHeading = [&](const std::string& line) {
        const icu::UnicodeString u = UnicodeText::toUnicode(line);
        return chapterMatcher.matches(u) || clauseMatcher.matches(u);
    };
    // A heading in capitals that wraps: the lines in capitals under it, up
    // to one that closes with a full stop, belong to its title. The heading
    // itself closed, or a line with lower case, or another heading, ends it.
    const auto wrappedInCapitals = [&](std::size_t& i, std::string& title) {
        const Letters head = lettersOf(title);
        if (head.lower || endsClosed(title) || wordCount(title) < 2)
            return;
        for (int more = 0; more < 2; ++more) {
            const std::size_t j = nextLine(i);
            if (j == lines.size())
                return;
            const Letters next = lettersOf(lines[j]);
            if (!next.any || next.lower || lines[j].size() > 120 || isHeading(lines[j]))
                return;
            title += " " + lines[j];
            i = j;
            if (endsClosed(lines[j]))
                return;
        }
    };
    // A heading in mixed case that wraps ("Tercero.- Nombramiento de auditor
    // para los ejercicios 2025, 2026 y" / "2027.", "Clause 3. Fees and
    // payment terms agreed between" / "the parties"): a short line that does
    // not begin a sentence, under a long first line, with a new sentence or
    // heading after it, ends the title. The line of a paragraph is as long
    // as the one above it; a short title over a short clause does not wrap.
    const auto wrappedInMixedCase = [&](std::size_t& i, std::string& title) {
        const std::size_t j = nextLine(i);
        if (j == lines.size() || endsClosed(title) || title.size() < 40 || isHeading(lines[j]))
            return false;
        const std::string& next = lines[j];
        if (startsInUpperCase(next) || wordCount(next) > 8 || 4 * next.size() > 3 * title.size())
            return false;
        const std::size_t after = nextLine(j);
        if (after == lines.size() || startsInLowerCase(lines[after]))
            return false;
        title += " " + next;
        i = j;
        return true;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (header[i])
            continue;
        if (startsColumn[i]) {
            close();
            leftInForce = inForce;
            inForce = outlineClause ? std::nullopt : parallel ? (document ? document->rightClause : std::nullopt)
                                                              : inForce;
            current = lead(inForce);
        }
        const std::string& line = lines[i];
        const icu::UnicodeString u = UnicodeText::toUnicode(line);
        if (chapterMatcher.matches(u)) {
            std::string heading = line;
            if (chapterMatcher.matchesWorded(u))
                wrappedInCapitals(i, heading);
            chapter = heading;
            lastChapter = heading;
            inForce.reset();
            if (current.headed || (current.carried && !current.body.empty())) {
                // A clause ends where a new chapter begins: what follows
                // (the closing of a deed, a judgment's ruling) is not part
                // of it.
                close();
                current = lead(std::nullopt);
                current.chapterLines.emplace_back(0, heading);
            } else {
                if (current.carried)
                    current = lead(std::nullopt);
                current.chapterLines.emplace_back(current.body.size(), heading);
            }
        } else if (clauseMatcher.matches(u)) {
            std::string title = line;
            std::optional<std::string> firstBody;
            const Letters letters = lettersOf(line);
            if (!letters.lower) {
                wrappedInCapitals(i, title);
            } else {
                const std::size_t j = nextLine(i);
                const bool prosed = j < lines.size() && startsInLowerCase(lines[j]);
                const std::string designated =
                    designation.matchesAtStart(u) ? UnicodeText::trim(designation.matchedText()) : std::string();
                const auto before = headingBeforeProse(line);
                const std::size_t proseWords = before ? wordCount(before->second) : 0;
                if (before && before->first.size() > designated.size() &&
                    ((prosed && proseWords >= 2) || proseWords >= 5)) {
                    // A heading in capitals, then the clause's prose.
                    title = before->first;
                    firstBody = before->second;
                } else if (!wrappedInMixedCase(i, title) && !designated.empty() && prosed) {
                    // "PRIMERO.- Por la representación procesal ... demanda" /
                    // "de juicio ordinario...": the ground's own paragraph
                    // begins on the heading's line.
                    const std::string rest =
                        UnicodeText::trim(line.substr(std::min(designation.matchedText().size(), line.size())));
                    if (!rest.empty()) {
                        title = designated;
                        firstBody = rest;
                    }
                }
            }
            close();
            current = Section{title, {}, chapter, true};
            if (firstBody)
                current.body.push_back(*firstBody);
            lastTitle = title;
            inForce = title;
        } else {
            if (!current.headed && current.body.empty())
                current.chapter = chapter; // the chapter this lead text stands under
            current.body.push_back(line);
        }
    }
    close();
    if (document) {
        if (lastChapter)
            document->chapter = lastChapter;
        document->clause = parallel ? leftInForce : inForce;
        document->rightClause = parallel ? inForce : std::nullopt;
    }
    if (!anyBody) {
        // Only headings or skipped lines: one node with the page's whole text.
        sections.clear();
        sections.push_back(Section{lastTitle, {text}, chapter, true});
    }
    // Lead text runs on over chapter headings ("COMPARECEN", "EXPONEN" over
    // a deed's opening page). A heading that no node of the page stands
    // under stays in the lead's text, so that its words are found here.
    std::set<std::string> carried;
    for (const Section& section : sections)
        if (!section.chapterOnly)
            carried.insert(section.chapter);
    for (Section& section : sections)
        for (auto at = section.chapterLines.rbegin(); at != section.chapterLines.rend(); ++at)
            if (!carried.count(at->second))
                section.body.insert(section.body.begin() + static_cast<std::ptrdiff_t>(at->first), at->second);
    // Headings of their own: a node only for those no other node stands
    // under ("CAPÍTULO II" right above "SECCIÓN PRIMERA", or a chapter
    // that begins at the foot of the page), standing under the first.
    sections.erase(std::remove_if(sections.begin(), sections.end(),
                                  [](const Section& section) { return section.chapterOnly && section.body.empty(); }),
                   sections.end());
    for (Section& section : sections)
        if (section.chapterOnly)
            section.chapter = section.body.front();

    // Each section is one item, with its neighbours' text as context. A
    // page that is one long passage stays whole: cutting off its first and
    // last sentences as context would leave their words in no node's
    // searchable text.
    std::vector<std::string> bodies;
    for (const Section& section : sections)
        bodies.push_back(joined(section.body, 0, section.body.size()));
    std::vector<Item> items;
    for (std::size_t i = 0; i < sections.size(); ++i)
        items.push_back(Item{sections[i].title, i > 0 ? bodies[i - 1] : "", bodies[i],
                             i + 1 < sections.size() ? bodies[i + 1] : "", sections[i].chapter});

    std::vector<TOCNode> nodes;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const Item& item = items[k];
        std::vector<NormalizedBBox> boxes = lineBoxesFor(item.body, page, ocrBoxes, imageWidth, imageHeight);
        if (boxes.empty())
            boxes.push_back(fallbackBox(mediaBox, k));
        const NormalizedBBox bbox = unionBBox(boxes);
        const std::string title = UnicodeText::prefixGraphemes(item.title, 88);
        nodes.emplace_back(docId + "_p" + n + "_n" + std::to_string(k + 1), docId, "p" + n + "_root", title, 2,
                           pageNumber, filename + " › " + item.chapter + " › " + title, item.chapter, item.title,
                           bbox, std::move(boxes), item.before, item.body, item.after, tokenEstimate(item.body));
    }
    return nodes;
}

std::optional<std::string> lastChapterHeading(const std::string& text)
{
    HeadingMatcher chapterMatcher(HeadingKind::chapter);
    std::optional<std::string> last;
    for (const std::string& line : pageLines(text))
        if (!isSkippedOpening(line) && chapterMatcher.matches(UnicodeText::toUnicode(line)))
            last = line;
    return last;
}

bool isRunningHeader(const std::string& line)
{
    return isSkippedOpening(UnicodeText::trim(line));
}

bool isHeadingLine(const std::string& line, HeadingKind kind)
{
    HeadingMatcher matcher(kind);
    return matcher.matches(UnicodeText::toUnicode(UnicodeText::trim(line)));
}

} // namespace quillstone::ClauseNodeBuilder
