// The portal's pool for slow requests: one client's pile of certificate
// requests neither starves another client nor grows without bound.
#include "sharing/LANPortalServer.h"
#include "sharing/PortalFairPool.h"
#include "support/PortalCorpus.h"
#include "support/RawHttpClient.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace quillstone;
using quillstone::test::RawHttpClient;
using namespace std::chrono_literals;
using Admission = PortalFairPool::Admission;

namespace {

// Jobs that note when they start and wait until the test lets them end.
class HeldJobs {
public:
    std::function<void()> job(std::string name)
    {
        return [this, name] {
            std::unique_lock lock(mutex_);
            started_.push_back(name);
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_.contains(name) || releaseAll_; });
            ++finished_;
            changed_.notify_all();
        };
    }
    void release(const std::string& name)
    {
        std::lock_guard lock(mutex_);
        released_.insert(name);
        changed_.notify_all();
    }
    void releaseAll()
    {
        std::lock_guard lock(mutex_);
        releaseAll_ = true;
        changed_.notify_all();
    }
    // Waits (10 s at most) until `count` jobs have started; the names in order.
    std::vector<std::string> started(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return started_.size() >= count; });
        return started_;
    }
    bool waitFinished(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return finished_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> started_;
    std::set<std::string> released_;
    bool releaseAll_ = false;
    int finished_ = 0;
};

} // namespace

TEST(PortalFairPool, OneClientsDozenRequestsLeaveAColleagueAThread)
{
    HeldJobs jobs;
    PortalFairPool pool(2, 3, 32);
    std::vector<Admission> admissions;
    for (int i = 0; i < 12; ++i)
        admissions.push_back(pool.submit("192.168.1.66", jobs.job(std::string(1, 'a').append(std::to_string(i)))));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(admissions[i], i < 3 ? Admission::accepted : Admission::clientFull) << i;

    // One of its jobs runs at a time, though a second thread is free...
    ASSERT_EQ(jobs.started(1), std::vector<std::string>{"a0"});
    // ...so a colleague's starts at once, while the first client's waits.
    EXPECT_EQ(pool.submit("192.168.1.20", jobs.job("colleague")), Admission::accepted);
    EXPECT_EQ(jobs.started(2), (std::vector<std::string>{"a0", "colleague"}));

    jobs.release("a0");
    EXPECT_EQ(jobs.started(3).back(), "a1");
    jobs.releaseAll();
    EXPECT_TRUE(jobs.waitFinished(4));
    // Room again once its jobs are done.
    EXPECT_EQ(pool.submit("192.168.1.66", jobs.job("a12")), Admission::accepted);
    EXPECT_TRUE(jobs.waitFinished(5));
}

TEST(PortalFairPool, ClientsTakeTurnsAndTheQueueIsBounded)
{
    HeldJobs jobs;
    PortalFairPool pool(1, 3, 5);
    ASSERT_EQ(pool.submit("a", jobs.job("a1")), Admission::accepted);
    ASSERT_EQ(jobs.started(1).size(), 1u);
    for (const char* name : {"a2", "a3", "b1", "b2", "c1"})
        EXPECT_EQ(pool.submit(std::string(1, name[0]), jobs.job(name)), Admission::accepted) << name;
    // Five wait in all: a client with room is turned away too.
    EXPECT_EQ(pool.submit("d", jobs.job("d1")), Admission::poolFull);
    EXPECT_EQ(pool.submit("a", jobs.job("a4")), Admission::clientFull);

    jobs.releaseAll();
    ASSERT_TRUE(jobs.waitFinished(6));
    EXPECT_EQ(jobs.started(6), (std::vector<std::string>{"a1", "b1", "c1", "a2", "b2", "a3"}));
}

// Twelve certificate requests at once from one colleague's address and one
// from another's: each of the twelve is answered with a certificate or told
// when to come back, and the other colleague gets a certificate.
TEST(PortalFairPool, EvidenceRequestsBeyondAClientsShareAreToldToComeBack)
{
    auto corpus = quillstone::test::makePortalCorpus();
    LANPortalServer server;
    server.start(0, corpus->index, "Notaría Ruiz", false);
    ASSERT_TRUE(server.isRunning());
    const std::uint16_t port = server.activePort();
    const auto login = [&](const std::string& source) {
        return quillstone::test::sessionCookieFrom(RawHttpClient::exchange(
            port, RawHttpClient::request("POST", "/api/auth", {}, R"({"pin":")" + server.pinCode() + R"("})"), source));
    };
    const std::string busy = login("127.0.7.1");
    const std::string other = login("127.0.7.2");
    const std::string target = "/api/evidence?doc=Contrato_Arrendamiento.pdf&node_id=" + corpus->rentNodeId;

    // All twelve sent but their last byte, then the last bytes together.
    std::vector<std::unique_ptr<RawHttpClient>> clients;
    const std::string request = RawHttpClient::request("GET", target, busy);
    for (int i = 0; i < 12; ++i) {
        clients.push_back(std::make_unique<RawHttpClient>(port, "127.0.7.1"));
        ASSERT_TRUE(clients.back()->send(request.substr(0, request.size() - 1)));
    }
    for (auto& client : clients) client->send(request.substr(request.size() - 1));
    const auto colleague = RawHttpClient::exchange(port, RawHttpClient::request("GET", target, other), "127.0.7.2");
    EXPECT_EQ(colleague.status, 200);
    EXPECT_EQ(colleague.headers.at("x-quillstone-sha256").size(), 64u);

    int certificates = 0;
    for (auto& client : clients) {
        auto reply = client->readReply(60s);
        if (reply.status == 200) {
            ++certificates;
            EXPECT_EQ(reply.body.substr(0, 5), "%PDF-");
        } else {
            EXPECT_EQ(reply.status, 429);
            EXPECT_EQ(reply.body, R"({"code":"429_BUSY","error":"Too many certificate requests at once","ok":false})");
            EXPECT_EQ(reply.headers["retry-after"], "5");
        }
    }
    EXPECT_GE(certificates, 3); // three of a client's are always taken
}
