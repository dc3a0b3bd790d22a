/*
 * Hands out a document's pages in order with their cleaned text, running OCR on those with almost
 * none. When no workers are wanted, next() does everything itself, page by page. Otherwise next()
 * calls lookAhead, which fills ahead_ and queues readings, then takes the front entry and waits
 * for its reading, while work() fills readings in on the worker threads. ahead_, workers_ and the
 * look-ahead counters belong to the thread calling next(); the queue and the readings' state are
 * shared under mutex_.
 */
#include "index/OCRPagePipeline.h"

#include "index/OCRTextSanitizer.h"
#include "platform/PdfDocument.h"
#include "platform/PdfPage.h"
#include "platform/UnicodeText.h"

#include <system_error>

namespace quillstone {

OCRPagePipeline::OCRPagePipeline(const PdfDocument& document, std::shared_ptr<OCRProvider> provider,
                                 ThermalProfile profile, CopyOpener openCopy, std::shared_ptr<ReadingSlots> slots)
    : document_(document), provider_(std::move(provider)), profile_(profile), openCopy_(std::move(openCopy)),
      slots_(std::move(slots)), pageCount_(document.pageCount())
{
    // Stays 0 without a provider, without an opener or at one page in flight, which puts next() on
    // its one-thread path. Threads start later, in lookAhead.
    if (provider_ && openCopy_ && ThermalProfiles::pagesInFlight(profile_) > 1)
        workersWanted_ = ThermalProfiles::pagesInFlight(profile_);
}

OCRPagePipeline::~OCRPagePipeline()
{
    {
        // Setting the flag under the mutex keeps a worker from missing it between testing its wait
        // condition and going to sleep, which would leave join waiting forever.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    queued_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

bool OCRPagePipeline::wantsOcr(const std::string& text) const
{
    // A page of 23 graphemes is still read; one of 24 is not.
    return provider_ && UnicodeText::graphemeCount(text) <= ocrCharacterCeiling;
}

void OCRPagePipeline::readHere(Page& page) const
{
    try {
        page.ocr = provider_->recognizePDFPage(*page.page, page.page->pageNumber(), profile_);
    } catch (...) {
        // The failure travels with the page instead of being thrown, so next() still returns the
        // page's text.
        page.ocrFailure = std::current_exception();
    }
}

void OCRPagePipeline::startWorker()
{
    try {
        workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // No thread to be had: the pages are read on the caller's thread.
    }
}

// With 2 workers wanted the loop stops once 3 readings are ahead, or at 8 pages; pages with enough
// text count towards the 8 only.
void OCRPagePipeline::lookAhead()
{
    // One reading more than there are workers waits in the queue, so that a
    // worker that finishes takes the next page at once.
    while (nextToLook_ < pageCount_ && static_cast<int>(ahead_.size()) < maxPagesAhead &&
           readingsAhead_ <= workersWanted_) {
        std::unique_ptr<PdfPage> page = document_.page(nextToLook_++);
        if (!page)
            continue;
        Ahead entry;
        entry.page.text = OCRTextSanitizer::clean(page->text().utf8());
        entry.page.page = std::move(page);
        if (wantsOcr(entry.page.text)) {
            // Each page needing OCR starts at most one worker, so a document with full text layers
            // starts none.
            if (static_cast<int>(workers_.size()) < workersWanted_)
                startWorker();
            if (!workers_.empty()) {
                entry.reading = std::make_shared<Reading>();
                // Only the index goes to the worker, which fetches the page from its own copy.
                entry.reading->index = entry.page.page->index();
                {
                    std::lock_guard lock(mutex_);
                    queue_.push_back(entry.reading);
                }
                queued_.notify_one();
                ++readingsAhead_;
            }
        }
        ahead_.push_back(std::move(entry));
    }
}

std::optional<OCRPagePipeline::Page> OCRPagePipeline::next()
{
    if (workersWanted_ == 0) {
        // One page after another, all on this thread.
        while (nextToLook_ < pageCount_) {
            Page out;
            out.page = document_.page(nextToLook_++);
            if (!out.page)
                continue;
            out.text = OCRTextSanitizer::clean(out.page->text().utf8());
            if (wantsOcr(out.text))
                readHere(out);
            return out;
        }
        return std::nullopt;
    }

    lookAhead();
    if (ahead_.empty())
        return std::nullopt;
    Ahead front = std::move(ahead_.front());
    ahead_.pop_front();
    if (!front.reading) {
        if (wantsOcr(front.page.text))
            readHere(front.page); // no worker could be started
        // Page holds a unique_ptr and a member is not moved implicitly, so the move must be
        // spelled out.
        return std::move(front.page);
    }
    --readingsAhead_;
    bool unread = false;
    {
        std::unique_lock lock(mutex_);
        // If a later page finishes first, the wake-up finds this reading unfinished and the wait
        // goes on, which keeps page order.
        finished_.wait(lock, [&] { return front.reading->finished; });
        unread = front.reading->unread;
        front.page.ocr = std::move(front.reading->result);
        front.page.ocrFailure = front.reading->failure;
    }
    // Runs after the mutex is released, because workers need it to publish their results.
    if (unread)
        readHere(front.page);
    return std::move(front.page);
}

void OCRPagePipeline::work()
{
    // This thread's own copy of the document, opened at its first page and
    // closed on this thread.
    std::unique_ptr<PdfDocument> copy;
    bool triedCopy = false;
    for (;;) {
        std::shared_ptr<Reading> reading;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            reading = std::move(queue_.front());
            queue_.pop_front();
        }
        if (!triedCopy) {
            // Set before the attempt, so a failed opening is not repeated; the pages this worker
            // takes then go back unread for next() to read.
            triedCopy = true;
            try {
                copy = openCopy_();
            } catch (...) {
                copy.reset();
            }
        }
        std::unique_ptr<PdfPage> page;
        if (copy) {
            try {
                page = copy->page(reading->index);
            } catch (...) {
                page.reset();
            }
        }
        std::optional<OCRPageResult> result;
        std::exception_ptr failure;
        if (page) {
            // A slot is taken only once the page is in hand, and catching every exception below
            // ensures it is given back.
            if (slots_)
                slots_->acquire();
            try {
                result = provider_->recognizePDFPage(*page, reading->index + 1, profile_);
            } catch (...) {
                failure = std::current_exception();
            }
            if (slots_)
                slots_->release();
        }
        const bool unread = !page;
        page.reset();
        {
            std::lock_guard lock(mutex_);
            // The flag and the results change under one lock, so next() never sees a finished
            // reading without its outcome.
            reading->finished = true;
            reading->unread = unread;
            reading->result = std::move(result);
            reading->failure = failure;
        }
        finished_.notify_all();
    }
}

} // namespace quillstone
