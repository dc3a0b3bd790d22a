/*
 * Builds a named catalogue of PDFs that are damaged, self-referencing, far larger than their file
 * size suggests, or merely busy, for tests of code that has to read them. Small builders assemble
 * objects through RawPdf, some replacing the objects withPages made under fixed numbers, and
 * makeCases pairs each name with a builder. hostilePdfs keeps that list for the whole run and
 * hostilePdf looks up one entry. The list stores functions, not bytes, so a document is built when
 * its function is called. Object numbers are written into many strings, so the numbering withPages
 * gives out must stay as it is.
 */
#include "support/HostilePdfs.h"

#include "support/RawPdf.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace quillstone::test {
namespace {

// The body text goes into a PDF literal string without escaping, so its parentheses must balance
// and a backslash in it would be read as an escape.
const std::string kContent = "BT /F1 12 Tf 72 700 Td (" + kHostileBodyText + ") Tj ET";

std::string onePage(const std::string& content, const std::string& pageKeys = "")
{
    return RawPdf::withPages({content}, pageKeys).bytes(1);
}

// The page content of a one-page document stored as given, with `filters`.
std::string encodedPage(const std::string& filters, const std::string& stored)
{
    // The page is made with empty content first and object 4, its content stream, is then replaced
    // as a whole. That way the filter names and the bytes can disagree or be cut short, as the
    // broken-content-flate case needs. /Length counts the stored bytes only, not the line break
    // before endstream.
    RawPdf pdf = RawPdf::withPages({""}, "");
    pdf.set(4, "<< /Filter " + filters + " /Length " + std::to_string(stored.size()) + " >>\nstream\n" + stored +
                   "\nendstream");
    return pdf.bytes(1);
}

// A document with an outline of the given items. In an item's body "%P"
// stands for the page, "%R" for the outline root and "%N" (one digit) for
// item N.
std::string withOutline(const std::vector<std::string>& items)
{
    std::vector<int> pages;
    RawPdf pdf = RawPdf::withPages({kContent}, "", &pages);
    // The root and the items are reserved before a body is written, so an item can refer to a
    // later one or back to an earlier one, which is how the cycles are made.
    const int root = pdf.reserve();
    std::vector<int> ids;
    for (std::size_t i = 0; i < items.size(); ++i)
        ids.push_back(pdf.reserve());
    const auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string body = items[i];
        // Runs until no percent sign is left; the references put in contain none, so the loop
        // ends. A title therefore cannot hold a percent sign of its own. If ids[1] is 8, "/Next
        // %1" becomes "/Next 8 0 R"; a digit with no item behind it makes ids.at throw.
        for (std::size_t at; (at = body.find('%')) != std::string::npos;) {
            const char what = body[at + 1];
            body.replace(at, 2, what == 'P' ? ref(pages[0]) : what == 'R' ? ref(root) : ref(ids.at(static_cast<std::size_t>(what - '0'))));
        }
        pdf.set(ids[i], body);
    }
    // Needs at least one item. The root names just the first one and a count of 1 however many
    // items there are; the rest are reached through the links in their own bodies.
    pdf.set(root, "<< /Type /Outlines /First " + ref(ids[0]) + " /Count 1 >>");
    // Replaces the catalog, object 1, keeping the page tree at object 2 and adding the outline.
    pdf.set(1, "<< /Type /Catalog /Pages 2 0 R /Outlines " + ref(root) + " >>");
    return pdf.bytes(1);
}

// An outline of `depth` items, each the only child of the one before.
std::string deepOutline(int depth)
{
    std::vector<int> pages;
    RawPdf pdf = RawPdf::withPages({kContent}, "", &pages);
    const auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
    const int root = pdf.reserve();
    std::vector<int> ids;
    for (int i = 0; i < depth; ++i)
        ids.push_back(pdf.reserve());
    // A plain loop, so a depth of 100000 does not recurse here. With depth 3 the root holds L0, L0
    // holds L1 and L1 holds L2, which gets no /First and ends the chain.
    for (int i = 0; i < depth; ++i) {
        std::string body = "<< /Title (L" + std::to_string(i) + ") /Parent " + ref(i == 0 ? root : ids[i - 1]) +
                           " /Dest [" + ref(pages[0]) + " /Fit]";
        if (i + 1 < depth)
            body += " /First " + ref(ids[i + 1]) + " /Last " + ref(ids[i + 1]) + " /Count 1";
        pdf.set(ids[i], body + " >>");
    }
    // The root reads ids[0], so depth must be at least 1.
    pdf.set(root, "<< /Type /Outlines /First " + ref(ids[0]) + " /Last " + ref(ids[0]) + " /Count 1 >>");
    pdf.set(1, "<< /Type /Catalog /Pages 2 0 R /Outlines " + ref(root) + " >>");
    return pdf.bytes(1);
}

