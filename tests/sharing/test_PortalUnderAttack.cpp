// The office portal against a hostile LAN: PIN guessing from many source
// addresses, idle and half-sent connections, a descriptor limit, originals
// swapped for links, devices and endless files, and foreign Host headers.
#include "platform/FileDigest.h"
#include "platform/NetworkInterfaces.h"
#include "sharing/LANPortalServer.h"
#include "sharing/PortalAuthentication.h"
#include "sharing/PortalConnection.h"
#include "support/HostilePdfs.h"
#include "support/PortalCorpus.h"
#include "support/ManualClock.h"
#include "support/RawHttpClient.h"
#include "support/SlowBodyCrowd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <mutex>

using namespace quillstone;
using quillstone::test::ManualClock;
using quillstone::test::RawHttpClient;
using quillstone::test::RawHttpReply;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string loopback(int n) { return "127.0." + std::to_string(n / 250) + "." + std::to_string(2 + n % 250); }

RawHttpReply auth(std::uint16_t port, const std::string& pin, const std::string& source,
                  const std::vector<std::string>& extraHeaders = {})
{
    return RawHttpClient::exchange(
        port, RawHttpClient::request("POST", "/api/auth", {}, R"({"pin":")" + pin + R"("})", extraHeaders), source);
}

RawHttpReply health(std::uint16_t port, const std::string& source = {})
{
    RawHttpClient client(port, source);
    if (!client.connected() || !client.send(RawHttpClient::request("GET", "/api/health"))) return {};
    return client.readReply(5s);
}

} // namespace

// ------------------------------------------------------------ PIN guessing

