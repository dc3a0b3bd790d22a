#pragma once

#include "index/OCRPageResult.h"
#include "index/ThermalProfile.h"

#include <cstdint>
#include <string>

namespace quillstone {

class PdfPage;

// The OCR engine as the index sees it. Held by shared pointer, never copied.
// Calls block the calling thread (an indexing task) until the page is read;
// an implementation serialises its own work.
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
