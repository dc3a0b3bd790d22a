/*
 * Feeds queued jobs to one worker thread per object. run() sleeps until a job or the stop flag
 * arrives; the destructor sets the flag and then joins.
 */
#include "reading/CertificateDrawingThread.h"

namespace quillstone {

CertificateDrawingThread& CertificateDrawingThread::pdf()
{
    static CertificateDrawingThread thread;
    return thread;
}

CertificateDrawingThread& CertificateDrawingThread::pngHelper(int index)
{
    // index must lie from 0 to kPngHelpers - 1.
    static CertificateDrawingThread threads[kPngHelpers];
    return threads[index];
}

CertificateDrawingThread::CertificateDrawingThread() : worker_([this] { run(); }) {}

CertificateDrawingThread::~CertificateDrawingThread()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void CertificateDrawingThread::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Stopping ends the loop only once the queue is empty, so jobs already submitted still
            // run.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Run outside the lock, so submit() need not wait for it.
        job();
    }
}

} // namespace quillstone
