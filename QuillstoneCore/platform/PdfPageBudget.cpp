/*
 * Estimates what a page would cost to draw by walking its content with qpdf, and refuses it once a
 * bound of PdfPageBudget is passed. The walk starts from the page's joined content streams and
 * annotation appearances; an interpreter loop splits them into tokens and follows the operators
 * that name forms, images, fonts, patterns, states and shadings. What these cost flows back up as
 * Cost values folded into the drawing stream's own. A broken bound travels as a thrown OverBudget,
 * which the entry point turns into a refusal. Results are remembered by object id for the length
 * of one walk, so repeated drawings are charged without being decoded again.
 */
#include "platform/PdfPageBudget.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillstone {
namespace {

using B = PdfPageBudget;

// Thrown as soon as a bound breaks (or a stream draws itself).
struct OverBudget {};

// An image's header must be found within this much of its data.
constexpr std::size_t imageHeaderBytes = 4 << 20;
// Decode parameters: a predictor or fax decoder allocates lines of this.
constexpr long long maxColumns = 1 << 20;
// Floor charged for one drawing of an image, 4096 pixels, so that a 1 x 1 image repeated many
// times still adds up.
constexpr std::uint64_t minImageDrawPixels = 64 * 64;
// Bound on one decoder line in bytes, checked on the product of columns, colours and bits, since
// each factor may be acceptable while the product is not.
constexpr std::uint64_t maxRowBytes = 16 << 20;

// The sum is tested before it is made, so a huge cost sticks at the maximum instead of wrapping
// round to a small one that would pass the bounds.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The zero test also guards the division. As with the sum, an overflowing product sticks at the
// maximum.
std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b)
{
    return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

// What a stream costs to draw, with all it draws in turn.
struct Cost {
    std::uint64_t bytes = 0;       // interpreted, with repeats
    std::uint64_t invocations = 0;
    std::uint64_t pixels = 0;
    std::uint64_t imageBytes = 0;  // the largest single image
    std::uint64_t savedStates = 0; // deepest nesting of states, relative
    std::uint64_t shown = 0;       // bytes of strings shown

    // The comparisons are strict: a cost exactly at a bound still passes. The walk's verdict is
    // this throw, as the final Cost is not examined by the caller.
    void check() const
    {
        if (bytes > B::maxInterpretedBytes || invocations > B::maxInvocations || pixels > B::maxImagePixels ||
            imageBytes > B::maxImageBytes || savedStates > B::maxSavedStates || shown > B::maxShownBytes)
            throw OverBudget{};
    }
    // `child` drawn once at state depth `depth` of this stream.
    void add(const Cost& child, std::uint64_t depth)
    {
        // Work adds up over drawings, while the image buffer and state nesting are peaks, so those
        // take the maximum. A child nesting 2 states, drawn where 3 are open, reaches 3 + 2 + 1 =
        // 6, the extra one being for the drawing itself. The drawing also counts as one invocation
        // on top of the child's own.
        bytes = saturatingAdd(bytes, child.bytes);
        invocations = saturatingAdd(invocations, saturatingAdd(child.invocations, 1));
        pixels = saturatingAdd(pixels, child.pixels);
        shown = saturatingAdd(shown, child.shown);
        imageBytes = std::max(imageBytes, child.imageBytes);
        savedStates = std::max(savedStates, saturatingAdd(depth, saturatingAdd(child.savedStates, 1)));
        check();
    }
};

// Collects decoded bytes up to a limit; `enough` may stop it earlier.
class Collector : public Pipeline {
public:
    // There is no next pipeline: the data ends here. The limit covers the total over all writes,
    // not a single one.
    Collector(std::size_t limit, std::function<bool(const std::string&)> enough = {})
        : Pipeline("budget", nullptr), limit_(limit), enough_(std::move(enough))
    {
    }
    void write(unsigned char const* data, size_t len) override
    {
        // data_ grows by at most the room left, so this subtraction cannot wrap. Data that fills
        // the limit exactly is not truncated; one byte more is. Throwing is the way to stop qpdf
        // from decoding the rest.
        const std::size_t room = limit_ - data_.size();
        data_.append(reinterpret_cast<const char*>(data), std::min(len, room));
        if (len > room) {
            truncated_ = true;
            throw std::length_error("over the collected bound");
        }
        // The callback sees everything collected so far, after each write. Stopping here leaves
        // truncated_ false, which lets the caller tell "found it" from "ran out of room".
        if (enough_ && enough_(data_))
            throw std::length_error("collected enough");
    }
    void finish() override {}
    std::string& data() { return data_; }
    bool truncated() const { return truncated_; }

private:
    std::size_t limit_;
    std::function<bool(const std::string&)> enough_;
    std::string data_;
    bool truncated_ = false;
};

// Counts decoded bytes only.
class Counter : public Pipeline {
public:
    explicit Counter(std::uint64_t limit) : Pipeline("budget-count", nullptr), limit_(limit) {}
    void write(unsigned char const*, size_t len) override
    {
        // The chunk that crosses the limit is counted before the throw, so over() still tells the
        // truth after pipe has swallowed the exception.
        count_ += len;
        if (count_ > limit_)
            throw std::length_error("over the counted bound");
    }
    void finish() override {}
    std::uint64_t count() const { return count_; }
    bool over() const { return count_ > limit_; }

private:
    std::uint64_t limit_;
    std::uint64_t count_ = 0;
};

// Pipes a stream through qpdf's general decoders into `sink` (which
// stops it by throwing). A broken stream gives what decoded before the
// break, as poppler reads it too.
void pipe(QPDFObjectHandle stream, Pipeline& sink)
{
    // The sink's own exception and a decoding error end up in the same catch, so a caller must ask
    // the sink (truncated() or over()) whether the bound was the reason. Image codecs such as DCT
    // are not among the generalized decoders, so image data arrives here still encoded, with its
    // header readable.
    try {
        stream.pipeStreamData(&sink, nullptr, 0, qpdf_dl_generalized, true);
    } catch (const std::exception&) {
    }
}

std::uint32_t be32(std::string_view d, std::size_t at)
{
    // Callers must have checked that at + 4 is within the data. Going through unsigned char first
    // keeps bytes of 0x80 and above from being sign-extended over the higher ones.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 3]));
}

std::uint16_t be16(std::string_view d, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(d[at]) << 8 | static_cast<unsigned char>(d[at + 1]));
}