TEST(PortalPinGuessing, ClientKeysGroupAnIPv6HostsWholeSlash64ButNotTheLink)
{
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        {"192.168.1.20", "192.168.1.20"},
        {"::ffff:192.168.1.20", "192.168.1.20"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:1", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::9", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::9", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        // Every host on the link shares fe80::/64.
        {"fe80::1", "fe80::1"},
        {"fe80::a00:27ff:fe4e:66a1", "fe80::a00:27ff:fe4e:66a1"},
        {"fe80::a00:27ff:fe4e:66a2", "fe80::a00:27ff:fe4e:66a2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortalConnection::clientKeyFor(asio::ip::make_address(c.address)), c.key) << c.address;
}

namespace {

// A portal on a hand-moved clock, with the lockout events it reported.
struct GuessedPortal {
    ManualClock clock;
    LANPortalServer server{[this] { return clock.now(); }};
    std::mutex eventsLock;
    std::vector<LANPortalServer::PINLockout> events;
    std::uint16_t port = 0;
    std::string wrong;

    GuessedPortal()
    {
        server.setPINLockoutObserver([this](const LANPortalServer::PINLockout& event) {
            std::lock_guard guard(eventsLock);
            events.push_back(event);
        });
        server.start(0, nullptr, "", false);
        port = server.activePort();
        wrong = server.pinCode() == "123456" ? "654321" : "123456";
    }
    std::size_t eventCount()
    {
        std::lock_guard guard(eventsLock);
        return events.size();
    }
    // A request that only a valid session gets past (no index: 503).
    int sessionStatus(const std::string& cookie)
    {
        return RawHttpClient::exchange(port, RawHttpClient::request("GET", "/api/search?q=renta", cookie)).status;
    }
};

} // namespace

// 20 wrong PINs from 4 addresses within a few milliseconds: colleagues who
// know the PIN wait a minute at most, and those logged in notice nothing.
TEST(PortalPinGuessing, ABurstKeepsColleaguesOutForAMinuteAtMost)
{
    GuessedPortal portal;
    ASSERT_TRUE(portal.server.isRunning());
    const std::uint16_t port = portal.port;
    const std::string loggedIn = quillstone::test::sessionCookieFrom(auth(port, portal.server.pinCode(), "127.0.5.1"));
    ASSERT_FALSE(loggedIn.empty());

    for (int guess = 0; guess < 20; ++guess) {
        const int status = auth(port, portal.wrong, loopback(1 + guess / 5)).status;
        ASSERT_EQ(status, guess < 10 ? 401 : 429) << guess; // the tenth starts a portal-wide lockout
    }
    EXPECT_TRUE(portal.server.isPINLockedOut());
    ASSERT_EQ(portal.eventCount(), 1u);
    EXPECT_EQ(portal.events[0].failedAttempts, 10);
    EXPECT_EQ(portal.events[0].lockedUntil, portal.clock.now() + 1min);

    // A new colleague is told how long to wait; one who logged in before
    // from this address, and every open session, carry on.
    auto refused = auth(port, portal.server.pinCode(), loopback(200));
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body, R"({"code":"429_PIN_LOCKOUT","error":"Too many failed PIN attempts","ok":false})");
    EXPECT_EQ(refused.headers["retry-after"], "60");
    EXPECT_EQ(auth(port, portal.server.pinCode(), "127.0.5.1").status, 200);
    EXPECT_EQ(portal.sessionStatus(loggedIn), 503);
    EXPECT_EQ(health(port).status, 200);

    // Refused guesses during the minute do not make it longer.
    portal.clock.advance(59s);
    for (int guess = 0; guess < 20; ++guess) EXPECT_EQ(auth(port, portal.wrong, loopback(300 + guess)).status, 429);
    EXPECT_EQ(auth(port, portal.server.pinCode(), loopback(201)).status, 429);
    portal.clock.advance(1s);
    EXPECT_EQ(auth(port, portal.server.pinCode(), loopback(201)).status, 200);
    EXPECT_EQ(portal.sessionStatus(loggedIn), 503);

    // A new PIN ends a lockout at once.
    for (int guess = 0; guess < 10; ++guess) auth(port, portal.wrong, loopback(400 + guess));
    ASSERT_TRUE(portal.server.isPINLockedOut());
    EXPECT_EQ(portal.eventCount(), 2u);
    const std::string fresh = portal.server.regeneratePIN();
    EXPECT_FALSE(portal.server.isPINLockedOut());
    EXPECT_EQ(auth(port, fresh, loopback(500)).status, 200);
}

// Hours of guessing from ever new addresses, one every 5 seconds, while a
// colleague on a new address of their own tries the right PIN every 30
// seconds: the lockouts grow to 15 minutes and no further, and a colleague
// is never kept out longer than one of them.
TEST(PortalPinGuessing, ASustainedAttackKeepsColleaguesOutAQuarterHourAtATime)
{
    GuessedPortal portal;
    ASSERT_TRUE(portal.server.isRunning());
    const std::string loggedIn =
        quillstone::test::sessionCookieFrom(auth(portal.port, portal.server.pinCode(), "127.0.5.1"));

    const auto begin = portal.clock.now();
    auto lastLogin = begin;
    std::chrono::steady_clock::duration longestOut{};
    int address = 0, colleague = 0;
    for (auto elapsed = 0s; elapsed < 3h; elapsed += 5s) {
        const int status = auth(portal.port, portal.wrong, loopback(address++ % 1000)).status;
        ASSERT_TRUE(status == 401 || status == 429) << status;
        if (elapsed % 30s == 0s) {
            const auto reply = auth(portal.port, portal.server.pinCode(), loopback(1000 + colleague++));
            if (reply.status == 200) {
                longestOut = std::max(longestOut, portal.clock.now() - lastLogin);
                lastLogin = portal.clock.now();
            }
        }
        portal.clock.advance(5s);
    }
    longestOut = std::max(longestOut, portal.clock.now() - lastLogin);
    EXPECT_LE(longestOut, PortalAuthentication::longestLockout + 30s);
    EXPECT_GE(longestOut, PortalAuthentication::longestLockout); // the attack did reach the cap
    EXPECT_EQ(portal.sessionStatus(loggedIn), 503);
    std::lock_guard guard(portal.eventsLock);
    ASSERT_GE(portal.events.size(), 6u);
    for (const auto& event : portal.events) EXPECT_LE(event.lockedUntil - begin, 3h + 15min);
}

// An attacker with as many addresses as it likes that guesses again the
// moment each lockout ends (it is told when): what it gets through in two
// days, and what the policy allows at most, both put finding one of the
// 900,000 PINs months away.
TEST(PortalPinGuessing, GuessingThePinTakesMonths)
{
    GuessedPortal portal;
    ASSERT_TRUE(portal.server.isRunning());

    constexpr auto simulated = 48h;
    constexpr double expectedGuesses = 900000 / 2.0;
    int checked = 0;
    int address = 0;
    for (auto elapsed = 0s; elapsed < simulated;) {
        auto reply = auth(portal.port, portal.wrong, loopback(address++ % 1000));
        ASSERT_TRUE(reply.status == 401 || reply.status == 429) << reply.status;
        if (reply.status == 401) {
            ++checked;
        } else {
            const auto wait = std::chrono::seconds(std::stoi(reply.headers["retry-after"]));
            ASSERT_GT(wait, 0s);
            ASSERT_LE(wait, PortalAuthentication::longestLockout);
            portal.clock.advance(wait);
            elapsed += wait;
        }
    }
    const double observedDays = expectedGuesses / (checked / 2.0);
    EXPECT_GT(observedDays, 182.5) << checked << " guesses in two days";

    // Once the lockouts reach their cap: the allowance per cap.
    using Auth = PortalAuthentication;
    const double guessesPerDay = Auth::portalFailureAllowance * (24h / std::chrono::seconds(Auth::longestLockout));
    const double policyDays = expectedGuesses / guessesPerDay;
    EXPECT_GT(policyDays, 182.5);
    EXPECT_NEAR(observedDays, policyDays, policyDays * 0.05);
}

// ------------------------------------------------------------ connections

namespace {

// Idle connections held by a child process (its own descriptors, not the
// portal's): `count` connections spread over loopback addresses, none
// sending a byte. The child runs until its pipe closes.
class IdleCrowd {
public:
    IdleCrowd(std::uint16_t port, int count)
    {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
            int opened = 0;
            for (int i = 0; i < count; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                if (fd < 0) break;
                sockaddr_in local{};
                local.sin_family = AF_INET;
                local.sin_addr.s_addr = htonl(0x7F000000u + 0x10000u + static_cast<unsigned>(2 + i / 8));
                ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
                sockaddr_in remote{};
                remote.sin_family = AF_INET;
                remote.sin_port = htons(port);
                remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) ++opened;
            }
            const char ready = opened == count ? 'y' : 'n';
            (void)!::write(fromChild[1], &ready, 1);
            char ignored;
            (void)!::read(toChild[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        release_ = toChild[1];
        char ready = 0;
        ready_ = ::read(fromChild[0], &ready, 1) == 1 && ready == 'y';
        ::close(fromChild[0]);
    }
    ~IdleCrowd()
    {
        if (release_ >= 0) ::close(release_);
        if (child_ > 0) ::waitpid(child_, nullptr, 0);
    }
    bool ready() const { return ready_; }

private:
    pid_t child_ = -1;
    int release_ = -1;
    bool ready_ = false;
};

// The process's descriptor limit lowered for one test.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

} // namespace

TEST(PortalConnections, ManyIdleConnectionsUnderALowDescriptorLimitLeaveThePortalAnswering)
{
    DescriptorLimit limit(256);
    LANPortalServer server;
    server.start(0, nullptr, "", false);
    ASSERT_TRUE(server.isRunning());
    // Twice the descriptors the whole process may hold.
    IdleCrowd crowd(server.activePort(), 512);
    ASSERT_TRUE(crowd.ready());
    for (int i = 0; i < 5; ++i) {
        const auto reply = health(server.activePort(), loopback(i));
        ASSERT_EQ(reply.status, 200) << i;
    }
}


// Many addresses keep many connections busy with bodies that trickle in and
// are reopened when closed, with the portal allowed far fewer descriptors
// than they want: a colleague on another address is still answered.
TEST(PortalConnections, SlowBodiesFromManyAddressesLeaveAColleagueServed)
{
    quillstone::test::SlowBodyCrowd crowd(16, 32, 1s);
    auto corpus = quillstone::test::makePortalCorpus();
    DescriptorLimit limit(256);
    LANPortalServer server;
    server.start(0, corpus->index, "Notaría Ruiz", false);
    ASSERT_TRUE(server.isRunning());
    const std::uint16_t port = server.activePort();
    const std::string colleague = "127.0.9.9";
    const std::string cookie = quillstone::test::sessionCookieFrom(auth(port, server.pinCode(), colleague));
    ASSERT_FALSE(cookie.empty());

    crowd.attack(port);
    std::this_thread::sleep_for(3s); // the crowd fills the table and more
    int healthAnswered = 0, searchAnswered = 0;
    constexpr int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        RawHttpClient probe(port, colleague);
        if (probe.send(RawHttpClient::request("GET", "/api/health")) && probe.readReply(5s).status == 200)
            ++healthAnswered;
        RawHttpClient search(port, colleague);
        if (search.send(RawHttpClient::request("GET", "/api/search?q=renta", cookie))) {
            const auto reply = search.readReply(5s);
            if (reply.status == 200 && reply.body.find(corpus->rentNodeId) != std::string::npos) ++searchAnswered;
        }
        std::this_thread::sleep_for(400ms);
    }
    EXPECT_GE(healthAnswered, rounds * 95 / 100);
    EXPECT_GE(searchAnswered, rounds * 95 / 100);
}

TEST(PortalConnections, OneClientCannotHoldMoreThanItsShare)
{
    LANPortalServer server;
    server.start(0, nullptr, "", false);
    ASSERT_TRUE(server.isRunning());
    std::vector<std::unique_ptr<RawHttpClient>> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<RawHttpClient>(server.activePort(), "127.0.3.7"));
        ASSERT_TRUE(idle.back()->connected());
        idle.back()->send("GET /api/hea");
    }
    // The same client still gets through: its oldest idle connections made room.
    EXPECT_EQ(health(server.activePort(), "127.0.3.7").status, 200);
    int closed = 0;
    for (auto& client : idle) closed += client->closedWithoutReply(100ms) ? 1 : 0;
    EXPECT_EQ(closed, 9); // 40 + 1 against a share of 32
    EXPECT_TRUE(idle.front()->closedWithoutReply(10ms));
}

