#pragma once

#include "index/OCRPageResult.h"
#include "index/OCRProvider.h"
#include "index/ThermalProfile.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace quillstone {

class PdfDocument;
class PdfPage;

// A document's pages in order, each with its cleaned text layer and, for a
// page whose layer is (almost) empty, the OCR provider's reading of it.
//
// The silent profile reads one page after another on the calling thread.
// The maximum-speed profile looks a few pages ahead and keeps the next
// scanned pages (ThermalProfiles::pagesInFlight) in recognition on worker
// threads, so that one page's drawing and line detection overlap another's
// line reading. poppler objects never cross threads: each worker reads its
// pages from its own copy of the document, opened from the same original.
// Pages still come out in page order with their own results, so whatever is
// built from them does not depend on which page finished first.
class OCRPagePipeline {
public:
    // Pages with at most this many characters of cleaned text layer are read by OCR.
    static constexpr std::int64_t ocrCharacterCeiling = 23;
    // Pages looked at ahead of the one handed out, at most.
    static constexpr int maxPagesAhead = 8;

    struct Page {
        std::unique_ptr<PdfPage> page; // of the caller's document
        std::string text;              // the cleaned text layer
        // The provider's reading: absent when the page was not sent to it,
        // or when reading failed (`ocrFailure` then holds what it threw).
        std::optional<OCRPageResult> ocr;
        std::exception_ptr ocrFailure;
    };

    // Another copy of the document for one worker thread; null when it
    // cannot be opened (that worker's pages are then read on the caller's
    // thread).
    using CopyOpener = std::function<std::unique_ptr<PdfDocument>()>;
    // Pages being read at once, shared by the pipelines of one indexing run.
    using ReadingSlots = std::counting_semaphore<>;

    // Without a provider no page is sent anywhere. `slots`, when given,
    // bounds the pages in recognition across every pipeline that shares it.
    OCRPagePipeline(const PdfDocument& document, std::shared_ptr<OCRProvider> provider, ThermalProfile profile,
                    CopyOpener openCopy, std::shared_ptr<ReadingSlots> slots = nullptr);
    // Pages not handed out are dropped; pages being read are finished first.
    ~OCRPagePipeline();
    OCRPagePipeline(const OCRPagePipeline&) = delete;
    OCRPagePipeline& operator=(const OCRPagePipeline&) = delete;

    // The next page the document gives (pages poppler cannot give are
    // skipped); none after the last.
    std::optional<Page> next();

private:
    struct Reading {
        int index = 0;
        bool finished = false;
        bool unread = false; // the worker had no copy of the page
        std::optional<OCRPageResult> result;
        std::exception_ptr failure;
    };
    struct Ahead {
        Page page;
        std::shared_ptr<Reading> reading; // null when the page needs no OCR
    };

    bool wantsOcr(const std::string& text) const;
    void readHere(Page& page) const;
    void lookAhead();
    void startWorker();
    void work();

    const PdfDocument& document_;
    std::shared_ptr<OCRProvider> provider_;
    ThermalProfile profile_;
    CopyOpener openCopy_;
    std::shared_ptr<ReadingSlots> slots_;
    int pageCount_ = 0;
    int nextToLook_ = 0;
    int workersWanted_ = 0;

    std::deque<Ahead> ahead_;
    int readingsAhead_ = 0; // entries of ahead_ with a reading

    // Guards the queue, the readings' state and stopping_.
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::deque<std::shared_ptr<Reading>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace quillstone