// Size and samples per pixel a decoder finds in the image's own header.
struct HeaderSize {
    std::uint64_t width = 0, height = 0, components = 0;
    bool progressive = false;
};

// A JPEG's frame header (SOFn), which libjpeg sizes its buffers by.
std::optional<HeaderSize> jpegFrame(std::string_view d)
{
    // Hops from marker to marker rather than searching for a frame marker, because the same bytes
    // may occur inside another segment, such as an embedded thumbnail. A segment that claims to
    // reach past the end simply ends the loop.
    std::size_t at = 0;
    while (at + 4 <= d.size()) {
        if (static_cast<unsigned char>(d[at]) != 0xFF) {
            ++at;
            continue;
        }
        const unsigned marker = static_cast<unsigned char>(d[at + 1]);
        // These markers carry no length field. A repeated 0xFF is padding, so it moves on by one
        // byte and the second 0xFF may still start a marker.
        if (marker == 0xFF || marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        const std::size_t length = be16(d, at + 2);
        // 0xC4, 0xC8 and 0xCC lie in the frame range but are not frame headers: Huffman tables, a
        // reserved code and arithmetic conditioning.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 10 > d.size())
                return std::nullopt;
            HeaderSize size;
            // After the marker come two bytes of length and one of precision, then height before
            // width, then the component count at offset 9, which is why ten bytes are needed.
            size.height = be16(d, at + 5);
            size.width = be16(d, at + 7);
            size.components = static_cast<unsigned char>(d[at + 9]);
            size.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            return size;
        }
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16 is
        // followed by one at 2 + 2 + 16 = 20.
        at += 2 + length;
    }
    return std::nullopt;
}

// A JPEG 2000 codestream's image size (SIZ), raw or inside a JP2 file.
std::optional<HeaderSize> jpxSize(std::string_view d)
{
    // Searches for the start-of-codestream marker directly followed by SIZ, which also skips the
    // boxes of a JP2 wrapper. The 38 bytes required after it reach to the end of Csiz at offset
    // 36.
    const std::size_t at = d.find("\xFF\x4F\xFF\x51", 0, 4);
    if (at == std::string_view::npos || at + 4 + 38 > d.size())
        return std::nullopt;
    const std::size_t siz = at + 4; // Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, 4 tile fields, Csiz
    const std::uint64_t x = be32(d, siz + 4), y = be32(d, siz + 8), xo = be32(d, siz + 12), yo = be32(d, siz + 16);
    HeaderSize size;
    // The size is the grid extent less the image offset: Xsiz 1000 with XOsiz 200 gives 800. An
    // offset at or past the extent gives zero instead of wrapping.
    size.width = x > xo ? x - xo : 0;
    size.height = y > yo ? y - yo : 0;
    size.components = be16(d, siz + 36);
    return size;
}

// The largest bitmap a JBIG2 stream asks for: its page and its regions.
std::optional<HeaderSize> jbig2Size(std::string_view d)
{
    HeaderSize size;
    bool found = false;
    std::size_t at = 0;
    // Six bytes cover the segment number, the flags and the first byte of the reference count.
    // Later fields have variable length, so the position is checked again before they are read.
    while (at + 6 <= d.size()) {
        const std::uint32_t number = be32(d, at);
        const unsigned flags = static_cast<unsigned char>(d[at + 4]);
        const unsigned type = flags & 0x3F;
        at += 5;
        const unsigned refByte = static_cast<unsigned char>(d[at]);
        std::uint64_t refs = refByte >> 5;
        // A count of 7 in the top three bits announces the long form: a 29-bit count in four
        // bytes, then one retention bit per reference plus one, rounded up to bytes. For 9
        // references that is (9 + 8) / 8 = 2 bytes.
        if (refs == 7) {
            if (at + 4 > d.size())
                break;
            refs = be32(d, at) & 0x1FFFFFFF;
            at += 4 + (refs + 8) / 8;
        } else {
            at += 1;
        }
        // The width of a referred segment number depends on this segment's own number: one byte up
        // to 256, two up to 65536, four beyond. The page association after it takes four bytes
        // when flag 0x40 is set, otherwise one.
        at += refs * (number <= 256 ? 1 : number <= 65536 ? 2 : 4);
        at += (flags & 0x40) ? 4 : 1;
        if (at + 4 > d.size())
            break;
        const std::uint32_t length = be32(d, at);
        at += 4;
        const bool region = type == 4 || type == 6 || type == 7 || type == 20 || type == 22 || type == 23 ||
                            type == 36 || type == 38 || type == 39 || type == 40 || type == 42 || type == 43;
        // Page information (48) and the region types both begin their data with width and height,
        // so one reading serves for both. The largest area is kept, not the last.
        if ((type == 48 || region) && at + 8 <= d.size()) {
            std::uint64_t w = be32(d, at), h = be32(d, at + 4);
            if (h == 0xFFFFFFFF) // striped page: its height comes later
                h = 1;
            if (saturatingMul(w, h) > saturatingMul(size.width, size.height)) {
                size.width = w;
                size.height = h;
            }
            found = true;
        }
        // An unknown length gives no way to reach the next segment, so the result is what was
        // found up to here.
        if (length == 0xFFFFFFFF)
            break;
        at += length;
    }
    if (!found)
        return std::nullopt;
    size.components = 1;
    return size;
}

// Brings the short filter names to the long spelling, so that later comparisons need just one
// form. A name not in the table comes back unchanged.
std::string expandedFilter(const std::string& name)
{
    static const std::map<std::string, std::string> abbreviations = {
        {"/AHx", "/ASCIIHexDecode"}, {"/A85", "/ASCII85Decode"}, {"/LZW", "/LZWDecode"},
        {"/Fl", "/FlateDecode"},     {"/RL", "/RunLengthDecode"}, {"/CCF", "/CCITTFaxDecode"},
        {"/DCT", "/DCTDecode"},
    };
    const auto found = abbreviations.find(name);
    return found == abbreviations.end() ? name : found->second;
}

