#include "platform/PdfDocument.h"

#include "platform/OriginalFile.h"
#include "platform/PdfPageBudget.h"
#include "platform/Utf8.h"
#include "platform/WholeFile.h"

#include <glib-object.h>
#include <poppler.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace quillstone {
namespace {

// Outlines come from the file: bound the walk so a hostile one cannot
// exhaust the stack or memory.
constexpr int maxOutlineDepth = 64;
constexpr std::size_t maxOutlineItems = 100000;
// poppler keeps every title of an outline level it opens, in UTF-32: titles
// shared by many items multiply.
constexpr std::uint64_t maxOutlineTitleBytes = 16 << 20;

std::optional<int> destinationPage(PopplerDocument* doc, PopplerDest* dest, int pageCount)
{
    if (!dest)
        return std::nullopt;
    int pageNumber = 0;
    if (dest->type == POPPLER_DEST_NAMED) {
        if (!dest->named_dest)
            return std::nullopt;
        PopplerDest* found = poppler_document_find_dest(doc, dest->named_dest);
        if (!found)
            return std::nullopt;
        pageNumber = found->page_num;
        poppler_dest_free(found);
    } else {
        pageNumber = dest->page_num;
    }
    if (pageNumber < 1 || pageNumber > pageCount)
        return std::nullopt;
    return pageNumber - 1;
}

void walkOutline(PopplerDocument* doc, PopplerIndexIter* iter, int depth, int pageCount, std::size_t& budget,
                 std::vector<PdfDocument::OutlineItem>& out)
{
    do {
        if (budget == 0)
            return;
        --budget;
        PdfDocument::OutlineItem item;
        if (PopplerAction* action = poppler_index_iter_get_action(iter)) {
            if (action->any.title)
                item.title = Utf8::repaired(action->any.title);
            if (action->type == POPPLER_ACTION_GOTO_DEST)
                item.pageIndex = destinationPage(doc, action->goto_dest.dest, pageCount);
            poppler_action_free(action);
        }
        if (depth + 1 < maxOutlineDepth) {
            if (PopplerIndexIter* child = poppler_index_iter_get_child(iter)) {
                walkOutline(doc, child, depth + 1, pageCount, budget, item.children);
                poppler_index_iter_free(child);
            }
        }
        out.push_back(std::move(item));
    } while (poppler_index_iter_next(iter));
}

bool contains(const PdfRect& outer, const PdfRect& inner)
{
    constexpr double slack = 0.01;
    return inner.minX() >= outer.minX() - slack && inner.maxX() <= outer.maxX() + slack &&
           inner.minY() >= outer.minY() - slack && inner.maxY() <= outer.maxY() + slack;
}

bool finiteRect(const PdfRect& r)
{
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// The whole file when it is at most 64 MiB; absent when larger or unreadable.
std::optional<std::string> smallFileBytes(const std::filesystem::path& file)
{
    try {
        return WholeFile::readText(file, 64 << 20);
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;
    }
}

// A one-page PDF with one drawn square, built with exact cross-reference
// offsets so that poppler reads it without repairs or warnings.
std::string tinyPdf()
{
    const std::string content = "0 0 1 1 re f";
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char entry[21];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// poppler fills a process-wide colour profile the first time it reads or
// draws any page, without a lock: two first pages on two threads at once
// free that profile twice and corrupt the heap. One small page is read here,
// once, before any document opens, so the profile is in place before
// documents are read side by side.
void settlePopplerGlobals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string pdf = tinyPdf();
        GBytes* bytes = g_bytes_new(pdf.data(), pdf.size());
        GError* error = nullptr;
        PopplerDocument* doc = poppler_document_new_from_bytes(bytes, nullptr, &error);
        g_bytes_unref(bytes);
        if (!doc) {
            g_clear_error(&error);
            return;
        }
        if (PopplerPage* page = poppler_document_get_page(doc, 0)) {
            g_free(poppler_page_get_text(page));
            g_object_unref(page);
        }
        g_object_unref(doc);
    });
}

// Whether poppler gives the page at `index`.
bool popplerGives(PopplerDocument* doc, int index)
{
    PopplerPage* page = poppler_document_get_page(doc, index);
    if (page)
        g_object_unref(page);
    return page != nullptr;
}

