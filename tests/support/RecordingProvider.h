/*
 * Wraps another OCR engine so its results can be looked up by page afterwards: calls are
 * forwarded, and recognition also leaves a copy in a map guarded by a mutex.
 */
#pragma once

#include "index/OCRProvider.h"

#include <map>
#include <memory>
#include <mutex>

namespace quillstone::test {

// Passes every page to the engine and keeps what it returned, by page.
class RecordingProvider : public OCRProvider {
public:
    explicit RecordingProvider(std::shared_ptr<OCRProvider> engine) : engine_(std::move(engine)) {}
    std::string providerName() const override { return engine_->providerName(); }
    OCRPageResult recognizePDFPage(const PdfPage& page, std::int64_t pageNumber, ThermalProfile profile) override
    {
        OCRPageResult r = engine_->recognizePDFPage(page, pageNumber, profile);
        // Locked only after the engine returns, so slow recognition can overlap; a page recognised
        // twice keeps the later result.
        std::lock_guard lock(mutex_);
        results[pageNumber] = r;
        return r;
    }
    void unload() override { engine_->unload(); }
    std::map<std::int64_t, OCRPageResult> results;

private:
    std::shared_ptr<OCRProvider> engine_;
    std::mutex mutex_;
};

} // namespace quillstone::test
