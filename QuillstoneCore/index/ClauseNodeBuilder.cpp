#include "index/ClauseNodeBuilder.h"

#include "index/ForensicLineHighlightResolver.h"
#include "platform/PdfPage.h"
#include "platform/UnicodeText.h"

#include <unicode/regex.h>

#include <algorithm>
#include <memory>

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

private:
    std::unique_ptr<icu::RegexMatcher> matcher_;
};

bool isSkipped(const std::string& line)
{
    const std::string upper = UnicodeText::uppercased(line);
    for (const char* opening : skippedOpenings)
        if (upper.rfind(opening, 0) == 0)
            return true;
    icu::UnicodeString folded = UnicodeText::toUnicode(line);
    folded.foldCase();
    return folded.indexOf(icu::UnicodeString(u"instrumento original")) >= 0;
}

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

// Pieces of a body between sentence boundaries: white space after a full
// stop and before an upper-case letter.
std::vector<std::string> sentences(const std::string& body)
{
    std::vector<std::string> pieces;
    static const icu::RegexPattern* const pattern = compiled(u"(?<=\\.)\\s+(?=[A-ZÁÉÍÓÚÑ])", 0);
    if (!pattern) {
        pieces.push_back(body);
        return pieces;
    }
    const icu::UnicodeString input = UnicodeText::toUnicode(body);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    int32_t last = 0;
    while (U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status)) {
        pieces.push_back(UnicodeText::fromUnicode(input.tempSubStringBetween(last, matcher->start(status))));
        last = matcher->end(status);
    }
    pieces.push_back(UnicodeText::fromUnicode(input.tempSubStringBetween(last, input.length())));
    std::vector<std::string> kept;
    for (const std::string& piece : pieces) {
        std::string trimmed = UnicodeText::trim(piece);
        if (!trimmed.empty())
            kept.push_back(std::move(trimmed));
    }
    return kept;
}

struct Section {
    std::string title, body;
};

struct Item {
    std::string title, before, body, after;
};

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
                                   const std::string& filename, const std::string& docId, std::int64_t pageNumber)
{
    const std::string n = std::to_string(pageNumber);

    std::vector<std::string> lines;
    {
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            std::string line = UnicodeText::trim(std::string_view(text).substr(start, end - start));
            if (!line.empty())
                lines.push_back(std::move(line));
            start = end + 1;
        }
    }

    std::string chapter = outlineChapter ? *outlineChapter : "Sección General · Pág. " + n;
    std::string currentTitle = outlineClause ? *outlineClause : "Pág. " + n + " · Extracto Verificado";
    std::vector<std::string> bodyLines;
    bool headingSeen = false;
    std::vector<Section> sections;

    static const icu::RegexPattern* const chapterPattern =
        compiled(u"^(CAP[IÍ]TULO|SECCI[ÓO]N|APARTADO|CHAPTER|SECTION)\\b", UREGEX_CASE_INSENSITIVE);
    static const icu::RegexPattern* const clausePattern =
        compiled(u"^(CL[ÁA]USULA|ART[IÍ]CULO|NUMERAL|CLAUSE|ARTICLE)\\b", UREGEX_CASE_INSENSITIVE);
    LineMatcher chapterMatcher(chapterPattern);
    LineMatcher clauseMatcher(clausePattern);

    for (const std::string& line : lines) {
        if (isSkipped(line))
            continue;
        const icu::UnicodeString u = UnicodeText::toUnicode(line);
        if (chapterMatcher.matchesAtStart(u)) {
            chapter = line;
        } else if (clauseMatcher.matchesAtStart(u)) {
            if (headingSeen && !bodyLines.empty())
                sections.push_back(Section{currentTitle, joined(bodyLines, 0, bodyLines.size())});
            bodyLines.clear();
            currentTitle = line;
            headingSeen = true;
        } else {
            bodyLines.push_back(line);
        }
    }
    if (!bodyLines.empty())
        sections.push_back(Section{currentTitle, joined(bodyLines, 0, bodyLines.size())});
    else if (sections.empty())
        sections.push_back(Section{currentTitle, text});

    std::vector<Item> items;
    if (sections.size() == 1 && UnicodeText::graphemeCount(sections[0].body) > 260) {
        const std::vector<std::string> pieces = sentences(sections[0].body);
        if (pieces.size() >= 3)
            items.push_back(Item{sections[0].title, pieces.front(), joined(pieces, 1, pieces.size() - 1),
                                 pieces.back()});
        else
            items.push_back(Item{sections[0].title, "", sections[0].body, ""});
    } else {
        for (std::size_t i = 0; i < sections.size(); ++i)
            items.push_back(Item{sections[i].title, i > 0 ? sections[i - 1].body : "", sections[i].body,
                                 i + 1 < sections.size() ? sections[i + 1].body : ""});
    }

    std::vector<TOCNode> nodes;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const Item& item = items[k];
        std::vector<NormalizedBBox> boxes = lineBoxesFor(item.body, page, ocrBoxes, imageWidth, imageHeight);
        if (boxes.empty())
            boxes.push_back(fallbackBox(mediaBox, k));
        const NormalizedBBox bbox = unionBBox(boxes);
        const std::string title = UnicodeText::prefixGraphemes(item.title, 88);
        nodes.emplace_back(docId + "_p" + n + "_n" + std::to_string(k + 1), docId, "p" + n + "_root", title, 2,
                           pageNumber, filename + " › " + chapter + " › " + title, chapter, item.title, bbox,
                           std::move(boxes), item.before, item.body, item.after, tokenEstimate(item.body));
    }
    return nodes;
}

} // namespace quillstone::ClauseNodeBuilder