// The pages poppler can really give. It hands them out in tree order, so
// they are a prefix of the count it claims; a file may claim millions.
int realPageCount(PopplerDocument* doc, int claimed, std::optional<int> qpdfCount)
{
    if (claimed <= 0)
        return 0;
    if ((qpdfCount && *qpdfCount == claimed) || popplerGives(doc, claimed - 1))
        return claimed;
    int given = 0, missing = claimed - 1; // pages below `given` exist, page `missing` does not
    while (given < missing) {
        const int mid = given + (missing - given) / 2;
        if (popplerGives(doc, mid))
            given = mid + 1;
        else
            missing = mid;
    }
    return given;
}

// Every reader looks for the header in the first kilobyte. poppler goes on
// without one and, finding no cross-reference table either, rebuilds it by
// scanning the whole file: minutes for a large file that is no PDF at all.
bool hasPdfHeader(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    char head[1024];
    in.read(head, sizeof head);
    const std::string_view read(head, static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return read.find("%PDF-") != std::string_view::npos;
}

} // namespace

struct PdfDocument::Structure {
    std::string bytes; // the file, when qpdf reads it from memory (qpdf keeps pointing into it)
    QPDF qpdf;
    std::vector<QPDFObjectHandle> pages; // poppler's pages one for one; empty when the readers disagree
};

PdfDocument::PdfDocument() = default;

std::unique_ptr<PdfDocument> PdfDocument::open(const std::filesystem::path& path)
{
    std::error_code ec;
    // A FIFO or device would block or never end; only regular files are read.
    if (!std::filesystem::is_regular_file(path, ec))
        return nullptr;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec)
        return nullptr;
    return openResolved(absolute, path);
}

std::unique_ptr<PdfDocument> PdfDocument::open(const OriginalFile& original)
{
    return openResolved(original.descriptorPath(), original.path());
}

std::unique_ptr<PdfDocument> PdfDocument::openResolved(const std::filesystem::path& absolute,
                                                       const std::filesystem::path& path)
{
    if (!hasPdfHeader(absolute))
        return nullptr;
    settlePopplerGlobals();
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &error);
    if (!uri) {
        g_clear_error(&error);
        return nullptr;
    }
    PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, &error);
    g_free(uri);
    if (!doc) {
        g_clear_error(&error);
        return nullptr;
    }

    std::unique_ptr<PdfDocument> result(new PdfDocument());
    result->path_ = path;
    result->doc_ = doc;
    std::optional<int> qpdfCount;
    std::vector<QPDFPageObjectHelper> pages;
    try {
        auto structure = std::make_unique<Structure>();
        structure->qpdf.setSuppressWarnings(true);
        // qpdf seeks and asks the position of a FILE* at every token, one
        // system call each; a file of ordinary size is parsed from memory.
        if (std::optional<std::string> bytes = smallFileBytes(absolute)) {
            structure->bytes = std::move(*bytes);
            structure->qpdf.processMemoryFile(absolute.c_str(), structure->bytes.data(), structure->bytes.size());
        } else {
            structure->qpdf.processFile(absolute.c_str());
        }
        result->encrypted_ = structure->qpdf.isEncrypted();
        pages = QPDFPageDocumentHelper(structure->qpdf).getAllPages();
        qpdfCount = static_cast<int>(pages.size());
        result->structure_ = std::move(structure);
    } catch (const std::exception&) {
        // qpdf could not read what poppler could: pages fall back to poppler's
        // own boxes, and go unchecked.
        pages.clear();
    }
    result->pageCount_ = realPageCount(doc, poppler_document_get_n_pages(doc), qpdfCount);
    result->boxes_.assign(static_cast<std::size_t>(result->pageCount_), std::nullopt);
    result->readable_.assign(static_cast<std::size_t>(result->pageCount_), std::nullopt);
    if (!result->structure_ || qpdfCount != result->pageCount_)
        return result;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        result->structure_->pages.push_back(pages[i].getObjectHandle());
        try {
            QPDFObjectHandle box = pages[i].getAttribute("/MediaBox", false);
            if (!box.isRectangle())
                continue;
            const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
            const PdfRect media = PdfRect{r.llx, r.lly, r.urx - r.llx, r.ury - r.lly}.standardized();
            if (!finiteRect(media) || media.width <= 0 || media.height <= 0)
                continue;
            long long rotate = 0;
            QPDFObjectHandle rot = pages[i].getAttribute("/Rotate", false);
            if (rot.isInteger())
                rotate = rot.getIntValue();
            result->boxes_[i] = std::make_pair(media, PageGeometry::normalizedRotation(rotate));
        } catch (const std::exception&) {
            // A box qpdf cannot read: poppler's crop box stands in.
        }
    }
    return result;
}

PdfDocument::~PdfDocument()
{
    if (doc_)
        g_object_unref(doc_);
}

