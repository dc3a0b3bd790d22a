/*
 * Turns a citation's text into highlight boxes by trying ever weaker evidence and stopping at the
 * first source that yields a box. The text layer comes first: a character range is searched with
 * loosening rules, split into per-line rectangles, merged and padded in user space, where y grows
 * upward. Failing that, OCR lines are picked by shared words, scaled from pixels to points and
 * grouped into rows, with y growing downward. The stored box is the last resort. No state is kept
 * between calls, so the direction of y is passed along explicitly, as the flag of the row sort.
 */
#include "index/ForensicLineHighlightResolver.h"

#include "platform/PageGeometry.h"
#include "platform/PdfPage.h"
#include "platform/UnicodeText.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

namespace quillstone::ForensicLineHighlightResolver {
namespace {

// Rectangles whose middles differ by at most this much count as one row and are ordered left to
// right; beyond it, height on the page decides.
constexpr double sameRowTolerance = 2;

// White-space separated pieces of a text, empty pieces dropped.
std::vector<icu::UnicodeString> splitTokens(const std::string& text)
{
    std::vector<icu::UnicodeString> tokens;
    const icu::UnicodeString u = UnicodeText::toUnicode(text);
    icu::UnicodeString current;
    // Steps by code point, not by UTF-16 unit, so a surrogate pair is never cut in two.
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        if (UnicodeText::isWhitespace(static_cast<char32_t>(c))) {
            if (!current.isEmpty())
                tokens.push_back(current);
            current.remove();
        } else {
            current.append(c);
        }
        i += U16_LENGTH(c);
    }
    if (!current.isEmpty())
        tokens.push_back(current);
    return tokens;
}

// A token as a literal for a pattern: letters and digits as they are, every
// other character as \x{...}.
icu::UnicodeString escaped(const icu::UnicodeString& token)
{
    icu::UnicodeString out;
    for (int32_t i = 0; i < token.length();) {
        const UChar32 c = token.char32At(i);
        if (u_isalnum(c)) {
            out.append(c);
        } else {
            // The longest escape, \x{10FFFF}, takes 10 characters and the terminator, so 16 bytes
            // hold any code point. Escaping keeps characters such as "(" or "." from acting as
            // pattern syntax: "(a)" becomes \x{28}a\x{29}.
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(c));
            out.append(icu::UnicodeString(buffer, -1, US_INV));
        }
        i += U16_LENGTH(c);
    }
    return out;
}

// Joins `count` tokens starting at `from`; the caller must keep from + count within the list,
// since nothing is checked here. The \s+ between tokens lets a line break or several spaces in the
// page text stand where the citation has one space.
icu::UnicodeString joinedPattern(const std::vector<icu::UnicodeString>& tokens, std::size_t from, std::size_t count)
{
    icu::UnicodeString pattern;
    for (std::size_t i = from; i < from + count; ++i) {
        if (i > from)
            pattern.append(icu::UnicodeString(u"\\s+"));
        pattern.append(escaped(tokens[i]));
    }
    return pattern;
}

// The matcher keeps a reference to `input` and does not copy it, so the string must outlive the
// matcher. A pattern that fails to compile gives null, which callers have to test.
std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::UnicodeString& pattern, const icu::UnicodeString& input)
{
    UErrorCode status = U_ZERO_ERROR;
    auto matcher = std::make_unique<icu::RegexMatcher>(pattern, input, UREGEX_CASE_INSENSITIVE, status);
    if (U_FAILURE(status))
        return nullptr;
    return matcher;
}

struct Match {
    int64_t start, end;
};