// The filters of a stream or inline image, in order, with their parameters.
std::vector<std::pair<std::string, QPDFObjectHandle>> filtersOf(QPDFObjectHandle dict, bool inlineImage)
{
    QPDFObjectHandle filter = dict.getKey("/Filter");
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    // The short keys are consulted only for inline images, and only when the long key is absent.
    if (inlineImage && filter.isNull())
        filter = dict.getKey("/F");
    if (inlineImage && parms.isNull())
        parms = dict.getKey("/DP");
    std::vector<std::pair<std::string, QPDFObjectHandle>> out;
    if (filter.isName()) {
        // A lone filter whose parameters come as an array takes the first item.
        out.emplace_back(expandedFilter(filter.getName()), parms.isArray() ? parms.getArrayItem(0) : parms);
    } else if (filter.isArray()) {
        const int n = std::min(filter.getArrayNItems(), 64);
        for (int i = 0; i < n; ++i) {
            QPDFObjectHandle f = filter.getArrayItem(i);
            // Parameters are matched by the position in the filter array, so skipping an item that
            // is not a name does not shift the others. A single dictionary given for several
            // filters is applied to each of them.
            if (f.isName())
                out.emplace_back(expandedFilter(f.getName()), parms.isArray() ? parms.getArrayItem(i) : parms);
        }
    }
    return out;
}

// Reads a number leniently: reals are cut towards zero, so 8.9 gives 8. The range test keeps the
// cast defined and sends NaN to the fallback as well; a missing key or a value of another type
// also falls back.
long long integerOr(QPDFObjectHandle dict, const char* key, long long fallback)
{
    if (!dict.isDictionary())
        return fallback;
    QPDFObjectHandle value = dict.getKey(key);
    if (value.isInteger())
        return value.getIntValue();
    if (value.isReal()) {
        const double v = value.getNumericValue();
        return v >= -1e15 && v <= 1e15 ? static_cast<long long>(v) : fallback;
    }
    return fallback;
}

// Line buffers the decoders size by the parameters.
void checkDecodeParms(std::vector<std::pair<std::string, QPDFObjectHandle>> filters)
{
    for (auto& [name, parms] : filters) {
        if (!parms.isDictionary())
            continue;
        const long long columns = integerOr(parms, "/Columns", 1);
        const long long colors = integerOr(parms, "/Colors", 1);
        const long long bits = integerOr(parms, "/BitsPerComponent", 8);
        // Single factors are bounded first, then the line they make together. For example, 1048576
        // columns of 8 colours at 8 bits need 8 MiB and pass, while 64 colours need 64 MiB and are
        // refused. Zero or negative values skip the product, which is taken in unsigned numbers.
        if (columns > maxColumns || colors > 64 || bits > 32)
            throw OverBudget{};
        if (columns > 0 && colors > 0 && bits > 0 &&
            saturatingMul(saturatingMul(static_cast<std::uint64_t>(columns), static_cast<std::uint64_t>(colors)),
                          static_cast<std::uint64_t>(bits)) / 8 > maxRowBytes)
            throw OverBudget{};
    }
}

// Measures one page per object. The stream set, the decoded byte total and the caches all build up
// over the walk, and a throw leaves onPath_ filled, so a walker is not to be used again after
// OverBudget.
class Walker {
public:
    Cost page(QPDFObjectHandle page)
    {
        // The helper finds resources inherited from the page tree, not just the page's own. The
        // chain runs from outermost to innermost, with the latest at the back.
        QPDFPageObjectHelper helper(page);
        std::vector<QPDFObjectHandle> chain;
        QPDFObjectHandle resources = helper.getAttribute("/Resources", false);
        if (resources.isDictionary())
            chain.push_back(resources);
        Cost cost;
        // The page's content streams are one stream to the interpreter.
        std::string content;
        QPDFObjectHandle contents = page.getKey("/Contents");
        std::vector<QPDFObjectHandle> parts;
        if (contents.isStream())
            parts.push_back(contents);
        else if (contents.isArray())
            for (QPDFObjectHandle part : contents.aitems())
                parts.push_back(part);
        for (QPDFObjectHandle& part : parts) {
            if (!part.isStream())
                continue;
            // Joining lets an operand in one part meet its operator in the next and lets open
            // states carry over. The newline keeps the last token of a part from merging with the
            // first of the following one.
            content += decoded(part);
            content += '\n';
        }
        interpret(content, chain, 0, cost);
        // Annotations draw their appearance streams as forms.
        QPDFObjectHandle annotations = page.getKey("/Annots");
        if (annotations.isArray()) {
            for (QPDFObjectHandle annotation : annotations.aitems()) {
                if (!annotation.isDictionary())
                    continue;
                // The normal appearance is either one stream or a dictionary with a stream per
                // state. In the second case each of them is charged, whichever state the
                // annotation is in. Depth starts at 1 because the page itself is 0.
                QPDFObjectHandle normal = annotation.getKey("/AP");
                normal = normal.isDictionary() ? normal.getKey("/N") : normal;
                if (normal.isStream())
                    cost.add(form(normal, chain, 1), 0);
                else if (normal.isDictionary())
                    for (auto entry : normal.ditems())
                        if (entry.second.isStream())
                            cost.add(form(entry.second, chain, 1), 0);
            }
        }
        return cost;
    }

private:
    // Decoded instructions of a stream, counted against the page's bound.
    std::string decoded(QPDFObjectHandle stream)
    {
        // Must come before decoding: the decode parameters are bounded here before a decoder
        // allocates by them.
        checkStream(stream);
        // The limit is what the page has left, so decodedBytes_ cannot pass maxDecodedBytes and
        // the subtraction cannot wrap. If 100 MiB of a 128 MiB bound were used, this stream could
        // decode to 28 MiB.
        Collector sink(static_cast<std::size_t>(B::maxDecodedBytes - decodedBytes_));
        pipe(stream, sink);
        if (sink.truncated())
            throw OverBudget{};
        decodedBytes_ += sink.data().size();
        return std::move(sink.data());
    }

    // Every stream read counts once against the number of streams.
    void checkStream(QPDFObjectHandle stream)
    {
        // A set, so reading the same indirect stream again does not raise the count. Other methods
        // also look in read_ to avoid charging a shared font program, table or function twice.
        if (stream.isIndirect())
            read_.insert(stream.getObjGen());
        if (read_.size() > B::maxStreams)
            throw OverBudget{};
        checkDecodeParms(filtersOf(stream.getDict(), false));
    }