int PdfDocument::pageCount() const
{
    return pageCount_;
}

std::unique_ptr<PdfPage> PdfDocument::page(int index) const
{
    if (index < 0 || index >= pageCount())
        return nullptr;
    PopplerPage* page = poppler_document_get_page(doc_, index);
    if (!page)
        return nullptr;
    PopplerRectangle c{};
    poppler_page_get_crop_box(page, &c);
    const PdfRect crop = PdfRect{c.x1, c.y1, c.x2 - c.x1, c.y2 - c.y1}.standardized();
    double shownWidth = 0, shownHeight = 0;
    poppler_page_get_size(page, &shownWidth, &shownHeight);

    PdfRect media = crop;
    int rotation = 0;
    const auto& known = boxes_[static_cast<std::size_t>(index)];
    // poppler clips the crop box to the media box; a crop box outside qpdf's
    // media box means the two readers disagree, and poppler's view wins.
    if (known && contains(known->first, crop)) {
        media = known->first;
        rotation = known->second;
    } else if (std::abs(shownWidth - crop.height) < 0.01 && std::abs(shownHeight - crop.width) < 0.01 &&
               std::abs(crop.width - crop.height) >= 0.01) {
        rotation = 90;
    }
    PdfPage* made = new PdfPage(page, index, PageGeometry(media, crop, rotation), pageContentWithinBounds(index));
    g_object_unref(page);
    return std::unique_ptr<PdfPage>(made);
}

bool PdfDocument::allowsCommenting() const
{
    return (poppler_document_get_permissions(doc_) & POPPLER_PERMISSIONS_OK_TO_ADD_NOTES) != 0;
}

bool PdfDocument::allowsCopying() const
{
    return (poppler_document_get_permissions(doc_) & POPPLER_PERMISSIONS_OK_TO_COPY) != 0;
}

bool PdfDocument::allowsPrinting() const
{
    return (poppler_document_get_permissions(doc_) & POPPLER_PERMISSIONS_OK_TO_PRINT) != 0;
}

bool PdfDocument::pageContentWithinBounds(int index) const
{
    std::optional<bool>& known = readable_[static_cast<std::size_t>(index)];
    if (known)
        return *known;
    if (!structure_ || structure_->pages.empty())
        return *(known = true); // qpdf did not read the file the way poppler does: nothing to check with
    return *(known = PdfPageBudget::allows(structure_->pages[static_cast<std::size_t>(index)]));
}

bool PdfDocument::outlineWithinBounds() const
{
    if (!structure_)
        return true;
    try {
        QPDFObjectHandle outlines = structure_->qpdf.getRoot().getKey("/Outlines");
        if (!outlines.isDictionary())
            return true;
        // The items poppler makes for the levels walkOutline opens: each whole
        // list of siblings, up to the first item already met in that list or
        // among its parents, with their titles.
        struct Level {
            QPDFObjectHandle first;
            int depth;
            std::set<QPDFObjGen> parents;
        };
        std::vector<Level> levels{{outlines.getKey("/First"), 0, {outlines.getObjGen()}}};
        std::size_t items = 0;
        std::uint64_t titleBytes = 0;
        while (!levels.empty()) {
            Level level = std::move(levels.back());
            levels.pop_back();
            std::set<QPDFObjGen> inList;
            for (QPDFObjectHandle item = level.first; item.isDictionary(); item = item.getKey("/Next")) {
                const QPDFObjGen id = item.getObjGen();
                if (item.isIndirect() && (level.parents.count(id) || !inList.insert(id).second))
                    break;
                if (++items > maxOutlineItems)
                    return false;
                QPDFObjectHandle title = item.getKey("/Title");
                if (title.isString() && (titleBytes += title.getStringValue().size()) > maxOutlineTitleBytes)
                    return false;
                if (level.depth + 1 < maxOutlineDepth && item.getKey("/First").isDictionary()) {
                    std::set<QPDFObjGen> parents = level.parents;
                    parents.insert(id);
                    levels.push_back(Level{item.getKey("/First"), level.depth + 1, std::move(parents)});
                }
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::vector<PdfDocument::OutlineItem> PdfDocument::outline() const
{
    std::vector<OutlineItem> items;
    if (!outlineWithinBounds())
        return items;
    PopplerIndexIter* iter = poppler_index_iter_new(doc_);
    if (!iter)
        return items;
    std::size_t budget = maxOutlineItems;
    walkOutline(doc_, iter, 0, pageCount(), budget, items);
    poppler_index_iter_free(iter);
    return items;
}

} // namespace quillstone