TEST(PortalConnections, SlowOrSilentClientsAreClosedWhenTheirTimeRunsOut)
{
    LANPortalServer server;
    PortalLimits limits;
    limits.headTimeout = 300ms;
    limits.bodyTimeout = 300ms;
    server.setLimits(limits);
    server.start(0, nullptr, "", false);
    ASSERT_TRUE(server.isRunning());

    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"silent", ""},
        {"half a request line", "GET /api/hea"},
        {"head never ends", "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
        {"body announced, one byte sent", "POST /api/auth HTTP/1.1\r\nContent-Length: 50\r\n\r\n{"},
        {"100 MB announced", "POST /api/auth HTTP/1.1\r\nContent-Length: 104857600\r\n\r\n{"},
        {"head over the limit", "GET /api/health HTTP/1.1\r\nX-Fill: " + std::string(20000, 'a')},
    };
    for (const auto& c : cases) {
        RawHttpClient client(server.activePort());
        ASSERT_TRUE(client.connected()) << c.name;
        client.send(c.bytes);
        EXPECT_TRUE(client.closedWithoutReply(5s)) << c.name;
    }
    // A client that sends in time is answered as before.
    RawHttpClient prompt(server.activePort());
    const std::string request = RawHttpClient::request("GET", "/api/health");
    prompt.send(request.substr(0, 10));
    std::this_thread::sleep_for(100ms);
    prompt.send(request.substr(10));
    EXPECT_EQ(prompt.readReply(5s).status, 200);

    // A head and body right at the limits, sent in one piece, are read whole.
    const std::string body = R"({"pin":"000000","pad":")" + std::string(limits.maxBodyBytes - 25, 'p') + R"("})";
    ASSERT_EQ(body.size(), limits.maxBodyBytes);
    const std::string padding(limits.maxHeadBytes - 200, 'h');
    const auto full = RawHttpClient::exchange(
        server.activePort(), RawHttpClient::request("POST", "/api/auth", {}, body, {"X-Pad: " + padding}));
    EXPECT_EQ(full.status, server.pinCode() == "000000" ? 200 : 401);
}

