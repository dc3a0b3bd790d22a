#include "support/HostilePdfs.h"

#include "support/RawPdf.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace quillstone::test {
namespace {

const std::string kContent = "BT /F1 12 Tf 72 700 Td (" + kHostileBodyText + ") Tj ET";

std::string onePage(const std::string& content, const std::string& pageKeys = "")
{
    return RawPdf::withPages({content}, pageKeys).bytes(1);
}

// The page content of a one-page document stored as given, with `filters`.
std::string encodedPage(const std::string& filters, const std::string& stored)
{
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
    const int root = pdf.reserve();
    std::vector<int> ids;
    for (std::size_t i = 0; i < items.size(); ++i)
        ids.push_back(pdf.reserve());
    const auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string body = items[i];
        for (std::size_t at; (at = body.find('%')) != std::string::npos;) {
            const char what = body[at + 1];
            body.replace(at, 2, what == 'P' ? ref(pages[0]) : what == 'R' ? ref(root) : ref(ids.at(static_cast<std::size_t>(what - '0'))));
        }
        pdf.set(ids[i], body);
    }
    pdf.set(root, "<< /Type /Outlines /First " + ref(ids[0]) + " /Count 1 >>");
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
    for (int i = 0; i < depth; ++i) {
        std::string body = "<< /Title (L" + std::to_string(i) + ") /Parent " + ref(i == 0 ? root : ids[i - 1]) +
                           " /Dest [" + ref(pages[0]) + " /Fit]";
        if (i + 1 < depth)
            body += " /First " + ref(ids[i + 1]) + " /Last " + ref(ids[i + 1]) + " /Count 1";
        pdf.set(ids[i], body + " >>");
    }
    pdf.set(root, "<< /Type /Outlines /First " + ref(ids[0]) + " /Last " + ref(ids[0]) + " /Count 1 >>");
    pdf.set(1, "<< /Type /Catalog /Pages 2 0 R /Outlines " + ref(root) + " >>");
    return pdf.bytes(1);
}

// qpdf's rewrite of a file, configured by `configure`.
std::string rewritten(const std::string& bytes, const std::function<void(QPDFWriter&)>& configure)
{
    QPDF qpdf;
    qpdf.processMemoryFile("fixture", bytes.data(), bytes.size());
    QPDFWriter writer(qpdf);
    writer.setOutputMemory();
    writer.setStaticID(true);
    configure(writer);
    writer.write();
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
    const int title = pdf.add("(" + std::string(titleBytes, 'T') + ")");
    const int root = pdf.reserve();
    std::vector<int> ids;
    for (int i = 0; i < siblings; ++i)
        ids.push_back(pdf.reserve());
    for (int i = 0; i < siblings; ++i) {
        std::string body = "<< /Title " + ref(title) + " /Parent " + ref(root) + " /Dest [" + ref(pages[0]) + " /Fit]";
        if (i + 1 < siblings)
            body += " /Next " + ref(ids[i + 1]);
        if (i > 0)
            body += " /Prev " + ref(ids[i - 1]);
        pdf.set(ids[i], body + " >>");
    }
    pdf.set(root, "<< /Type /Outlines /First " + ref(ids.front()) + " /Last " + ref(ids.back()) + " /Count " +
                      std::to_string(siblings) + " >>");
    pdf.set(1, "<< /Type /Catalog /Pages 2 0 R /Outlines " + ref(root) + " >>");
    return rewritten(pdf.bytes(1), [](QPDFWriter& w) { w.setObjectStreamMode(qpdf_o_generate); });
}

std::string pageTree(const std::string& tree, const std::vector<std::string>& extra = {})
{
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
    for (int i = 0; i < perRow; ++i)
        row += "(a) Tj 2 0 Td ";
    std::string content = "BT /F1 1 Tf ";
    for (int r = 0; r < rows; ++r)
        content += "1 0 0 1 2 " + std::to_string(10 + r) + " Tm " + row;
    content += "ET " + kContent;
    return encodedPage("/FlateDecode", deflated(content));
}

std::string encrypted(const std::string& userPassword)
{
    return rewritten(onePage(kContent), [&](QPDFWriter& w) {
        w.setR6EncryptionParameters(userPassword.c_str(), "fixture-owner", true, true, false, false, false, false,
                                    qpdf_r3p_full, true);
    });
}

std::vector<HostilePdf> makeCases()
{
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
             std::string b = pageTree("<< /Type /Pages /Kids [5 0 R 7 0 R] /Count 10000000 >>");
             const std::size_t at = b.find("/Size ");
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
    };
}

} // namespace

const std::vector<HostilePdf>& hostilePdfs()
{
    static const std::vector<HostilePdf> cases = makeCases();
    return cases;
}

const HostilePdf& hostilePdf(const std::string& name)
{
    for (const HostilePdf& c : hostilePdfs())
        if (c.name == name)
            return c;
    throw std::invalid_argument("no hostile fixture " + name);
}

} // namespace quillstone::test
