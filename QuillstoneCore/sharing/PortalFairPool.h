#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillstone {

// A few threads for the portal's slow requests (certificates), shared fairly
// between clients: a client has at most one job running and a few waiting,
// and clients with waiting jobs take turns, so one client asking for a dozen
// certificates at once holds up a colleague by one certificate at most.
class PortalFairPool {
public:
    enum class Admission {
        accepted,
        clientFull, // the client already has its share running and waiting
        poolFull,   // too many jobs wait in all
    };

    PortalFairPool(std::size_t threads, std::size_t jobsPerClient, std::size_t waitingJobs);
    // Lets running jobs finish and drops waiting ones.
    ~PortalFairPool();
    PortalFairPool(const PortalFairPool&) = delete;
    PortalFairPool& operator=(const PortalFairPool&) = delete;

    // Queues `job` for `clientKey` unless the client or the pool is full.
    Admission submit(const std::string& clientKey, std::function<void()> job);

private:
    struct Client {
        std::deque<std::function<void()>> waiting;
        bool running = false;
    };

    void work();

    const std::size_t jobsPerClient_;
    const std::size_t waitingJobs_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::map<std::string, Client> clients_;
    std::deque<std::string> turns_; // clients with a job waiting and none running, next first
    std::size_t waiting_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace quillstone