// ------------------------------------------------------------ originals

// The original behind an evidence request replaced by something that is not
// a plain file inside the vault: refused at once, never hashed for ever,
// never served; the portal keeps answering meanwhile.
TEST(PortalOriginals, EvidenceRefusesOriginalsThatAreNotPlainFilesInsideTheVault)
{
    auto corpus = quillstone::test::makePortalCorpus();
    const fs::path original = corpus->folder / "Contrato_Arrendamiento.pdf";
    const fs::path saved = corpus->folder.path().parent_path() /
                           ("qs-saved-" + std::to_string(::getpid()) + "-Contrato_Arrendamiento.pdf");
    fs::copy_file(original, saved, fs::copy_options::overwrite_existing);
    quillstone::test::ScratchDir outside;
    const fs::path privateFile = outside / "privado.pdf";
    fs::copy_file(original, privateFile);
    { std::ofstream(privateFile, std::ios::app) << "% cuenta reservada\n"; }
    ASSERT_EQ(::chmod(privateFile.c_str(), 0600), 0);
    const std::string privateSha = FileDigest::sha256Hex(privateFile);

    LANPortalServer server;
    server.start(0, corpus->index, "Notaría Ruiz", false);
    ASSERT_TRUE(server.isRunning());
    const std::uint16_t port = server.activePort();
    const std::string cookie = quillstone::test::sessionCookieFrom(auth(port, server.pinCode(), {}));
    ASSERT_FALSE(cookie.empty());
    const std::string target = "/api/evidence?doc=Contrato_Arrendamiento.pdf&node_id=" + corpus->rentNodeId;

    enum class Swap { linkOutside, linkToZero, fifo, sparse20GB, plainCopy };
    const struct {
        const char* name;
        Swap swap;
        int status;
    } cases[] = {
        {"link to a private file outside", Swap::linkOutside, 500},
        {"link to /dev/zero", Swap::linkToZero, 500},
        {"FIFO", Swap::fifo, 500},
        {"20 GB sparse file", Swap::sparse20GB, 500},
        {"the plain file back", Swap::plainCopy, 200},
    };
    for (const auto& c : cases) {
        fs::remove(original);
        switch (c.swap) {
        case Swap::linkOutside: fs::create_symlink(privateFile, original); break;
        case Swap::linkToZero: fs::create_symlink("/dev/zero", original); break;
        case Swap::fifo: ASSERT_EQ(::mkfifo(original.c_str(), 0600), 0); break;
        case Swap::sparse20GB:
            { std::ofstream touch(original); }
            fs::resize_file(original, std::uintmax_t{20} << 30);
            break;
        case Swap::plainCopy: fs::copy_file(saved, original); break;
        }
        RawHttpClient client(port);
        ASSERT_TRUE(client.send(RawHttpClient::request("GET", target, cookie))) << c.name;
        EXPECT_EQ(health(port).status, 200) << c.name;
        const auto reply = client.readReply(20s);
        EXPECT_EQ(reply.status, c.status) << c.name;
        const auto sha = reply.headers.find("x-quillstone-sha256");
        if (sha != reply.headers.end()) {
            EXPECT_NE(sha->second, privateSha) << c.name;
            EXPECT_EQ(sha->second, corpus->contratoSha256) << c.name;
        }
    }
    fs::remove(saved);
}