// Offsets are UTF-16 units of the matcher's input, with `end` exclusive. find(from) resets the
// matcher before searching, so earlier matches have no influence; an ICU error is reported just
// like no match.
std::optional<Match> firstMatch(icu::RegexMatcher& matcher, int64_t from)
{
    UErrorCode status = U_ZERO_ERROR;
    if (!matcher.find(from, status) || U_FAILURE(status))
        return std::nullopt;
    const int64_t start = matcher.start64(status);
    const int64_t end = matcher.end64(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return Match{start, end};
}

// `upward` tells whether y grows upward (user space) or downward (raster); either way the top row
// comes first. The tolerance makes "same row" non-transitive: middles 0, 1.5 and 3 pair up as
// neighbours, yet the first and last are different rows.
bool rowBefore(const PdfRect& a, const PdfRect& b, bool upward)
{
    if (std::abs(a.midY() - b.midY()) > sameRowTolerance)
        return upward ? a.midY() > b.midY() : a.midY() < b.midY();
    return a.minX() < b.minX();
}

// Stable insertion sort: the row comparator with its tolerance is not a
// strict weak ordering, so std::sort must not see it.
void sortRows(std::vector<PdfRect>& rects, bool upward)
{
    for (std::size_t i = 1; i < rects.size(); ++i)
        for (std::size_t j = i; j > 0 && rowBefore(rects[j], rects[j - 1], upward); --j)
            std::swap(rects[j], rects[j - 1]);
}

// Marks count as part of a word, so a combining accent or vowel sign does not split it.
bool isAlphanumeric(UChar32 c)
{
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// More than one user-perceived character: a letter with a spacing mark, or
// one letter outside the BMP, is still one character.
bool longerThanOneCharacter(const std::u16string& piece)
{
    if (piece.size() < 2)
        return false;
    // Below U+0300 every unit is a whole character on its own.
    if (std::all_of(piece.begin(), piece.end(), [](char16_t u) { return u < 0x300; }))
        return true;
    // The UnicodeString only aliases the units of `piece`, which is enough for the conversion to
    // UTF-8 that the grapheme count needs.
    std::string utf8;
    icu::UnicodeString(false, reinterpret_cast<const UChar*>(piece.data()), static_cast<int32_t>(piece.size()))
        .toUTF8String(utf8);
    return UnicodeText::graphemeCount(utf8) > 1;
}

// Takes a rectangle in user space and gives a box measured from the top left. A top edge above the
// page is set to 0 while the height stays as it was.
NormalizedBBox boxFromUserRect(const PageGeometry& geometry, const PdfRect& r)
{
    const PdfRect t = geometry.userToTopLeft(r);
    const PdfRect& media = geometry.mediaBox();
    return NormalizedBBox(t.x, std::max(0.0, t.y), t.width, t.height, media.width, media.height);
}

} // namespace

std::vector<NormalizedBBox> resolveLineBBoxes(const PdfPage& page, const std::string& citationText,
                                              const std::vector<OCRLineBox>& ocrBoxes, ImageSize ocrImageSize,
                                              const std::optional<NormalizedBBox>& fallbackBBox)
{
    const PageGeometry& geometry = page.geometry();
    const PdfRect& media = geometry.mediaBox();
    // Written as a negated "greater than" so that a NaN size is caught too. Without a usable media
    // box nothing can be scaled or clipped, so the stored box goes back untouched.
    if (!(media.width > 1) || !(media.height > 1)) {
        if (fallbackBBox)
            return {*fallbackBBox};
        return {};
    }

    std::vector<NormalizedBBox> result;
    for (const PdfRect& r : resolveNativePDFLineRects(page, citationText))
        result.push_back(boxFromUserRect(geometry, r));
    if (!result.empty())
        return result;

    if (!ocrBoxes.empty() && ocrImageSize.width > 1 && ocrImageSize.height > 1) {
        std::vector<OCRLineBox> boxes = matchingOCRBoxes(ocrBoxes, citationText);
        // When no line passes the word test, all OCR lines are used. The stored box below is
        // therefore reached only if there are no OCR lines, the raster size is unusable, or no
        // line survives clipping.
        if (boxes.empty())
            boxes = ocrBoxes;
        std::vector<NormalizedBBox> lines = lineBBoxesFromOCRBoxes(boxes, ocrImageSize, media, geometry.rotation());
        if (!lines.empty())
            return lines;
    }

    if (!fallbackBBox)
        return {};
    const PdfRect grown = fallbackBBox->pdfRect(media).grownBy(horizontalPadding, verticalPadding);
    const std::optional<PdfRect> clipped = grown.intersection(media);
    if (clipped && clipped->width > 1 && clipped->height > 1)
        return {boxFromUserRect(geometry, *clipped)};
    // Clipping left nothing larger than a point each way, so the stored box is returned unpadded
    // rather than no highlight at all.
    return {*fallbackBBox};
}

std::vector<PdfRect> resolveNativePDFLineRects(const PdfPage& page, const std::string& text)
{
    const std::string collapsed = UnicodeText::trim(UnicodeText::collapseWhitespace(text));
    if (collapsed.empty())
        return {};
    const PageText& pageText = page.text();
    // No range means an empty answer, which sends resolveLineBBoxes on to the OCR lines.
    const std::optional<PageText::Range> selection = findCitationSelection(pageText, collapsed);
    if (!selection)
        return {};

    std::vector<PdfRect> rects;
    for (const PageText::LineSelection& line : pageText.selectionsByLine(*selection)) {
        if (UnicodeText::trim(line.text).empty() || !line.bounds)
            continue;
        const PdfRect& b = *line.bounds;
        // Slivers under one unit are dropped before merging, so they can neither start a line of
        // their own nor widen another.
        if (b.width < 1 || b.height < 1)
            continue;
        rects.push_back(b);
    }
    if (rects.empty())
        return {};

    const PdfRect& media = page.mediaBox();
    std::vector<PdfRect> result;
    for (const PdfRect& m : mergeLineRects(std::move(rects))) {
        // y grows upward here, so minY is the bottom edge and gets the larger descender padding. A
        // line at x 50, y 100, 200 wide and 10 high becomes x 46.5, y 97.6, 207 wide and 13.9
        // high.
        const PdfRect padded{m.minX() - horizontalPadding, m.minY() - bottomDescenderPadding,
                             m.width + 2 * horizontalPadding, m.height + verticalPadding + bottomDescenderPadding};
        const std::optional<PdfRect> clipped = padded.intersection(media);
        if (clipped && clipped->width > 1 && clipped->height > 1)
            result.push_back(*clipped);
    }
    return result;
}

// Tries four searches from strict to loose: the folded text as it stands, its words with any white
// space between, its first and last words with anything in between, and finally its opening words
// alone. The first hit wins, so the order decides how exact the highlight is.
std::optional<PageText::Range> findCitationSelection(const PageText& pageText, const std::string& text)
{
    if (pageText.empty())
        return std::nullopt;
    // The page text stands in for a document-wide search restricted to this
    // page: the first match on the page is the same either way.
    if (auto exact = pageText.findFolded(text))
        return exact;

    const std::vector<icu::UnicodeString> tokens = splitTokens(text);
    if (tokens.empty())
        return std::nullopt;
    // An alias of the page text, not a copy. It is declared before the matchers that refer to it
    // and so outlives them.
    const icu::UnicodeString input(false, pageText.utf16().data(), static_cast<int32_t>(pageText.length()));
    const int64_t length = static_cast<int64_t>(pageText.length());

    // The whole text as its tokens joined by white-space runs, letter case
    // ignored (a "\s+"-joined pattern, without compiling one per clause).
    if (auto whole = pageText.findWords(text))
        return whole;

    const std::size_t n = tokens.size();
    if (n >= 6) {
        // Head and tail take at most five tokens each and never share one: 7 tokens give 3 and 4,
        // 20 tokens give 5 and 5. The middle is not compared, so a clause whose inner words were
        // extracted differently is still found.
        const std::size_t h = std::min<std::size_t>(n / 2, 5);
        const std::size_t t = std::min<std::size_t>(n - h, 5);
        auto head = matcherFor(joinedPattern(tokens, 0, h), input);
        auto tail = matcherFor(joinedPattern(tokens, n - t, t), input);
        if (head && tail) {
            if (auto hm = firstMatch(*head, 0)) {
                if (hm->start < length) {
                    if (auto tm = firstMatch(*tail, hm->start)) {
                        const int64_t span = tm->end - hm->start;
                        // Bounds the distance so that a tail found much further down does not
                        // select half the page. A citation of 500 units allows 1600, one of 1000
                        // units allows 2000.
                        const int64_t limit = std::max<int64_t>(1600, 2 * UnicodeText::utf16Length(text));
                        if (span >= 1 && span <= limit)
                            return PageText::Range{static_cast<std::size_t>(hm->start),
                                                   static_cast<std::size_t>(span)};
                    }
                }
            }
        }
    }

    std::string prefix;
    for (std::size_t i = 0; i < std::min<std::size_t>(6, n); ++i) {
        if (i > 0)
            prefix += ' ';
        prefix += UnicodeText::fromUnicode(tokens[i]);
    }
    // Fewer than six units would match almost anywhere. A hit here covers only the opening words,
    // not the whole citation.
    if (UnicodeText::utf16Length(prefix) >= 6)
        return pageText.findFolded(prefix);
    return std::nullopt;
}

// Sorting first means each rectangle need only be compared with the last line. Heights 10 and 12
// allow middles 4.5 apart; for small type the floor of 3.5 applies. Joined parts become their
// union, whose middle and height then serve for the next comparison.
std::vector<PdfRect> mergeLineRects(std::vector<PdfRect> rects)
{
    sortRows(rects, true);
    std::vector<PdfRect> lines;
    for (const PdfRect& r : rects) {
        if (!lines.empty()) {
            PdfRect& p = lines.back();
            const double tolerance = std::max(std::min(p.height, r.height) * 0.45, 3.5);
            if (std::abs(p.midY() - r.midY()) <= tolerance) {
                p = p.united(r);
                continue;
            }
        }
        lines.push_back(r);
    }
    return lines;
}

std::vector<std::u16string> foldedTokens(const std::string& text)
{
    const icu::UnicodeString folded = UnicodeText::toUnicode(UnicodeText::foldedForSearch(text));
    std::vector<std::u16string> tokens;
    std::u16string current;
    auto flush = [&] {
        if (longerThanOneCharacter(current))
            tokens.push_back(current);
        current.clear();
    };
    for (int32_t i = 0; i < folded.length();) {
        const UChar32 c = folded.char32At(i);
        const int32_t len = U16_LENGTH(c);
        if (isAlphanumeric(c))
            current.append(reinterpret_cast<const char16_t*>(folded.getBuffer()) + i, static_cast<std::size_t>(len));
        else
            flush();
        i += len;
    }
    // The last piece has no separator after it to trigger the flush.
    flush();
    return tokens;
}

std::vector<OCRLineBox> matchingOCRBoxes(const std::vector<OCRLineBox>& boxes, const std::string& text)
{
    const std::vector<std::u16string> wantedList = foldedTokens(text);
    const std::set<std::u16string> wanted(wantedList.begin(), wantedList.end());
    if (wanted.empty() || boxes.empty())
        return {};
    // One shared word is not enough: "de", "la" or "contrato" stand on
    // nearly every line of a legal page, and a single such hit on the far
    // side of the page made the whole page light up. A line belongs to the
    // clause when at least half of its longer words (four or more
    // characters) are the clause's; a line of short words only when every
    // one of them (two at least) is.
    std::vector<std::size_t> matched;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        std::size_t longWords = 0, longFound = 0, shortWords = 0, shortFound = 0;
        for (const std::u16string& token : foldedTokens(boxes[i].text)) {
            const bool found = wanted.count(token) > 0;
            if (token.size() >= 4) {
                ++longWords;
                longFound += found ? 1 : 0;
            } else {
                ++shortWords;
                shortFound += found ? 1 : 0;
            }
        }
        // With five long words, two hits fail (4 < 5) and three pass (6 >= 5). A line without any
        // token has zero short words and never belongs.
        const bool belongs = longWords > 0 ? 2 * longFound >= longWords && longFound > 0
                                           : shortWords >= 2 && shortFound == shortWords;
        if (belongs)
            matched.push_back(i);
    }
    if (matched.empty())
        return {};
    const std::size_t first = matched.front();
    const std::size_t last = matched.back();
    const std::size_t span = last - first;
    std::vector<OCRLineBox> result;
    if (span > std::max<std::size_t>(16, 2 * matched.size())) {
        for (std::size_t i : matched)
            result.push_back(boxes[i]);
    } else {
        result.assign(boxes.begin() + static_cast<std::ptrdiff_t>(first),
                      boxes.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    }
    return result;
}

std::vector<NormalizedBBox> lineBBoxesFromOCRBoxes(const std::vector<OCRLineBox>& boxes, ImageSize imageSize,
                                                   const PdfRect& mediaBox, int rotation)
{
    if (boxes.empty() || !(imageSize.width > 1) || !(imageSize.height > 1))
        return {};
    const PdfRect media = mediaBox.standardized();
    const PageGeometry geometry(media, media, rotation);
    // Work in the raster's own orientation, scaled to points; lines run
    // across the image whatever the page's rotation.
    const double W = geometry.shownMediaWidth();
    const double H = geometry.shownMediaHeight();
    // Points per pixel, separately for each axis: a shown width of 792 over 1584 pixels gives 0.5.
    const double sx = W / imageSize.width;
    const double sy = H / imageSize.height;

    std::vector<PdfRect> rects;
    rects.reserve(boxes.size());
    for (const OCRLineBox& b : boxes)
        rects.push_back(PdfRect{static_cast<double>(b.left) * sx, static_cast<double>(b.top) * sy,
                                static_cast<double>(b.width()) * sx, static_cast<double>(b.height()) * sy});
    sortRows(rects, false);

    std::vector<std::vector<PdfRect>> lines;
    double lineMid = 0, lineHeight = 0;
    for (const PdfRect& r : rects) {
        // Compares with the mean middle and height of the current line, not with its last box.
        // Heights 10 and 12 allow a distance of 5.5; the floor is 4 points.
        if (!lines.empty() && std::abs(r.midY() - lineMid) <= std::max(std::min(r.height, lineHeight) * 0.55, 4.0)) {
            lines.back().push_back(r);
            double mids = 0, heights = 0;
            for (const PdfRect& member : lines.back()) {
                mids += member.midY();
                heights += member.height;
            }
            // Recomputed over all members after each addition: middles 100 and 104 move the line
            // to 102.
            lineMid = mids / static_cast<double>(lines.back().size());
            lineHeight = heights / static_cast<double>(lines.back().size());
        } else {
            lines.push_back({r});
            lineMid = r.midY();
            lineHeight = r.height;
        }
    }

    const PdfRect pageRect{0, 0, W, H};
    std::vector<NormalizedBBox> result;
    for (const auto& line : lines) {
        double x1 = line.front().minX(), y1 = line.front().minY();
        double x2 = line.front().maxX(), y2 = line.front().maxY();
        for (const PdfRect& r : line) {
            x1 = std::min(x1, r.minX());
            y1 = std::min(y1, r.minY());
            x2 = std::max(x2, r.maxX());
            y2 = std::max(y2, r.maxY());
        }
        // A width or height of at least one point keeps a degenerate OCR box from vanishing.
        const PdfRect unionRect{x1, y1, std::max(x2 - x1, 1.0), std::max(y2 - y1, 1.0)};
        const std::optional<PdfRect> clipped =
            unionRect.grownBy(horizontalPadding, verticalPadding).intersection(pageRect);
        if (!clipped || !(clipped->width > 1) || !(clipped->height > 1))
            continue;
        // Clipping had to come first, because W and H describe the page as shown; only then is the
        // box turned back to the unrotated media box, whose size is stored with it.
        const PdfRect r = geometry.rotation() == 0 ? *clipped : geometry.rasterToTopLeft(*clipped, W, H);
        result.push_back(NormalizedBBox(r.x, r.y, r.width, r.height, media.width, media.height));
    }
    return result;
}

} // namespace quillstone::ForensicLineHighlightResolver
