#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace quillstone {

// A long-lived thread that runs jobs one after another in the order given,
// so several callers simply queue; no job waits for another. One draws the
// PDF; others compress parts of the PNG while the caller does the rest, so
// the compression never queues behind the PDF.
class CertificateDrawingThread {
public:
    static CertificateDrawingThread& pdf();

    static constexpr int kPngHelpers = 3;
    static CertificateDrawingThread& pngHelper(int index);

    template <typename Job>
    auto submit(Job job) -> std::future<decltype(job())>
    {
        auto task = std::make_shared<std::packaged_task<decltype(job())()>>(std::move(job));
        auto result = task->get_future();
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back([task] { (*task)(); });
        }
        wake_.notify_one();
        return result;
    }

    ~CertificateDrawingThread();
    CertificateDrawingThread(const CertificateDrawingThread&) = delete;
    CertificateDrawingThread& operator=(const CertificateDrawingThread&) = delete;

private:
    CertificateDrawingThread();
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread worker_; // last: starts once the rest exists
};

} // namespace quillstone