// The original behind an evidence request replaced by a file whose page
// would crash, hang or exhaust whatever draws it: each request is answered
// with a certificate that goes without the page view, in bounded memory,
// and the portal lives on.
TEST(PortalOriginals, EvidenceForAPageTooCostlyToDrawIsAnsweredAndThePortalLivesOn)
{
    auto corpus = quillstone::test::makePortalCorpus();
    const fs::path original = corpus->folder / "Contrato_Arrendamiento.pdf";
    const std::vector<CitationHit> firstPage = corpus->index->documentHits("Contrato_Arrendamiento.pdf", 1, 1);
    ASSERT_FALSE(firstPage.empty());
    const std::string target = "/api/evidence?doc=Contrato_Arrendamiento.pdf&node_id=" + firstPage.front().nodeId;

    // The clock moves on between requests, as a colleague's would, so the
    // per-client rate limit is not what answers.
    ManualClock clock;
    LANPortalServer server([&clock] { return clock.now(); });
    server.start(0, corpus->index, "Notaría Ruiz", false);
    ASSERT_TRUE(server.isRunning());
    const std::uint16_t port = server.activePort();
    const std::string cookie = quillstone::test::sessionCookieFrom(auth(port, server.pinCode(), {}));
    ASSERT_FALSE(cookie.empty());

    for (const quillstone::test::HostilePdf& fixture : quillstone::test::hostilePdfs()) {
        if (!fixture.refusedFirstPage) continue;
        fs::remove(original);
        quillstone::test::writeBytes(original, fixture.bytes());
        std::ofstream("/proc/self/clear_refs") << "5";
        RawHttpClient client(port);
        ASSERT_TRUE(client.send(RawHttpClient::request("GET", target, cookie))) << fixture.name;
        const auto reply = client.readReply(30s);
        EXPECT_EQ(reply.status, 200) << fixture.name;
        EXPECT_EQ(reply.headers.count("x-quillstone-sha256"), 1u) << fixture.name;
        EXPECT_EQ(health(port).status, 200) << fixture.name;
        clock.advance(5s);
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmHWM:", 0) == 0) {
                EXPECT_LT(std::stoll(line.substr(6)), 1 << 20) << fixture.name; // kB
            }
        }
    }
    EXPECT_TRUE(server.isRunning());
}

