/*
 * Runs queued jobs on a fixed set of threads: submit fills one queue per client and work drains
 * them, both under mutex_. A client's key stands in turns_ only while it has jobs waiting and none
 * running, so two of its jobs never overlap, and it rejoins at the back after each job.
 */
#include "sharing/PortalFairPool.h"

namespace quillstone {

PortalFairPool::PortalFairPool(std::size_t threads, std::size_t jobsPerClient, std::size_t waitingJobs)
    : jobsPerClient_(jobsPerClient), waitingJobs_(waitingJobs)
{
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

PortalFairPool::~PortalFairPool()
{
    std::map<std::string, Client> dropped;
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_) thread.join();
    // Waiting jobs (and what they hold) go here, outside the lock.
    std::lock_guard guard(mutex_);
    dropped.swap(clients_);
}

PortalFairPool::Admission PortalFairPool::submit(const std::string& clientKey, std::function<void()> job)
{
    {
        std::lock_guard guard(mutex_);
        Client& client = clients_[clientKey];
        const std::size_t held = client.waiting.size() + (client.running ? 1 : 0);
        if (held >= jobsPerClient_ || waiting_ >= waitingJobs_) {
            const bool clientFull = held >= jobsPerClient_;
            // The lookup above may have just created this entry; a refused newcomer must not leave
            // an empty one behind.
            if (held == 0) clients_.erase(clientKey);
            return clientFull ? Admission::clientFull : Admission::poolFull;
        }
        // Tested before the push: a client with a job waiting already has its turn, and one with a
        // job running gets it back from work().
        if (client.waiting.empty() && !client.running) turns_.push_back(clientKey);
        client.waiting.push_back(std::move(job));
        ++waiting_;
    }
    ready_.notify_one();
    return Admission::accepted;
}

void PortalFairPool::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return stopping_ || !turns_.empty(); });
        if (stopping_) return;
        const std::string key = std::move(turns_.front());
        turns_.pop_front();
        Client& client = clients_[key];
        auto job = std::move(client.waiting.front());
        client.waiting.pop_front();
        client.running = true;
        --waiting_;

        lock.unlock();
        try {
            job();
        } catch (...) {
            // A job answers its own failures; nothing may end this thread.
        }
        job = nullptr; // what it holds goes before the lock is taken again
        lock.lock();

        // The entry is still there, because submit erases one only when nothing is waiting or
        // running.
        Client& after = clients_[key];
        after.running = false;
        if (!after.waiting.empty()) {
            turns_.push_back(key);
            ready_.notify_one();
        } else {
            clients_.erase(key);
        }
    }
}

} // namespace quillstone