// qpdf's rewrite of a file, configured by `configure`.
std::string rewritten(const std::string& bytes, const std::function<void(QPDFWriter&)>& configure)
{
    QPDF qpdf;
    // qpdf reads from the caller's memory instead of copying it, so bytes has to stay alive until
    // write is done.
    qpdf.processMemoryFile("fixture", bytes.data(), bytes.size());
    QPDFWriter writer(qpdf);
    writer.setOutputMemory();
    // A fixed document ID keeps it from differing between runs.
    writer.setStaticID(true);
    // The settings must be in place before write, and the buffer can be fetched only after it.
    configure(writer);
    writer.write();
    // getBuffer passes ownership to the caller, so the unique_ptr has to take it.
    std::unique_ptr<Buffer> buffer(writer.getBuffer());
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// `siblings` top-level outline items sharing one title string of
// `titleBytes`, packed in compressed object streams.
std::string sharedTitleOutline(int siblings, std::size_t titleBytes)
{
    std::vector<int> pages;
    RawPdf pdf = RawPdf::withPages({kContent}, "", &pages);
    const auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
    // The title is one object that every item points to. With 2000 items and 1 << 20 = 1048576
    // letters, a reader that copies the title per item needs 2000 * 1048576 bytes, about 2 GB,
    // while the file stores the letters once.
    const int title = pdf.add("(" + std::string(titleBytes, 'T') + ")");
    const int root = pdf.reserve();
    std::vector<int> ids;
    for (int i = 0; i < siblings; ++i)
        ids.push_back(pdf.reserve());
    for (int i = 0; i < siblings; ++i) {
        std::string body = "<< /Title " + ref(title) + " /Parent " + ref(root) + " /Dest [" + ref(pages[0]) + " /Fit]";
        // The first item gets no /Prev and the last no /Next, so unlike the cycle cases this list
        // is well formed and ends.
        if (i + 1 < siblings)
            body += " /Next " + ref(ids[i + 1]);
        if (i > 0)
            body += " /Prev " + ref(ids[i - 1]);
        pdf.set(ids[i], body + " >>");
    }
    pdf.set(root, "<< /Type /Outlines /First " + ref(ids.front()) + " /Last " + ref(ids.back()) + " /Count " +
                      std::to_string(siblings) + " >>");
    pdf.set(1, "<< /Type /Catalog /Pages 2 0 R /Outlines " + ref(root) + " >>");
    // Packing the objects into compressed object streams shrinks the long run of one letter to a
    // small part of its length.
    return rewritten(pdf.bytes(1), [](QPDFWriter& w) { w.setObjectStreamMode(qpdf_o_generate); });
}

std::string pageTree(const std::string& tree, const std::vector<std::string>& extra = {})
{
    // The two pages are objects 5 and 7, the numbers the trees in makeCases name in /Kids. Object
    // 2 is replaced by the given tree, and extra bodies are numbered from 8 on, so the first extra
    // is "8 0 R".
    RawPdf pdf = RawPdf::withPages({kContent, kContent}, "");
    pdf.set(2, tree);
    for (const std::string& body : extra)
        pdf.add(body);
    return pdf.bytes(1);
}

// Tiny letters spread over the page a few points apart: every one a piece
// of its own for the line finder.
std::string scatteredLetters(int rows, int perRow)
{
    std::string row;
    // Each letter is shown by itself and the position then moves 2 units right. Starting at x = 2,
    // the 300th letter of a row sits at 2 + 299 * 2 = 600, still on a page 612 wide.
    for (int i = 0; i < perRow; ++i)
        row += "(a) Tj 2 0 Td ";
    std::string content = "BT /F1 1 Tf ";
    for (int r = 0; r < rows; ++r)
        content += "1 0 0 1 2 " + std::to_string(10 + r) + " Tm " + row;
    content += "ET " + kContent;
    return encodedPage("/FlateDecode", deflated(content));
}


// A two-page document whose first page draws `content` with the page's
// resources plus those `resources` adds to `pdf` (it returns the entries,
// e.g. "/XObject << /X 8 0 R >>", and may name extra fonts in `fonts`);
// the second page is an ordinary page of text. Objects: catalog 1, tree 2,
// Helvetica 3, the pages' contents 4 and 6, the pages 5 and 7, added
// objects from 8 on.
struct PageResources {
    std::string fonts;        // entries of /Font besides /F1
    std::string others = {};  // other resource entries
    // Entries of the page dictionary itself, outside /Resources; selfAppearance puts /Annots here.
    std::string pageKeys = {};
};
std::string hostilePage(const std::string& content, const std::function<PageResources(RawPdf&)>& resources)
{
    RawPdf pdf = RawPdf::withPages({content, kContent}, "");
    // The callback runs before the page is written because the page needs the numbers of the
    // objects it adds. It may replace object 4, the content, but a page it set as object 5 would
    // be overwritten by the next statement.
    const PageResources r = resources(pdf);
    pdf.set(5, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R " + r.fonts + " >> " + r.others +
                   " >> /Contents 4 0 R " + r.pageKeys + " >>");
    return pdf.bytes(1);
}

std::string ref(int n)
{
    return std::to_string(n) + " 0 R";
}

std::string be32(std::uint32_t v)
{
    // Most significant byte first: 60000 is 0xEA60 and gives 00 00 EA 60. The braces build the
    // string from four characters, so zero bytes are kept.
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string be16(std::uint32_t v)
{
    // Keeps the low 16 bits only, so values must not exceed 65535: 65500 gives FF DC.
    return {static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A JPEG 2000 codestream of one grey component whose header claims the size.
std::string jpxCodestream(std::uint32_t width, std::uint32_t height)
{
    // Each segment is a two-byte marker, a length that counts itself but not the marker, and the
    // fields. The lengths must be changed together with the fields, or a decoder loses its place
    // before it gets to the size.
    std::string s = "\xFF\x4F";
    // 41 is 2 for the length itself, 2 for the next field, 8 * 4 for the eight sizes and offsets,
    // 2 for the component count and 3 for the one component. Width and height appear twice, as
    // image size and as tile size, so the whole image is a single tile.
    s += "\xFF\x51" + be16(41) + be16(0) + be32(width) + be32(height) + be32(0) + be32(0) + be32(width) +
         be32(height) + be32(0) + be32(0) + be16(1) + std::string("\x07\x01\x01", 3);
    // The explicit count is needed because the bytes contain zeros, where a plain literal would
    // end. 2 for the length plus these 10 bytes make 12.
    s += "\xFF\x52" + be16(12) + std::string("\x00\x00\x00\x01\x00\x00\x04\x04\x00\x01", 10);
    s += "\xFF\x5C" + be16(4) + std::string("\x40\x48", 2);
    s += "\xFF\x90" + be16(10) + be16(0) + be32(0) + std::string("\x00\x01", 2);
    // Hardly any image data follows, so the claimed size costs nothing in the file: 60000 x 60000
    // takes as many bytes as 200 x 200.
    s += std::string("\xFF\x93\x00\x00\x00\x00", 6) + "\xFF\xD9";
    return s;
}

std::string fromHex(std::string_view hex)
{
    std::string out;
    // Takes two digits at a time, so "ffd8" gives the bytes FF and D8; a single digit left at the
    // end is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// A real grey JPEG of 16 x 16 pixels (libjpeg, quality 50) whose frame
// header is then made to claim the size: baseline or progressive.
std::string jpegOfSize(std::uint32_t width, std::uint32_t height, bool progressive)
{
    // Both samples are static, so the hex is decoded once and later calls only copy and patch the
    // result.
    static const std::string progressiveJpeg = fromHex(
        "ffd8ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123251d283a333d3c3933383740485c4e404457"
        "453738506d51575f626768673e4d71797064785c656763ffc2000b080010001001011100ffc400140001000000000000"
        "00000000000000000005ffda00080101000000011d42d4ffc4001510010100000000000000000000000000000003ffda"
        "00080101000105029a69a6ffc40014100100000000000000000000000000000020ffda0008010100063f021fffc40014"
        "100100000000000000000000000000000020ffda0008010100013f2101ffda0008010100000010ff00ffc40015100101"
        "00000000000000000000000000000041ffda0008010100013f1094a52fffd9");
    static const std::string baselineJpeg = fromHex(
        "ffd8ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123251d283a333d3c3933383740485c4e404457"
        "453738506d51575f626768673e4d71797064785c656763ffc0000b080010001001011100ffc4001f0000010501010101"
        "010100000000000000000102030405060708090a0bffc400b5100002010303020403050504040000017d010203000411"
        "05122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a34353637"
        "38393a434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a9293949596"
        "9798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8"
        "e9eaf1f2f3f4f5f6f7f8f9faffda0008010100003f00e434eed5d469ddab97d3bb5751a776afffd9");
    std::string s = progressive ? progressiveJpeg : baselineJpeg;
    // Finds the frame header by its marker, which is FF C2 for progressive and FF C0 for baseline,
    // so the flag must choose the sample and the marker alike.
    const std::size_t frame = s.find(progressive ? "\xFF\xC2" : "\xFF\xC0");
    // The size starts 5 bytes in, after the marker (2), the length (2) and the sample precision
    // (1), with the height first. For 2480 x 3508 the four bytes become 0D B4 09 B0. The
    // compressed data still belongs to the 16 x 16 picture, and sides above 65535 do not fit.
    s.replace(frame + 5, 4, be16(height) + be16(width));
    return s;
}

// An embedded JBIG2 stream: a page information segment of the size.
std::string jbig2Page(std::uint32_t width, std::uint32_t height)
{
    // The length 19 covers four 4-byte fields, of which width and height are the first two, and 3
    // more bytes. No segment with picture data follows.
    return be32(0) + std::string("\x30\x00\x01", 3) + be32(19) + be32(width) + be32(height) + be32(0) + be32(0) +
           std::string("\x00\x00\x00", 3);
}

// A page drawing one image XObject whose dictionary and data are given.
std::string imagePage(const std::string& dictionary, const std::string& data)
{
    // An image fills the unit square, so this matrix draws it 400 x 400 points at (100, 200),
    // whatever pixel size the dictionary claims. Dictionary and data are taken as given and may
    // contradict each other, which the header-lies cases use.
    return hostilePage("q 400 0 0 400 100 200 cm /Im0 Do Q", [&](RawPdf& pdf) {
        const int image = pdf.addStream("/Type /XObject /Subtype /Image " + dictionary, data);
        return PageResources{"", "/XObject << /Im0 " + ref(image) + " >>"};
    });
}

// A grey image of the size stored with `filter` and a few bytes of data.
std::string hugeImage(const std::string& filter, const std::string& data, std::uint32_t side = 60000,
                      const std::string& parms = "")
{
    // CCITT and JBIG2 images have one bit per pixel, so they get 1 here and the others 8. At side
    // 60000 the dictionary promises 60000 * 60000 = 3.6 billion bytes at 8 bits, or 450 million at
    // 1 bit. An empty filter leaves /Filter out, so the data counts as raw samples.
    return imagePage("/Width " + std::to_string(side) + " /Height " + std::to_string(side) +
                         " /ColorSpace /DeviceGray /BitsPerComponent " + (filter == "/CCITTFaxDecode" || filter == "/JBIG2Decode" ? "1" : "8") +
                         (filter.empty() ? "" : " /Filter " + filter) + parms,
                     data);
}

// A page drawing `content` with forms /X0, /X1... whose contents are
// given; every form's resources name all of them.
std::string forms(const std::string& content, const std::vector<std::string>& bodies)
{
    return hostilePage(content, [&](RawPdf& pdf) {
        // All numbers are reserved first because every form names every other and itself. With two
        // forms, names becomes "/X0 8 0 R /X1 9 0 R ", and the bodies alone decide whether the
        // drawing ends, fans out or loops.
        std::vector<int> ids;
        for (std::size_t i = 0; i < bodies.size(); ++i)
            ids.push_back(pdf.reserve());
        std::string names;
        for (std::size_t i = 0; i < ids.size(); ++i)
            names += "/X" + std::to_string(i) + " " + ref(ids[i]) + " ";
        for (std::size_t i = 0; i < ids.size(); ++i)
            pdf.set(ids[i], "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << " + names +
                                " >> >> /Length " + std::to_string(bodies[i].size()) + " >>\nstream\n" + bodies[i] +
                                "\nendstream");
        return PageResources{"", "/XObject << " + names + " >>"};
    });
}

// A Type3 font whose only glyph shows that same glyph.
std::string selfDrawingType3()
{
    return hostilePage("BT /T3 24 Tf 72 600 Td (a) Tj ET", [](RawPdf& pdf) {
        // The font is reserved before its glyph is added, as the two refer to each other:
        // /CharProcs leads to the glyph, and the font's own /Resources lead back to the font under
        // the name /T3.
        const int font = pdf.reserve();
        // The glyph shows the letter a in /T3, which is this glyph again, so drawing one letter
        // never reaches an end by itself.
        const std::string glyph = "1000 0 0 0 1000 1000 d1 BT /T3 1000 Tf 0 0 Td (a) Tj ET";
        const int proc = pdf.addStream("", glyph);
        pdf.set(font, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                      "/CharProcs << /a " + ref(proc) + " >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
                      "/FirstChar 97 /LastChar 97 /Widths [1000] /Resources << /Font << /T3 " + ref(font) + " >> >> >>");
        return PageResources{"/T3 " + ref(font), ""};
    });
}

// A tiling pattern whose cell paints with the pattern itself.
std::string selfPattern()
{
    return hostilePage("/Pattern cs /P0 scn 0 0 600 700 re f", [](RawPdf& pdf) {
        // Reserved first, since the pattern's own resources have to name its number.
        const int pattern = pdf.reserve();
        // The cell selects /P0 and fills with it. That name resolves in the cell's resources to
        // the same pattern, so painting one cell calls for painting another.
        const std::string cell = "/Pattern cs /P0 scn 0 0 10 10 re f";
        pdf.set(pattern, "<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 "
                         "/YStep 20 /Resources << /Pattern << /P0 " + ref(pattern) + " >> >> /Length " +
                             std::to_string(cell.size()) + " >>\nstream\n" + cell + "\nendstream");
        return PageResources{"", "/Pattern << /P0 " + ref(pattern) + " >>"};
    });
}

// An annotation whose appearance draws itself.
std::string selfAppearance()
{
    // The page content is empty; the loop is reached through /Annots alone, so a check that looks
    // only at content streams and their resources does not see it.
    return hostilePage("", [](RawPdf& pdf) {
        const int appearance = pdf.reserve();
        const std::string body = "/A Do";
        pdf.set(appearance, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /A " +
                                ref(appearance) + " >> >> /Length " + std::to_string(body.size()) +
                                " >>\nstream\n" + body + "\nendstream");
        const int annotation = pdf.add("<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /AP << /N " +
                                       ref(appearance) + " >> >>");
        return PageResources{"", "", "/Annots [" + ref(annotation) + "]"};
    });
}

// A soft mask whose group sets that same soft mask.
std::string selfSoftMask()
{
    return hostilePage("/GS0 gs 0 0 100 100 re f", [](RawPdf& pdf) {
        // State and group refer to each other, the state through /G and the group through
        // /ExtGState, so both numbers are needed before either body is written.
        const int state = pdf.reserve();
        const int group = pdf.reserve();
        const std::string body = "/GS0 gs 0 0 50 50 re f";
        pdf.set(group, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceGray >> "
                       "/Resources << /ExtGState << /GS0 " + ref(state) + " >> >> /Length " +
                           std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream");
        pdf.set(state, "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G " + ref(group) + " >> >>");
        return PageResources{"", "/ExtGState << /GS0 " + ref(state) + " >>"};
    });
}

// Forms each drawing the next one twice: 2^30 drawings from 30 forms.
std::string formFanOut(int levels)
{
    std::vector<std::string> bodies;
    // With 3 levels, /X0 draws /X1 twice and /X1 draws /X2 twice, so /X2 paints 4 times. With 30
    // levels the last form paints 2^29 times, and all form drawings together are 2^30 - 1. Nothing
    // refers back, so looking for cycles does not catch it.
    for (int i = 0; i < levels; ++i)
        bodies.push_back(i + 1 < levels ? "/X" + std::to_string(i + 1) + " Do /X" + std::to_string(i + 1) + " Do"
                                        : "0 0 1 1 re f");
    return forms("/X0 Do", bodies);
}

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string out;
    // Some callers ask for millions of copies, so the space is taken once instead of growing step
    // by step.
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The first page's content stored with `filters` (bytes as stored).
std::string encodedFirstPage(const std::string& filters, const std::string& stored)
{
    return hostilePage("", [&](RawPdf& pdf) {
        // Replaces the first page's content inside the callback. Unlike encodedPage this keeps a
        // second, ordinary page after the odd one, and /Length again has to match the stored
        // bytes.
        pdf.set(4, "<< /Filter " + filters + " /Length " + std::to_string(stored.size()) + " >>\nstream\n" + stored +
                       "\nendstream");
        return PageResources{};
    });
}

// A form without resources of its own, drawn by the page by the name the
// page gives it, calling that name: found through the page's resources.
std::string inheritedSelfForm()
{
    return hostilePage("/X0 Do", [](RawPdf& pdf) {
        // The form refers to itself by name only, not by object number, so nothing needs to be
        // reserved. A check that follows just the form's own /Resources finds no loop here.
        const int form = pdf.addStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "/X0 Do");
        return PageResources{"", "/XObject << /X0 " + ref(form) + " >>"};
    });
}

// A small image whose soft mask is an image of the size.
std::string hugeSoftMask(std::uint32_t side)
{
    return hostilePage("q 400 0 0 400 100 200 cm /Im0 Do Q", [side](RawPdf& pdf) {
        // At side 30000 the mask claims 30000 * 30000 = 900 million bytes, yet its data inflates
        // to 4096.
        const int mask = pdf.addStream("/Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " +
                                           std::to_string(side) + " /ColorSpace /DeviceGray /BitsPerComponent 8 "
                                           "/Filter /FlateDecode",
                                       deflated(std::string(4096, '\x7f')));
        // The image itself is modest, 10 x 10 = 100 bytes of grey, so the large size shows only
        // when /SMask is followed.
        const int image = pdf.addStream("/Type /XObject /Subtype /Image /Width 10 /Height 10 /ColorSpace /DeviceGray "
                                        "/BitsPerComponent 8 /SMask " + ref(mask),
                                        std::string(100, '\x40'));
        return PageResources{"", "/XObject << /Im0 " + ref(image) + " >>"};
    });
}

// A TrueType font whose embedded program inflates to a gigabyte.
std::string fontProgramBomb()
{
    return hostilePage("BT /F2 12 Tf 72 600 Td (font) Tj ET", [](RawPdf& pdf) {
        // Two layers of Flate: one pass over a run of equal bytes leaves output that is itself
        // repetitive, and the second pass shrinks that again. Undoing both gives 1 << 30 =
        // 1073741824 bytes, so a limit that looks only at the stored size, or at the first layer,
        // does not show the total.
        const int program = pdf.addStream("/Filter [/FlateDecode /FlateDecode]",
                                          deflated(deflatedRun(std::uint64_t{1} << 30, '\0')));
        const int descriptor = pdf.add("<< /Type /FontDescriptor /FontName /Bomb /Flags 32 /FontBBox [0 0 1000 1000] "
                                       "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 " +
                                       ref(program) + " >>");
        // /Widths needs one entry per code from 32 to 126, which is 126 - 32 + 1 = 95.
        const int font = pdf.add("<< /Type /Font /Subtype /TrueType /BaseFont /Bomb /FirstChar 32 /LastChar 126 "
                                 "/Widths [" + repeated("500 ", 95) + "] /FontDescriptor " + ref(descriptor) + " >>");
        return PageResources{"/F2 " + ref(font), ""};
    });
}

std::string inlineImage(const std::string& keys, const std::string& data)
{
    // The image sits inside the content stream, between ID and EI, and not in an object of its
    // own. One space separates ID from the data, and no length is given, so a reader must find the
    // end itself. The keys use the short inline names, such as /W and /BPC.
    return hostilePage("q 100 0 0 100 100 100 cm BI " + keys + " ID " + data + "\nEI Q", [](RawPdf&) {
        return PageResources{};
    });
}

std::string encrypted(const std::string& userPassword)
{
    // The owner password is fixed and only the user password varies. With an empty one the file
    // opens without asking, which is why the owner-password case expects the body text and
    // user-password does not.
    return rewritten(onePage(kContent), [&](QPDFWriter& w) {
        // The flags allow accessibility and text extraction and deny assembling, annotating, form
        // filling and other changes; printing is allowed in full and metadata is encrypted too.
        w.setR6EncryptionParameters(userPassword.c_str(), "fixture-owner", true, true, false, false, false, false,
                                    qpdf_r3p_full, true);
    });
}

// Each entry holds a name, a builder and a text, followed in some by a flag. The flag is set for
// drawing that calls itself, multiplies, or claims far more data than is stored, and left out for
// the busy and broken entries, which are the counterpart: a limit tight enough to refuse those is
// too tight. Names must be unique, since hostilePdf returns the first match.
std::vector<HostilePdf> makeCases()
{
    // Used only to fill in the entries. The builders live on in the static list after this
    // function returns, so none of them may capture this or another local by reference.
    const std::string& text = kHostileBodyText;
    return {
        // outlines
        {"deep-outline", [] { return deepOutline(100000); }, text},
        {"sibling-cycle",
         [] { return withOutline({"<< /Title (A) /Dest [%P /Fit] /Parent %R /Next %1 >>",
                                  "<< /Title (B) /Dest [%P /Fit] /Parent %R /Next %0 /Prev %0 >>"}); },
         text},
        {"child-cycle",
         [] { return withOutline({"<< /Title (A) /Dest [%P /Fit] /Parent %R /First %1 /Last %1 /Count 1 >>",
                                  "<< /Title (B) /Dest [%P /Fit] /Parent %0 /First %0 /Last %0 /Count 1 >>"}); },
         text},
        {"shared-title", [] { return sharedTitleOutline(2000, 1 << 20); }, text},
        // page trees
        {"kids-loop", [] { return pageTree("<< /Type /Pages /Kids [5 0 R 2 0 R] /Count 2 >>"); }, text},
        {"kids-loop-inner",
         [] { return pageTree("<< /Type /Pages /Kids [5 0 R 8 0 R] /Count 3 >>",
                              {"<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 7 0 R] /Count 2 >>"}); },
         text},
        // poppler refuses a count above the number of objects and reads no page
        {"count-10M", [] { return pageTree("<< /Type /Pages /Kids [5 0 R 7 0 R] /Count 10000000 >>"); }, ""},
        {"count-10M-objects",
         [] {
             // The same tree as count-10M, but the declared number of objects is raised to match,
             // so the count is no longer above it.
             std::string b = pageTree("<< /Type /Pages /Kids [5 0 R 7 0 R] /Count 10000000 >>");
             const std::size_t at = b.find("/Size ");
             // at + 6 is the first digit after "/Size ", and the search from there finds the space
             // behind the number. For "/Size 8 " the distance is 7, so exactly "/Size 8" is
             // replaced and what follows is kept.
             return b.replace(at, b.find(' ', at + 6) - at, "/Size 10000000");
         },
         text},
        // boxes and rotation
        {"media-14400", [] { return onePage(kContent, "/MediaBox [0 0 14400 14400]"); }, text},
        {"media-1e9", [] { return onePage(kContent, "/MediaBox [0 0 1000000000 1000000000]"); }, text},
        {"media-1e30", [] { const std::string big = "1" + std::string(30, '0'); return onePage(kContent, "/MediaBox [0 0 " + big + " " + big + "]"); }, ""},
        {"media-sliver", [] { return onePage(kContent, "/MediaBox [0 0 1000000 0.001]"); }, ""},
        {"media-zero", [] { return onePage(kContent, "/MediaBox [0 0 0 0]"); }, text},
        {"media-negative", [] { return onePage(kContent, "/MediaBox [0 0 -612 -792]"); }, ""},
        {"media-inverted", [] { return onePage(kContent, "/MediaBox [612 792 0 0]"); }, text},
        {"crop-outside", [] { return onePage(kContent, "/CropBox [10000 10000 20000 20000]"); }, text},
        {"rotate-45", [] { return onePage(kContent, "/Rotate 45"); }, text},
        {"rotate-minus-90", [] { return onePage(kContent, "/Rotate -90"); }, text},
        {"rotate-1e9", [] { return onePage(kContent, "/Rotate 1000000000"); }, text},
        {"rotate-overflow", [] { return onePage(kContent, "/Rotate 99999999999999999999"); }, text},
        {"user-unit", [] { return onePage(kContent, "/UserUnit 1000000000"); }, text},
        // text drawing
        {"font-size-zero", [] { return onePage("BT /F1 0 Tf 72 600 Td (zero) Tj ET " + kContent); }, text},
        {"font-size-huge", [] { return onePage("BT /F1 1000000 Tf 72 600 Td (huge) Tj ET " + kContent); }, text},
        {"singular-text-matrix", [] { return onePage("BT /F1 12 Tf 0 0 0 0 72 600 Tm (flat) Tj ET " + kContent); },
         text},
        {"scattered-letters", [] { return scatteredLetters(20, 300); }, text},
        {"letter-dust", [] { return scatteredLetters(90, 300); }, text},
        // content that inflates without end
        {"inflation-bomb", [] { return encodedPage("[/FlateDecode /FlateDecode]", deflated(deflatedRun(std::uint64_t{1} << 30, ' '))); }, ""},
        // broken files
        {"truncated-xref", [] { const std::string b = onePage(kContent); return b.substr(0, b.find("xref") + 20); }, ""},
        {"truncated-half", [] { const std::string b = onePage(kContent); return b.substr(0, b.size() / 2); }, ""},
        {"broken-xref", [] { std::string b = onePage(kContent); return b.insert(b.find("1 0 obj"), "\n%shifted\n"); }, text},
        {"empty", [] { return std::string(); }, ""},
        {"not-a-pdf", [] { return std::string("Subject: hello\r\n\r\nnot a PDF at all\r\n"); }, ""},
        {"user-password", [] { return encrypted("s3cret"); }, ""},
        {"owner-password", [] { return encrypted(""); }, text},
        // drawing that calls itself: poppler recurses until the stack is gone
        {"type3-self", selfDrawingType3, "", true},
        {"form-self", [] { return forms("/X0 Do", {"/X0 Do"}); }, "", true},
        {"form-cycle", [] { return forms("/X0 Do", {"/X1 Do", "/X0 Do"}); }, "", true},
        {"form-inherited-self", inheritedSelfForm, "", true},
        {"pattern-self", selfPattern, "", true},
        {"annotation-self", selfAppearance, "", true},
        {"soft-mask-self", selfSoftMask, "", true},
        // drawing that multiplies or nests without end
        {"form-fan-out", [] { return formFanOut(30); }, "", true},
        {"form-deep",
         [] {
             // A chain instead of a fan: each of the 40 forms draws the next one once and the last
             // paints a rectangle. Just 41 drawing operators run, so this case is about nesting
             // depth, not about the amount of work.
             std::vector<std::string> bodies;
             for (int i = 0; i < 40; ++i)
                 bodies.push_back(i + 1 < 40 ? "/X" + std::to_string(i + 1) + " Do" : "0 0 1 1 re f");
             return forms("/X0 Do", bodies);
         },
         "", true},
        {"q-million", [] { return encodedFirstPage("/FlateDecode", deflated(repeated("q ", 1000000))); }, "", true},
        {"text-32-million-letters",
         [] {
             // One string in three content streams: its letters inflate from a few kilobytes.
             RawPdf pdf = RawPdf::withPages({"BT /F1 1 Tf 10 10 Td (", kContent}, "");
             // 32 << 20 is 33554432 letters. As their stream has only the letters, the parentheses
             // must come from the streams before and after it.
             const int letters = pdf.addStream("/Filter /FlateDecode", deflatedRun(std::uint64_t{32} << 20, 'a'));
             const int end = pdf.addStream("", ") Tj ET");
             // The order in /Contents joins the pieces: object 4 opens the string, the letters
             // fill it and the last stream closes it. The first page, object 5, is rewritten
             // because it named object 4 alone.
             pdf.set(5, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents [4 0 R " +
                            ref(letters) + " " + ref(end) + "] >>");
             return pdf.bytes(1);
         },
         "", true},
        {"path-million-points",
         [] { return encodedFirstPage("/FlateDecode", deflated("0 0 m " + repeated("1 1 l ", 3000000) + "S")); }, "",
         true},
        // images decoded at the size their headers claim
        {"image-jpx-60000", [] { return hugeImage("/JPXDecode", jpxCodestream(60000, 60000)); }, "", true},
        {"image-jpx-header-lies",
         [] { return imagePage("/Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /JPXDecode",
                               jpxCodestream(60000, 60000)); },
         "", true},
        {"image-dct-progressive-65500", [] { return hugeImage("/DCTDecode", jpegOfSize(65500, 65500, true), 65500); },
         "", true},
        {"image-dct-baseline-65500", [] { return hugeImage("/DCTDecode", jpegOfSize(65500, 65500, false), 65500); }, "",
         true},
        {"image-dct-header-lies",
         [] { return imagePage("/Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                               jpegOfSize(65500, 65500, true)); },
         "", true},
        {"image-jbig2-60000", [] { return hugeImage("/JBIG2Decode", jbig2Page(60000, 60000)); }, "", true},
        {"image-jbig2-page-lies",
         [] { return imagePage("/Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
                               jbig2Page(60000, 60000)); },
         "", true},
        {"image-ccitt-60000",
         [] { return hugeImage("/CCITTFaxDecode", std::string(16, '\0'), 60000,
                               " /DecodeParms << /K -1 /Columns 60000 /Rows 60000 >>"); },
         "", true},
        {"image-ccitt-columns",
         [] { return imagePage("/Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                               "/DecodeParms << /K -1 /Columns 1000000000 >>",
                               std::string(16, '\0')); },
         "", true},
        {"image-flate-60000", [] { return hugeImage("/FlateDecode", deflated(std::string(4096, '\0'))); }, "", true},
        {"image-lzw-60000", [] { return hugeImage("/LZWDecode", std::string("\x80\x00\x20\x10\x08\x04", 6)); }, "", true},
        {"image-runlength-60000", [] { return hugeImage("/RunLengthDecode", std::string("\x81\x00\x80", 3)); }, "", true},
        {"image-ascii-hex-60000", [] { return hugeImage("/ASCIIHexDecode", "00 00 00 >"); }, "", true},
        {"image-raw-60000", [] { return hugeImage("", std::string(1024, '\0')); }, "", true},
        {"image-predictor-columns",
         [] { return imagePage("/Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode "
                               "/DecodeParms << /Predictor 12 /Columns 1000000000 /Colors 4 >>",
                               deflated(std::string(256, '\0'))); },
         "", true},
        {"soft-mask-30000", [] { return hugeSoftMask(30000); }, "", true},
        // a small image whose header lies a megabyte in, drawn a million times
        {"image-drawn-million-times",
         [] {
             // The size is patched before the padding goes in, so the search for the frame header
             // runs on the short sample. 16 x 16 is its true size, which makes this a picture that
             // really decodes.
             std::string jpeg = jpegOfSize(16, 16, false);
             std::string padding;
             // Each segment is a marker and a length of 65535, which counts its own 2 bytes and
             // 65533 of filler. That is 65537 bytes apiece and 16 * 65537 = 1048592 in all.
             for (int i = 0; i < 16; ++i)
                 padding += "\xFF\xE1" + be16(65535) + std::string(65533, 'x');
             // Offset 2 is just behind the start marker, which has to stay first; everything else,
             // the frame header included, moves back by a megabyte.
             jpeg.insert(2, padding);
             return hostilePage("", [&](RawPdf& pdf) {
                 const int image = pdf.addStream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace "
                                                 "/DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                                                 jpeg);
                 // The repeated operators take 8 bytes each, 8 million in all before deflating.
                 // /Length is measured on a separate compression of the same text, so both calls
                 // must be given the same piece and count.
                 pdf.set(4, "<< /Filter /FlateDecode /Length " +
                                std::to_string(deflated(repeated("/Im0 Do ", 1000000)).size()) + " >>\nstream\n" +
                                deflated(repeated("/Im0 Do ", 1000000)) + "\nendstream");
                 return PageResources{"", "/XObject << /Im0 " + ref(image) + " >>"};
             });
         },
         "", true},
        {"inline-image-60000", [] { return inlineImage("/W 60000 /H 60000 /BPC 8 /CS /RGB", "\x01\x02\x03"); }, "", true},
        {"inline-dct-65500",
         [] { return inlineImage("/W 100 /H 100 /BPC 8 /CS /G /F /DCT", jpegOfSize(65500, 65500, true)); }, "", true},
        {"font-program-bomb", fontProgramBomb, "", true},
        // functions and meshes poppler reads in full before drawing
        {"shading-sampled-function-huge",
         [] {
             return hostilePage("/Sh0 sh", [](RawPdf& pdf) {
                 // Three pairs in /Range mean three outputs per sample point, so /Size promises
                 // 89478485 * 3 = 268435455 one-byte values, while the stream holds 64. A reader
                 // that fills its table from /Size does the work before it notices the data has
                 // ended.
                 const int fn = pdf.addStream("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [89478485] "
                                              "/BitsPerSample 8", std::string(64, '\x80'));
                 const int sh = pdf.add("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 600 0] /Function " +
                                        ref(fn) + " >>");
                 return PageResources{"", "/Shading << /Sh0 " + ref(sh) + " >>"};
             });
         },
         "", true},
        {"tint-transform-huge",
         [] {
             return hostilePage("/CS0 cs 0.5 scn 0 0 300 300 re f", [](RawPdf& pdf) {
                 // The same oversized table as in the shading case, reached through a colour
                 // space: setting the colour 0.5 needs this function to turn one tint into three
                 // RGB values.
                 const int fn = pdf.addStream("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [89478485] "
                                              "/BitsPerSample 8", std::string(64, '\x80'));
                 return PageResources{"", "/ColorSpace << /CS0 [/Separation /Tinta /DeviceRGB " + ref(fn) + "] >>"};
             });
         },
         "", true},
        {"mesh-shading-bomb",
         [] {
             return hostilePage("/Sh0 sh", [](RawPdf& pdf) {
                 // A vertex takes 8 bits of flag, 2 * 16 of coordinates and 3 * 8 of colour, 64
                 // bits or 8 bytes. The gigabyte behind the two filters therefore holds 2^30 / 8 =
                 // 134217728 vertices. /Decode has five pairs to match, two for the coordinates
                 // and three for the colour.
                 const int sh = pdf.addStream("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 "
                                              "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 600 0 800 0 1 0 1 0 1] "
                                              "/Filter [/FlateDecode /FlateDecode]",
                                              deflated(deflatedRun(std::uint64_t{1} << 30, '\x01')));
                 return PageResources{"", "/Shading << /Sh0 " + ref(sh) + " >>"};
             });
         },
         "", true},
        // busy but ordinary pages: nothing refused
        {"busy-shared-form-resources", [] { return forms("/X0 Do /X1 Do", {"/X1 Do 0 0 1 1 re f", "0 0 2 2 re f"}); }, ""},
        {"busy-form-5000-times", [] { return forms(repeated("/X0 Do ", 5000), {"0 0 1 1 re f"}); }, ""},
        {"busy-unbalanced-q", [] { return hostilePage(repeated("q ", 3000) + kContent, [](RawPdf&) { return PageResources{}; }); }, ""},
        {"busy-scan-300dpi-jpeg", [] { return imagePage("/Width 2480 /Height 3508 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", jpegOfSize(2480, 3508, true)); }, ""},
        {"busy-scan-600dpi-jpx", [] { return imagePage("/Width 4960 /Height 7016 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /JPXDecode", jpxCodestream(4960, 7016)); }, ""},
        {"busy-type3-glyphs",
         [] {
             return hostilePage("BT /T3 24 Tf 72 600 Td (ab) Tj ET", [](RawPdf& pdf) {
                 // Ordinary counterparts to the self-drawing glyph: these two only fill rectangles
                 // and show no text, so a font is not suspect just for being Type3.
                 const int a = pdf.addStream("", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f");
                 const int b = pdf.addStream("", "1000 0 0 0 1000 1000 d1 0 0 500 1000 re f");
                 // Codes 97 and 98 map to the two glyphs in the order of /Differences, and /Widths
                 // has one entry for each.
                 const int font = pdf.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                                          "/CharProcs << /a " + ref(a) + " /b " + ref(b) + " >> /Encoding << /Type /Encoding "
                                          "/Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [1000 1000] >>");
                 return PageResources{"/T3 " + ref(font)};
             });
         },
         ""},
        {"busy-inline-images", [] { return hostilePage(repeated("q 10 0 0 10 100 100 cm BI /W 4 /H 4 /BPC 8 /CS /G ID 0123456789abcdef\nEI Q ", 200), [](RawPdf&) { return PageResources{}; }); }, ""},
        // broken streams: read as far as they go, nothing refused
        {"broken-content-flate",
         [] { const std::string d = deflated(kContent + " " + repeated("0 0 m 1 1 l S ", 200)); return encodedPage("/FlateDecode", d.substr(0, d.size() / 2)); },
         ""},
        {"broken-content-length",
         [] { RawPdf pdf = RawPdf::withPages({""}, ""); pdf.set(4, "<< /Length 99999999 >>\nstream\n" + kContent + "\nendstream"); return pdf.bytes(1); },
         ""},
        {"broken-image-data",
         [] { return imagePage("/Width 200 /Height 200 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                               "\xFF\xD8\xFF\xE0 not a jpeg at all"); },
         ""},
        {"broken-image-jpx",
         [] { return imagePage("/Width 200 /Height 200 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode",
                               jpxCodestream(200, 200).substr(0, 30)); },
         ""},
    };
}

} // namespace

const std::vector<HostilePdf>& hostilePdfs()
{
    // Built on the first call and kept until the program ends, so references to the list and its
    // entries stay valid. Building it does not run the fixture builders.
    static const std::vector<HostilePdf> cases = makeCases();
    return cases;
}

const HostilePdf& hostilePdf(const std::string& name)
{
    // The result refers into the static list and may be kept. An unknown name throws, so a
    // misspelt fixture stops the test instead of giving it an empty document.
    for (const HostilePdf& c : hostilePdfs())
        if (c.name == name)
            return c;
    throw std::invalid_argument("no hostile fixture " + name);
}

} // namespace quillstone::test