    // A form, pattern cell or glyph procedure: its own resources before the
    // ones it is drawn with, as poppler looks names up.
    Cost form(QPDFObjectHandle stream, std::vector<QPDFObjectHandle> chain, int depth)
    {
        if (depth > B::maxNesting)
            throw OverBudget{};
        const QPDFObjGen id = stream.getObjGen();
        QPDFObjectHandle own = stream.getDict().getKey("/Resources");
        const bool hasOwn = own.isDictionary();
        // A form without resources resolves names through its caller's, so its cost may differ
        // from one caller to the next. The id of the innermost resources therefore joins the cache
        // key: form 12 drawn under resources 5 and under 7 is measured twice. A form with its own
        // resources uses an empty id and is shared.
        const QPDFObjGen context = hasOwn || chain.empty() ? QPDFObjGen() : chain.back().getObjGen();
        const auto key = std::make_pair(id, context);
        if (stream.isIndirect()) {
            if (onPath_.count(id))
                throw OverBudget{}; // draws itself: poppler would recurse until the stack is gone
            // The caller still adds the known cost, so repeats are charged in full without walking
            // the content again. This keeps forms that draw each other many times over from taking
            // exponential time here.
            if (const auto known = done_.find(key); known != done_.end())
                return known->second;
        }
        // Pushed after the key is made, which needs the caller's innermost resources. The chain is
        // a copy, so the caller's stays as it was.
        if (hasOwn)
            chain.push_back(own);
        if (stream.isIndirect())
            onPath_.insert(id);
        Cost cost;
        const std::string content = decoded(stream);
        interpret(content, chain, depth, cost);
        if (stream.isIndirect()) {
            // Off the path before it is cached: drawing the form again later, beside rather than
            // inside itself, is legitimate.
            onPath_.erase(id);
            done_.emplace(key, cost);
        }
        return cost;
    }

