#pragma once

#include "platform/PageGeometry.h"
#include "platform/PdfPage.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _PopplerDocument PopplerDocument;

namespace quillstone {

class OriginalFile;

// A PDF file opened read-only through poppler (text, drawing, outline,
// permissions), with the page boxes and rotation read by qpdf, which poppler's
// GLib interface does not expose. Never shared between threads: each thread
// opens its own.
class PdfDocument {
public:
    // One outline item with its children, in outline order.
    struct OutlineItem {
        std::string title;               // as the file gives it (UTF-8, repaired)
        std::optional<int> pageIndex;    // 0-based destination page, absent when none
        std::vector<OutlineItem> children;
    };

    // Absent when the file is not a regular file, has no PDF header in its
    // first kilobyte, is not a PDF poppler can open, or needs a password to
    // open. A damaged or hostile file opens as
    // far as it reads: the page count is that of the pages that really
    // exist, whatever the file claims; an outline too large or too deep to
    // read in bounded memory reads as none, or is cut at 64 levels; a page
    // that would cost poppler or cairo more than PdfPageBudget allows
    // (drawing instructions past 128 MiB, an image decoded past its bound,
    // a form or glyph that draws itself...) has no text and is not drawn
    // (PdfPage::isReadable).
    static std::unique_ptr<PdfDocument> open(const std::filesystem::path& path);
    // The same from an original already opened and checked: poppler and qpdf
    // read that very file (its descriptor), whatever its name points to now.
    // path() then gives the name it was opened by.
    static std::unique_ptr<PdfDocument> open(const OriginalFile& original);

    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    const std::filesystem::path& path() const { return path_; }
    int pageCount() const;
    // Absent when the index is out of range or poppler cannot give the page.
    std::unique_ptr<PdfPage> page(int index) const;

    bool isEncrypted() const { return encrypted_; }
    // Whether annotations may be added (the commenting permission).
    bool allowsCommenting() const;
    bool allowsCopying() const;
    bool allowsPrinting() const;

    std::vector<OutlineItem> outline() const;

private:
    // qpdf's reading of the same file, kept for the page checks.
    struct Structure;

    PdfDocument();
    static std::unique_ptr<PdfDocument> openResolved(const std::filesystem::path& readPath,
                                                     const std::filesystem::path& shownPath);
    bool outlineWithinBounds() const;
    bool pageContentWithinBounds(int index) const;

    std::filesystem::path path_;
    PopplerDocument* doc_ = nullptr;
    int pageCount_ = 0;
    bool encrypted_ = false;
    std::unique_ptr<Structure> structure_;
    mutable std::vector<std::optional<bool>> readable_; // per page, once checked
    // Per page: media box and rotation as qpdf reads them; absent entries
    // (qpdf could not read the file) fall back to poppler's crop box.
    std::vector<std::optional<std::pair<PdfRect, int>>> boxes_;
};

} // namespace quillstone
