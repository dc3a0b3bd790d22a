#pragma once

#include "index/OCRPageResult.h"
#include "index/ThermalProfile.h"

#include <cstdint>
#include <string>

namespace quillstone {

class PdfPage;

// The OCR engine as the index sees it. Held by shared pointer, never copied.
// Calls block the calling thread until the page is read; they may come from
// several threads at once (pages read ahead, documents read side by side),
// and an implementation serialises whatever of its work must not overlap.
class OCRProvider {
public:
    virtual ~OCRProvider() = default;

    virtual std::string providerName() const = 0;
    // Reads one page (1-based `pageNumber`); the page belongs to the calling
    // thread. Throws on failure; the index then keeps the page's own text.
    virtual OCRPageResult recognizePDFPage(const PdfPage& page, std::int64_t pageNumber, ThermalProfile profile) = 0;
    // Releases models and sessions; the next recognition loads them again.
    virtual void unload() = 0;

protected:
    OCRProvider() = default;
    OCRProvider(const OCRProvider&) = delete;
    OCRProvider& operator=(const OCRProvider&) = delete;
};

} // namespace quillstone