// ------------------------------------------------------------ Host and Origin

TEST(PortalRebinding, OnlyThisMachinesNamesAreAcceptedAsHost)
{
    LANPortalServer server;
    server.start(0, nullptr, "", false);
    ASSERT_TRUE(server.isRunning());
    const std::uint16_t port = server.activePort();
    const std::string portText = std::to_string(port);

    std::vector<std::pair<std::string, int>> cases = {
        {"127.0.0.1:" + portText, 200},
        {"localhost", 200},
        {"LocalHost:" + portText, 200},
        {"localhost.", 200},
        {"[::1]:" + portText, 200},
        {LANPortalServer::detectLocalOfficeHost() + ":" + portText, 200},
        {"evil.example", 403},
        {"evil.example:" + portText, 403},
        {"127.0.0.1.evil.example", 403},
        {"localhost.evil.example", 403},
        {"[::1", 403},
        {"", 403},
    };
    for (const auto& address : NetworkInterfaces::ipv4Addresses()) cases.emplace_back(address.address, 200);
    for (const auto& [host, status] : cases) {
        const std::string request = "GET /api/health HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
        EXPECT_EQ(RawHttpClient::exchange(port, request).status, status) << "Host: " << host;
    }
    EXPECT_EQ(RawHttpClient::exchange(port, "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n").body,
              R"({"code":"403_HOST","error":"Host not allowed","ok":false})");
}

// A page elsewhere that makes the colleague's browser send a request with
// its cookie: every route that logs in, out or uses the session refuses an
// Origin that is not this machine, and the session survives it.
TEST(PortalRebinding, EveryRouteButHealthRefusesAForeignOrigin)
{
    LANPortalServer server;
    server.start(0, nullptr, "", false);
    ASSERT_TRUE(server.isRunning());
    const std::uint16_t port = server.activePort();
    const std::string portText = std::to_string(port);
    const std::string cookie = quillstone::test::sessionCookieFrom(auth(port, server.pinCode(), {}));
    ASSERT_FALSE(cookie.empty());
    const std::string pinBody = R"({"pin":")" + server.pinCode() + R"("})";

    const struct {
        const char* method;
        const char* target;
        int status; // with no Origin or this machine's own
    } routes[] = {
        {"POST", "/api/auth", 200},
        {"GET", "/api/search?q=renta", 503},
        {"GET", "/api/evidence?doc=Contrato.pdf&node_id=n1", 403},
        {"GET", "/", 200},
        {"GET", "/favicon.ico", 404},
        {"POST", "/api/logout", 200},
    };
    const struct {
        std::string origin;
        bool allowed;
    } origins[] = {
        {"", true},
        {"http://127.0.0.1:" + portText, true},
        {"http://localhost:" + portText, true},
        {"http://evil.example", false},
        {"http://evil.example:" + portText, false},
        {"null", false},
        {"http://127.0.0.1@evil.example", false},
        {"file://", false},
    };
    for (const auto& origin : origins) {
        for (const auto& route : routes) {
            SCOPED_TRACE(std::string(route.method) + " " + route.target + " Origin: " + origin.origin);
            std::vector<std::string> headers;
            if (!origin.origin.empty()) headers.push_back("Origin: " + origin.origin);
            const bool logout = std::string(route.target) == "/api/logout";
            // Logging out ends the session the next rounds use: a fresh one.
            const std::string session =
                logout && origin.allowed ? quillstone::test::sessionCookieFrom(auth(port, server.pinCode(), {})) : cookie;
            const auto reply = RawHttpClient::exchange(
                port, RawHttpClient::request(route.method, route.target, session,
                                             std::string(route.target) == "/api/auth" ? pinBody : "", headers));
            if (origin.allowed) {
                EXPECT_EQ(reply.status, route.status);
            } else {
                EXPECT_EQ(reply.status, 403);
                EXPECT_EQ(reply.body, R"({"code":"403_ORIGIN","error":"Origin not allowed","ok":false})");
            }
        }
        // The session still opens the search: no foreign request ended it.
        EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::request("GET", "/api/search", cookie)).status, 503)
            << origin.origin;
    }
    // The health probe carries nothing private and answers anybody.
    EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::request("GET", "/api/health", {}, {},
                                                                   {"Origin: http://evil.example"}))
                  .status,
              200);
}