    // Searches from the innermost resources outwards, moving on when a category or name is
    // missing. A name found nowhere gives null, which callers reject by their type tests.
    static QPDFObjectHandle lookup(const std::vector<QPDFObjectHandle>& chain, const char* category,
                                   const std::string& name)
    {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            QPDFObjectHandle group = QPDFObjectHandle(*it).getKey(category);
            if (group.isDictionary() && group.hasKey(name))
                return group.getKey(name);
        }
        return QPDFObjectHandle::newNull();
    }

    void xobject(const std::string& name, const std::vector<QPDFObjectHandle>& chain, int depth,
                 std::uint64_t states, Cost& cost)
    {
        // A name that does not lead to a stream draws nothing and costs nothing. Forms go one
        // nesting level deeper, while images are leaves and do not use the depth.
        QPDFObjectHandle x = lookup(chain, "/XObject", name);
        if (!x.isStream())
            return;
        QPDFObjectHandle subtype = x.getDict().getKey("/Subtype");
        if (subtype.isNameAndEquals("/Form")) {
            cost.add(form(x, chain, depth + 1), states);
        } else if (subtype.isNameAndEquals("/Image")) {
            // Measured once: an image drawn a million times must not have its
            // header read a million times.
            const auto known = imagesDone_.find(x.getObjGen());
            if (known != imagesDone_.end()) {
                cost.add(known->second, states);
                return;
            }
            // The result is kept as a Cost rather than a mere mark, because each later drawing
            // must add it again.
            const Cost measured = image(x.getDict(), x, chain, false);
            imagesDone_.emplace(x.getObjGen(), measured);
            cost.add(measured, states);
        }
    }

    void font(const std::string& name, const std::vector<QPDFObjectHandle>& chain, int depth, std::uint64_t states,
              Cost& cost)
    {
        QPDFObjectHandle f = lookup(chain, "/Font", name);
        if (!f.isDictionary())
            return;
        // Unlike an image, selecting a font again is free, so a set of ids is enough.
        if (f.isIndirect() && fontsDone_.count(f.getObjGen()))
            return; // its glyphs are drawn once and kept
        Cost fontCost;
        if (f.getKey("/Subtype").isNameAndEquals("/Type3")) {
            // A glyph is drawn with the font's resources only; following
            // the whole chain as well costs nothing for real files.
            std::vector<QPDFObjectHandle> glyphChain = chain;
            QPDFObjectHandle procs = f.getKey("/CharProcs");
            // The glyph procedures in the dictionary are walked whether or not the text uses them,
            // since strings are counted by length and not decoded to glyphs.
            if (procs.isDictionary())
                for (auto entry : procs.ditems())
                    if (entry.second.isStream())
                        fontCost.add(glyphProc(entry.second, f, glyphChain, depth + 1), 0);
        } else {
            QPDFObjectHandle descriptor = f.getKey("/FontDescriptor");
            QPDFObjectHandle descendants = f.getKey("/DescendantFonts");
            // A composite font keeps its descriptor in its descendant, so that one replaces the
            // font's own.
            if (descendants.isArray() && descendants.getArrayNItems() > 0 &&
                descendants.getArrayItem(0).isDictionary())
                descriptor = descendants.getArrayItem(0).getKey("/FontDescriptor");
            // These two may be streams (character maps) or, for the encoding, a name or
            // dictionary; whatever is not a stream is skipped in the loop.
            std::vector<QPDFObjectHandle> programs = {f.getKey("/ToUnicode"), f.getKey("/Encoding")};
            if (descriptor.isDictionary())
                for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"})
                    programs.push_back(descriptor.getKey(key));
            for (QPDFObjectHandle program : programs) {
                // A program shared by several fonts is decoded and charged for the first one only.
                if (!program.isStream() || (program.isIndirect() && read_.count(program.getObjGen())))
                    continue;
                checkStream(program);
                // The bytes of a font program are counted, not kept. They weigh both on the page's
                // decoded total and on the interpreted bytes of this font's cost.
                Counter counter(B::maxDecodedBytes - decodedBytes_);
                pipe(program, counter);
                if (counter.over())
                    throw OverBudget{};
                decodedBytes_ += counter.count();
                fontCost.bytes = saturatingAdd(fontCost.bytes, counter.count());
            }
        }
        // Marked only after its glyphs are walked. A glyph that selects its own font thus comes
        // back to a procedure still on the path, and form refuses it instead of taking the font as
        // done.
        if (f.isIndirect())
            fontsDone_.insert(f.getObjGen());
        cost.add(fontCost, states);
    }

    Cost glyphProc(QPDFObjectHandle proc, QPDFObjectHandle font, std::vector<QPDFObjectHandle> chain, int depth)
    {
        // The font's resources go in as the innermost so far, ahead of the page's. A procedure
        // with resources of its own puts those in front again inside form.
        QPDFObjectHandle resources = font.getKey("/Resources");
        if (resources.isDictionary())
            chain.push_back(resources);
        return form(proc, chain, depth);
    }

    void pattern(const std::string& name, const std::vector<QPDFObjectHandle>& chain, int depth,
                 std::uint64_t states, Cost& cost)
    {
        QPDFObjectHandle p = lookup(chain, "/Pattern", name);
        // A tiling pattern (type 1) is content and is walked like a form, one level deeper. A
        // shading pattern (type 2) has no content, just functions, a colour space and perhaps mesh
        // data. Other types are ignored.
        if (p.isStream() && integerOr(p.getDict(), "/PatternType", 0) == 1)
            cost.add(form(p, chain, depth + 1), states);
        else if (p.isDictionary() && integerOr(p, "/PatternType", 0) == 2)
            shading(p.getKey("/Shading"), chain);
    }

    void graphicsState(const std::string& name, const std::vector<QPDFObjectHandle>& chain, int depth,
                       std::uint64_t states, Cost& cost)
    {
        QPDFObjectHandle g = lookup(chain, "/ExtGState", name);
        if (!g.isDictionary())
            return;
        // Transfer functions may be names such as /Identity, which function passes over as they
        // are neither arrays nor dictionaries. Likewise a soft mask of /None is not a dictionary
        // and costs nothing.
        function(g.getKey("/TR"));
        function(g.getKey("/TR2"));
        QPDFObjectHandle mask = g.getKey("/SMask");
        if (mask.isDictionary()) {
            function(mask.getKey("/TR"));
            if (mask.getKey("/G").isStream())
                cost.add(form(mask.getKey("/G"), chain, depth + 1), states);
        }
    }

    // A function as poppler builds it: a sampled one holds all its samples.
    void function(QPDFObjectHandle f, int depth = 0)
    {
        // Bounds nested arrays and stitched functions together. Arrays are entered before the
        // visited test further down, so this depth is what ends a loop made of arrays.
        if (depth > 8)
            throw OverBudget{};
        if (f.isArray()) {
            const int n = f.getArrayNItems();
            if (n > 64)
                throw OverBudget{};
            for (int i = 0; i < n; ++i)
                function(f.getArrayItem(i), depth + 1);
            return;
        }
        QPDFObjectHandle dict = f.isStream() ? f.getDict() : f;
        if (!dict.isDictionary())
            return;
        // Inserting before going into the parts means that a stitching function listing itself
        // stops here on the second visit.
        if (f.isIndirect() && !functionsDone_.insert(f.getObjGen()).second)
            return;
        const long long type = integerOr(dict, "/FunctionType", -1);
        if (type == 0) {
            QPDFObjectHandle size = dict.getKey("/Size");
            QPDFObjectHandle range = dict.getKey("/Range");
            // The table holds one value per output for each grid point. A /Range of 6 numbers
            // gives 3 outputs, and with a /Size of [16 16] that is 3 * 16 * 16 = 768 samples. The
            // check works from the dictionary alone, before the stream is decoded.
            std::uint64_t samples = range.isArray() ? static_cast<std::uint64_t>(range.getArrayNItems() / 2) : 1;
            if (size.isArray()) {
                for (int i = 0; i < size.getArrayNItems() && i < 32; ++i) {
                    QPDFObjectHandle s = size.getArrayItem(i);
                    const long long v = s.isInteger() ? s.getIntValue() : 1;
                    samples = saturatingMul(samples, v > 0 ? static_cast<std::uint64_t>(v) : 1);
                }
            }
            if (samples > B::maxFunctionSamples)
                throw OverBudget{};
        } else if (type == 3) {
            function(dict.getKey("/Functions"), depth + 1);
        }
        // A stream already in read_ has been charged, so it is not decoded a second time.
        if (f.isStream() && !(f.isIndirect() && read_.count(f.getObjGen())))
            countStream(f);
    }

    // A stream poppler reads in full without drawing it as content.
    void countStream(QPDFObjectHandle stream)
    {
        // Same accounting as decoded, but without keeping the bytes. Callers test read_ first;
        // calling it twice for one stream would charge its bytes twice.
        checkStream(stream);
        Counter counter(B::maxDecodedBytes - decodedBytes_);
        pipe(stream, counter);
        if (counter.over())
            throw OverBudget{};
        decodedBytes_ += counter.count();
    }

    // A shading: its functions, and the vertices of a mesh, read in full.
    void shading(QPDFObjectHandle s, const std::vector<QPDFObjectHandle>& chain)
    {
        // Mesh shadings are streams and the others plain dictionaries; both hold the same keys.
        // The mesh data is charged once for the page, like the functions.
        QPDFObjectHandle dict = s.isStream() ? s.getDict() : s;
        if (!dict.isDictionary())
            return;
        function(dict.getKey("/Function"));
        colorSpace(dict.getKey("/ColorSpace"), chain);
        if (s.isStream() && !(s.isIndirect() && read_.count(s.getObjGen())))
            countStream(s);
    }

    // Tint transforms of a colour space, and an indexed space's table.
    void colorSpace(QPDFObjectHandle space, const std::vector<QPDFObjectHandle>& chain, int depth = 0)
    {
        // Gives up quietly rather than refusing the page, so a named space that leads back to
        // itself ends here.
        if (depth > 4)
            return;
        if (space.isName()) {
            // A device space such as /DeviceRGB is normally not in the resources, so it resolves
            // to null and has nothing to follow.
            QPDFObjectHandle named = lookup(chain, "/ColorSpace", space.getName());
            if (!named.isNull())
                colorSpace(named, chain, depth + 1);
            return;
        }
        if (!space.isArray() || space.getArrayNItems() < 2 || !space.getArrayItem(0).isName())
            return;
        const std::string family = space.getArrayItem(0).getName();
        // The array holds the family, the colorant names, the alternate space at index 2 and the
        // tint transform at index 3. Both of the last two can lead to functions that poppler must
        // build.
        if ((family == "/Separation" || family == "/DeviceN") && space.getArrayNItems() >= 4) {
            colorSpace(space.getArrayItem(2), chain, depth + 1);
            function(space.getArrayItem(3));
        } else if (family == "/Indexed" || family == "/I") {
            colorSpace(space.getArrayItem(1), chain, depth + 1);
            // The table of an indexed space is a string or a stream. A string already sits in the
            // parsed object, so just a stream needs decoding and counting.
            if (space.getArrayNItems() >= 4 && space.getArrayItem(3).isStream() &&
                !(space.getArrayItem(3).isIndirect() && read_.count(space.getArrayItem(3).getObjGen())))
                countStream(space.getArrayItem(3));
        } else if (family == "/Pattern") {
            colorSpace(space.getArrayItem(1), chain, depth + 1);
        }
    }

    // Samples per pixel of a colour space; four when it cannot be told.
    static std::uint64_t components(QPDFObjectHandle space, const std::vector<QPDFObjectHandle>& chain, int depth = 0)
    {
        // Errs high: an unresolved, nested or malformed space counts as four samples, so that the
        // decoder buffers computed from it are not underestimated for ordinary images.
        if (depth > 4)
            return 4;
        if (space.isName()) {
            const std::string n = space.getName();
            if (n == "/DeviceGray" || n == "/G" || n == "/CalGray" || n == "/Indexed" || n == "/I" ||
                n == "/Separation" || n == "/Pattern")
                return 1;
            if (n == "/DeviceRGB" || n == "/RGB" || n == "/CalRGB" || n == "/Lab")
                return 3;
            if (n == "/DeviceCMYK" || n == "/CMYK")
                return 4;
            QPDFObjectHandle named = lookup(chain, "/ColorSpace", n);
            return named.isNull() ? 4 : components(named, chain, depth + 1);
        }
        if (space.isArray() && space.getArrayNItems() > 0 && space.getArrayItem(0).isName()) {
            const std::string family = space.getArrayItem(0).getName();
            if (family == "/Indexed" || family == "/I" || family == "/Separation")
                return 1;
            // One sample per colorant named, at least one even for an empty list.
            if (family == "/DeviceN" && space.getArrayNItems() > 1 && space.getArrayItem(1).isArray())
                return static_cast<std::uint64_t>(std::max(space.getArrayItem(1).getArrayNItems(), 1));
            if (family == "/ICCBased" && space.getArrayNItems() > 1 && space.getArrayItem(1).isStream()) {
                // The profile itself is not read; the component count comes from /N, and a value
                // outside 1 to 4 is taken as 4.
                const long long n = integerOr(space.getArrayItem(1).getDict(), "/N", 4);
                return n >= 1 && n <= 4 ? static_cast<std::uint64_t>(n) : 4;
            }
            if (family == "/CalRGB" || family == "/Lab")
                return 3;
            if (family == "/CalGray")
                return 1;
        }
        return 4;
    }

    // One image as decoded and drawn. `stream` is null for an inline image,
    // whose data poppler reads from the content itself.
    Cost image(QPDFObjectHandle dict, QPDFObjectHandle stream, const std::vector<QPDFObjectHandle>& chain,
               bool inlineImage, std::string_view inlineData = {})
    {
        const auto key = [&](const char* full, const char* brief) {
            QPDFObjectHandle v = dict.getKey(full);
            return inlineImage && v.isNull() ? dict.getKey(brief) : v;
        };
        Cost cost;
        auto filters = filtersOf(dict, inlineImage);
        checkDecodeParms(filters);
        // The long key wins, then the short one, then zero, which leads to the early return below.
        const long long w = integerOr(dict, "/Width", integerOr(dict, "/W", 0));
        const long long h = integerOr(dict, "/Height", integerOr(dict, "/H", 0));
        if (w <= 0 || h <= 0)
            return cost; // poppler draws no such image
        std::uint64_t width = static_cast<std::uint64_t>(w), height = static_cast<std::uint64_t>(h);
        const bool mask = key("/ImageMask", "/IM").isBool() && key("/ImageMask", "/IM").getBoolValue();
        std::uint64_t samples = mask ? 1 : components(key("/ColorSpace", "/CS"), chain);
        if (!mask)
            colorSpace(key("/ColorSpace", "/CS"), chain);
        // The last filter is the one that yields pixels; those before it merely unwrap the data.
        // Its own header decides what the decoder allocates, whatever the dictionary says.
        const std::string last = filters.empty() ? std::string() : filters.back().first;
        std::uint64_t decoderBytes = 0; // the decoder's own buffers
        if (last == "/DCTDecode" || last == "/JPXDecode" || last == "/JBIG2Decode") {
            std::optional<HeaderSize> header;
            const auto parse = [&](std::string_view d) {
                return last == "/DCTDecode" ? jpegFrame(d) : last == "/JPXDecode" ? jpxSize(d) : jbig2Size(d);
            };
            // JPEG and JPEG 2000 stop at the first usable header. A JBIG2 stream is collected up
            // to the limit, because a larger region may follow the first one found.
            Collector prefix(imageHeaderBytes,
                             [&](const std::string& d) { return last != "/JBIG2Decode" && parse(d).has_value(); });
            if (inlineImage)
                header = parse(inlineData);
            else if (stream.isStream())
                pipe(stream, prefix);
            // Parsed once more because the callback reports only that a header was found, not what
            // it said.
            if (!inlineImage)
                header = parse(prefix.data());
            if (last == "/JBIG2Decode" && filters.back().second.isDictionary()) {
                QPDFObjectHandle globals = filters.back().second.getKey("/JBIG2Globals");
                if (globals.isStream()) {
                    Collector more(imageHeaderBytes);
                    pipe(globals, more);
                    // The globals are a separate stream decoded together with the image, so the
                    // larger bitmap of the two counts.
                    if (const auto g = jbig2Size(more.data());
                        g && (!header || g->width * g->height > header->width * header->height))
                        header = g;
                }
            }
            // A header the decoder would find further on, or behind filters
            // qpdf leaves to poppler, is not measured: the image is taken as
            // too large. (A JBIG2 stream may lack a page of its own.)
            if (!header && last != "/JBIG2Decode" && (prefix.truncated() || filters.size() > 1))
                throw OverBudget{};
            if (header) {
                // The larger value is taken side by side. A dictionary saying 100 x 5000 with a
                // header saying 4000 x 50 is measured as 4000 x 5000, which covers both the
                // decoder's and the drawing's buffers.
                width = std::max(width, header->width);
                height = std::max(height, header->height);
                if (header->components > 0 && last != "/JBIG2Decode")
                    samples = header->components;
                const std::uint64_t area = saturatingMul(header->width, header->height);
                // Whole-image buffers of the decoders: four bytes per sample for JPEG 2000, two
                // per coefficient for a progressive JPEG, one bit per pixel for JBIG2. At 1000 x
                // 1000 with 3 samples these are 12000000, 6000000 and, with one sample, 125000
                // bytes. A baseline JPEG is decoded in strips and adds nothing.
                if (last == "/JPXDecode")
                    decoderBytes = saturatingMul(saturatingMul(area, samples), 4);
                else if (last == "/DCTDecode" && header->progressive)
                    decoderBytes = saturatingMul(saturatingMul(area, samples), 2);
                else if (last == "/JBIG2Decode")
                    decoderBytes = area / 8;
            } else if (last == "/JPXDecode") {
                decoderBytes = saturatingMul(saturatingMul(saturatingMul(width, height), samples), 4);
            }
        }
        if (last == "/CCITTFaxDecode") {
            // 1728 is the default that the PDF format gives for /Columns. The fax decoder works in
            // lines of this length, so it can widen the image beyond its stated width.
            const long long columns = integerOr(filters.back().second, "/Columns", 1728);
            width = std::max<std::uint64_t>(width, columns > 0 ? static_cast<std::uint64_t>(columns) : 0);
        }
        const std::uint64_t pixels = saturatingMul(width, height);
        // Every drawing of an image costs its decoding at least once over: a
        // small image drawn a million times costs as a large one.
        cost.pixels = std::max<std::uint64_t>(pixels, minImageDrawPixels);
        // The drawn image is taken at four bytes per pixel on top of the decoder's buffers: 1000 x
        // 1000 pixels make 4000000 bytes. The floor above applies to the pixels charged, not to
        // this memory.
        cost.imageBytes = saturatingAdd(decoderBytes, saturatingMul(pixels, 4));
        cost.check();
        // A soft mask or stencil drawn with it is an image of its own.
        if (!inlineImage) {
            // A /Mask may also be an array of colour keys, which is not a stream and adds nothing.
            for (const char* m : {"/SMask", "/Mask"}) {
                QPDFObjectHandle maskImage = dict.getKey(m);
                // A mask met again inside its own measurement is skipped, whereas a form in that
                // position refuses the page.
                if (maskImage.isStream() && !(maskImage.isIndirect() && onPath_.count(maskImage.getObjGen()))) {
                    if (maskImage.isIndirect())
                        onPath_.insert(maskImage.getObjGen());
                    const Cost masked = image(maskImage.getDict(), maskImage, chain, false);
                    if (maskImage.isIndirect())
                        onPath_.erase(maskImage.getObjGen());
                    // Added rather than compared, because the image and its mask are counted as
                    // held in memory together.
                    cost.pixels = saturatingAdd(cost.pixels, masked.pixels);
                    cost.imageBytes = saturatingAdd(cost.imageBytes, masked.imageBytes);
                    cost.check();
                }
            }
        }
        return cost;
    }

    // Walks content the way the interpreter reads it, following what each
    // operator uses.
    void interpret(std::string_view d, const std::vector<QPDFObjectHandle>& chain, int depth, Cost& cost)
    {
        // Charged before the walk, so content over the bound is refused without being read. cost
        // belongs to the stream being walked and gathers what it draws; the depth of open states
        // is local and starts at zero for each stream.
        cost.bytes = saturatingAdd(cost.bytes, d.size());
        cost.check();
        // Names are remembered because the operator comes after its operands: in "/F1 12 Tf" the
        // name must wait past the number.
        std::vector<std::string> names; // name operands of the current operator
        std::uint64_t states = 0, pathPoints = 0;
        int nesting = 0; // inside an array or dictionary operand
        const auto isSpace = [](char c) {
            return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
        };
        const auto isDelimiter = [](char c) {
            return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
                   c == '/' || c == '%';
        };
        std::size_t i = 0;
        const std::size_t n = d.size();
        const auto regularRun = [&](std::size_t from) {
            std::size_t j = from;
            while (j < n && !isSpace(d[j]) && !isDelimiter(d[j]))
                ++j;
            return j;
        };
        while (i < n) {
            const char c = d[i];
            if (isSpace(c)) {
                ++i;
            } else if (c == '%') {
                while (i < n && d[i] != '\n' && d[i] != '\r')
                    ++i;
            } else if (c == '(') {
                int level = 0;
                const std::size_t from = i;
                for (; i < n; ++i) {
                    // A backslash takes the next character with it, so an escaped parenthesis does
                    // not change the level. In "(a\)b)" the string ends at the last character and
                    // 6 bytes are charged, delimiters and escape included.
                    if (d[i] == '\\') {
                        ++i;
                    } else if (d[i] == '(') {
                        ++level;
                    } else if (d[i] == ')' && --level == 0) {
                        ++i;
                        break;
                    }
                }
                if ((cost.shown += i - from) > B::maxShownBytes)
                    throw OverBudget{};
            } else if (c == '<' && i + 1 < n && d[i + 1] == '<') {
                // The double brackets must be tested before the single ones, or a dictionary would
                // be read as a hexadecimal string.
                ++nesting;
                i += 2;
            } else if (c == '>' && i + 1 < n && d[i + 1] == '>') {
                nesting = std::max(nesting - 1, 0);
                i += 2;
            } else if (c == '<') {
                // Two digits make one byte. The opening and closing brackets are counted as well,
                // so <48656C6C6F> charges 12 / 2 = 6 for its five bytes. An unclosed string runs
                // to the end of the content.
                const std::size_t end = d.find('>', i);
                const std::size_t from = i;
                i = end == std::string_view::npos ? n : end + 1;
                if ((cost.shown += (i - from) / 2) > B::maxShownBytes)
                    throw OverBudget{};
            } else if (c == '[' || c == '{') {
                ++nesting;
                ++i;
            } else if (c == ']' || c == '}') {
                nesting = std::max(nesting - 1, 0);
                ++i;
            } else if (c == '/') {
                const std::size_t end = regularRun(i + 1);
                // Names inside an array or dictionary are not the operator's own operands, as in
                // the property list of marked content. Keeping the latest eight bounds the memory,
                // and the operators followed below need just the last.
                if (nesting == 0) {
                    if (names.size() >= 8)
                        names.erase(names.begin());
                    names.push_back(nameToken(d.substr(i, end - i)));
                }
                i = end;
            } else if (c == ')' || c == '>') {
                // A stray closing character is stepped over so that the loop moves on.
                ++i;
            } else {
                const std::size_t end = std::max(regularRun(i), i + 1);
                const std::string_view word = d.substr(i, end - i);
                i = end;
                const char first = word[0];
                // Numbers leave the names in place, since their operator is still to come. Words
                // inside an array or dictionary are not operators either.
                if (nesting > 0 || (first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.')
                    continue;
                if (word == "q") {
                    if (++states > B::maxSavedStates)
                        throw OverBudget{};
                    cost.savedStates = std::max(cost.savedStates, states);
                } else if (word == "Q") {
                    // A Q without its q stays at zero rather than wrapping the unsigned count.
                    states = states > 0 ? states - 1 : 0;
                } else if (word == "m" || word == "l" || word == "c" || word == "v" || word == "y" || word == "re") {
                    // A rectangle counts as five points, the other segments as one. The points
                    // pile up until a painting operator or n ends the path, so the bound is on one
                    // path and not on the whole stream.
                    if ((pathPoints += word == "re" ? 5 : 1) > B::maxPathPoints)
                        throw OverBudget{};
                } else if (word == "S" || word == "s" || word == "f" || word == "F" || word == "f*" || word == "B" ||
                           word == "B*" || word == "b" || word == "b*" || word == "n") {
                    pathPoints = 0;
                } else if (word == "BI") {
                    // Reading resumes past the image data, whose bytes must not be taken for
                    // operators.
                    i = inlineImage(d, i, chain, states, cost);
                } else if (!names.empty()) {
                    // The operators below act on a name. Without one, as with scn given plain
                    // colour numbers, there is nothing to follow.
                    const std::string& last = names.back();
                    if (word == "Do")
                        xobject(last, chain, depth, states, cost);
                    else if (word == "Tf")
                        font(last, chain, depth, states, cost);
                    else if (word == "scn" || word == "SCN")
                        pattern(last, chain, depth, states, cost);
                    else if (word == "gs")
                        graphicsState(last, chain, depth, states, cost);
                    else if (word == "sh")
                        shading(lookup(chain, "/Shading", last), chain);
                    else if (word == "cs" || word == "CS")
                        colorSpace(QPDFObjectHandle::newName(last), chain);
                }
                // Operands serve one operator; left in place, they would be taken for the next
                // one's.
                names.clear();
            }
        }
    }

    // A name as its dictionary key: "#xx" escapes decoded.
    static std::string nameToken(std::string_view raw)
    {
        std::string out;
        out.reserve(raw.size());
        for (std::size_t k = 0; k < raw.size(); ++k) {
            // Needs two hexadecimal digits after the sign: "/A#42" becomes "/AB", while a lone "#"
            // is kept as it stands. The leading slash stays, as qpdf's dictionary keys carry it
            // too.
            if (raw[k] == '#' && k + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[k + 1])) &&
                std::isxdigit(static_cast<unsigned char>(raw[k + 2]))) {
                out += static_cast<char>(std::stoi(std::string(raw.substr(k + 1, 2)), nullptr, 16));
                k += 2;
            } else {
                out += raw[k];
            }
        }
        return out;
    }

    // An inline image from just after its BI: its keys up to ID, then its
    // data up to EI. Returns where reading goes on.
    std::size_t inlineImage(std::string_view d, std::size_t i, const std::vector<QPDFObjectHandle>& chain,
                            std::uint64_t states, Cost& cost)
    {
        // Keys of an inline image take a few dozen bytes; past that the
        // content is broken, and poppler stops reading it too.
        constexpr std::size_t maxKeys = 64 << 10;
        // The search runs in a view that starts at 0, so the position found is valid in d itself.
        // Without an ID the rest of the content is skipped.
        const std::size_t id = d.substr(0, std::min(d.size(), i + maxKeys)).find("ID", i);
        if (id == std::string_view::npos)
            return d.size();
        QPDFObjectHandle dict;
        try {
            // The keys stand bare between BI and ID, so they are wrapped to parse as a dictionary.
            // If that fails, an empty one takes their place: it has no size, so the image costs a
            // single invocation and the walk goes on.
            dict = QPDFObjectHandle::parse("<<" + std::string(d.substr(i, id - i)) + ">>");
        } catch (const std::exception&) {
            dict = QPDFObjectHandle::newDictionary();
        }
        // Skips the two letters and the one white-space character that separates them from the
        // data.
        const std::size_t dataStart = std::min(id + 3, d.size());
        std::size_t end = d.size(), resume = d.size();
        for (std::size_t at = dataStart; at + 2 <= d.size();) {
            const std::size_t ei = d.find("EI", at);
            if (ei == std::string_view::npos)
                break;
            const auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
            // The letters EI can occur in binary data, so they count as the end only with white
            // space before them and white space or the end of the content after. If none
            // qualifies, the data runs to the end and so does reading.
            if (ei > 0 && space(d[ei - 1]) && (ei + 2 >= d.size() || space(d[ei + 2]))) {
                end = ei;
                resume = ei + 2;
                break;
            }
            at = ei + 2;
        }
        if (dict.isDictionary())
            cost.add(image(dict, QPDFObjectHandle::newNull(), chain, true, d.substr(dataStart, end - dataStart)),
                     states);
        return resume;
    }

    // Forms and masks being measured right now, as opposed to the sets and maps below, which hold
    // what has been met or finished.
    std::set<QPDFObjGen> onPath_;
    std::set<QPDFObjGen> read_;
    std::set<QPDFObjGen> fontsDone_;
    std::map<QPDFObjGen, Cost> imagesDone_;
    std::set<QPDFObjGen> functionsDone_;
    // Keyed by form id and the id of the resources it borrowed, the latter empty when it has its
    // own.
    std::map<std::pair<QPDFObjGen, QPDFObjGen>, Cost> done_;
    // Decoded bytes of content, fonts, functions and tables together. Image data is not part of
    // it, since image reads just a bounded prefix.
    std::uint64_t decodedBytes_ = 0;
};

} // namespace

bool PdfPageBudget::allows(QPDFObjectHandle page)
{
    // A fresh walker per call, so one page's totals do not weigh on the next. OverBudget does not
    // derive from std::exception, which keeps a refusal apart from a qpdf failure; the latter lets
    // the page through.
    try {
        Walker().page(page);
    } catch (const OverBudget&) {
        return false;
    } catch (const std::exception&) {
        // What qpdf cannot follow, poppler reads as well as it can.
    }
    return true;
}

} // namespace quillstone
