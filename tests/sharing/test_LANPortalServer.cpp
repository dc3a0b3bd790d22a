#include "sharing/LANPortalServer.h"
#include "support/ManualClock.h"
#include "support/RawHttpClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

using namespace quillstone;
using quillstone::test::ManualClock;
using quillstone::test::RawHttpClient;
using quillstone::test::RawHttpReply;
using quillstone::test::sessionCookieFrom;
using namespace std::chrono_literals;

namespace {

class PortalServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.start(0, nullptr, "Notaría <Pérez> & Asociados", false);
        ASSERT_TRUE(server.isRunning());
        port = server.activePort();
    }

    RawHttpReply get(const std::string& target, const std::string& cookie = {}, const std::string& source = {})
    {
        return RawHttpClient::exchange(port, RawHttpClient::request("GET", target, cookie), source);
    }
    RawHttpReply send(const std::string& method, const std::string& target, const std::string& cookie = {},
                      const std::string& body = {})
    {
        return RawHttpClient::exchange(port, RawHttpClient::request(method, target, cookie, body));
    }
    RawHttpReply auth(const std::string& pin, const std::string& source = {})
    {
        return RawHttpClient::exchange(port, RawHttpClient::request("POST", "/api/auth", {}, R"({"pin":")" + pin + R"("})"),
                                       source);
    }
    std::string login(const std::string& source = {})
    {
        const auto reply = auth(server.pinCode(), source);
        EXPECT_EQ(reply.status, 200);
        return sessionCookieFrom(reply);
    }
    std::string wrongPin() const { return server.pinCode() == "123456" ? "654321" : "123456"; }

    ManualClock clock;
    LANPortalServer server{[this] { return clock.now(); }};
    std::uint16_t port = 0;
};

const std::string authRequired = R"({"error":"PIN authentication required","ok":false})";
const std::string notFound = R"({"error":"Endpoint not found","ok":false})";
const std::string rateLimited = R"J({"code":"429_RATE_LIMIT","error":"Rate limit exceeded (30 req\/min)","ok":false})J";
const std::string lockedOut = R"({"code":"429_PIN_LOCKOUT","error":"Too many failed PIN attempts","ok":false})";
const std::string invalidPin = R"({"error":"Invalid PIN","ok":false})";
const std::string missingPin = R"({"error":"Missing PIN","ok":false})";

} // namespace

TEST(PortalPin, PinsAreSixDigitsAndComparisonIsExact)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string pin = LANPortalServer::generateRandomPIN();
        ASSERT_EQ(pin.size(), 6u) << pin;
        EXPECT_GE(std::stoi(pin), 100000);
        EXPECT_LE(std::stoi(pin), 999999);
        seen.insert(pin);
    }
    EXPECT_GT(seen.size(), 190u);

    const struct {
        std::string a, b;
        bool equal;
    } cases[] = {{"123456", "123456", true}, {"", "", true},          {"123456", "123457", false},
                 {"123456", "12345", false}, {"12345", "123456", false}, {"", "1", false},
                 {std::string("1\0", 2), "1", false}, {std::string(5000, '9'), "999999", false}};
    for (const auto& c : cases) EXPECT_EQ(LANPortalServer::constantTimeEqual(c.a, c.b), c.equal) << c.a << "|" << c.b;
}

TEST_F(PortalServerTest, OpenRoutesNeedNoSession)
{
    auto health = get("/api/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, R"({"ok":true,"readonly":true,"service":"quillstone-lan"})");

    auto page = get("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.headers.at("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(page.body.find(R"(id="pin")"), std::string::npos);
    EXPECT_NE(page.body.find("Quillstone · Notaría &lt;Pérez&gt; &amp; Asociados"), std::string::npos);

    // A method written in lower case is routed like upper case.
    EXPECT_EQ(RawHttpClient::exchange(port, "get /api/health HTTP/1.1\r\n\r\n").status, 200);
}

TEST_F(PortalServerTest, EveryOtherRouteNeedsASessionThenAnswers404)
{
    const std::string cookie = login();
    ASSERT_EQ(cookie.size(), 48u);
    const struct {
        const char* method;
        const char* target;
    } cases[] = {{"GET", "/favicon.ico"}, {"POST", "/api/search"}, {"POST", "/"}, {"DELETE", "/api/health"},
                 {"PUT", "/api/auth"},    {"GET", "/api/auth"},    {"GET", "/API/SEARCH"}};
    for (const auto& c : cases) {
        const auto anonymous = send(c.method, c.target);
        EXPECT_EQ(anonymous.status, 401) << c.method << " " << c.target;
        EXPECT_EQ(anonymous.body, authRequired);
        const auto withSession = send(c.method, c.target, cookie);
        EXPECT_EQ(withSession.status, 404) << c.method << " " << c.target;
        EXPECT_EQ(withSession.body, notFound);
    }
    // Without an index the search and the evidence download say so.
    EXPECT_EQ(get("/api/search?q=x", cookie).body, R"({"error":"Index unavailable","ok":false})");
    EXPECT_EQ(get("/api/search?q=x", cookie).status, 503);
    const auto evidence = get("/api/evidence?doc=a.pdf&node_id=n1", cookie);
    EXPECT_EQ(evidence.status, 403);
    EXPECT_EQ(evidence.body, R"({"code":"403_FAIL_CLOSED","error":"Invalid evidence target","ok":false})");
}

TEST_F(PortalServerTest, LoginOpensAnEightHourSessionAndLogoutEndsIt)
{
    const auto reply = auth(server.pinCode());
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"ok":true})");
    EXPECT_EQ(reply.headers.at("content-type"), "application/json");
    const std::string token = sessionCookieFrom(reply);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(reply.headers.at("set-cookie"), "qs_session=" + token + "; HttpOnly; SameSite=Strict; Path=/");

    // The page switches to the search view with the session.
    EXPECT_NE(get("/", token).body.find("Cerrar Sesión PIN"), std::string::npos);

    clock.advance(8h - 1s);
    EXPECT_EQ(get("/x", token).status, 404);
    clock.advance(1s);
    EXPECT_EQ(get("/x", token).status, 401); // using it never extended it

    const std::string second = login();
    const auto logout = send("POST", "/api/logout", second);
    EXPECT_EQ(logout.status, 200);
    EXPECT_EQ(logout.body, R"({"ok":true})");
    EXPECT_EQ(logout.headers.at("set-cookie"), "qs_session=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0");
    EXPECT_EQ(get("/x", second).status, 401);
    EXPECT_EQ(send("POST", "/api/logout").status, 200); // with or without a session
}

TEST_F(PortalServerTest, CookieHeaderForms)
{
    const std::string token = login();
    const struct {
        std::string header;
        int status;
    } cases[] = {
        {"Cookie: theme=dark; qs_session=" + token + "; lang=es", 404},
        {"Cookie:  \tqs_session=" + token + "\t ;", 404},
        {"Cookie: qs_session=; qs_session=" + token, 404}, // an empty value yields nothing
        {"Cookie: qs_session=", 401},
        {"Cookie: QS_SESSION=" + token, 401},              // the name is case-sensitive
        {"Cookie: qs_session=" + std::string(48, 'a'), 401}, // forged
        {"Cookie: qs_session=" + token.substr(0, 47), 401},
        {"Cookie: other=" + token, 401},
    };
    for (const auto& c : cases) {
        const auto reply = RawHttpClient::exchange(port, RawHttpClient::request("GET", "/x", {}, {}, {c.header}));
        EXPECT_EQ(reply.status, c.status) << c.header;
    }
}

TEST_F(PortalServerTest, BadLoginBodies)
{
    const struct {
        std::string body;
        std::string reply;
    } cases[] = {
        {R"({"pin":123456})", missingPin},
        {"", missingPin},
        {"pin=123456", missingPin},
        {R"(["123456"])", missingPin},
        {R"({"PIN":"123456"})", missingPin},
        {"{\"pin\":\"12", missingPin},
        {R"({"pin":")" + std::string(5000, '7') + R"("})", invalidPin},
        {R"({"pin":"12345a"})", invalidPin},
        {R"({"pin":""})", invalidPin},
    };
    for (const auto& c : cases) {
        const auto reply = send("POST", "/api/auth", {}, c.body);
        EXPECT_EQ(reply.body, c.reply) << c.body.substr(0, 40);
    }
    // Three wrong PINs so far: the fifth locks; the six 400s did not count.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(auth(wrongPin()).status, 401);
    EXPECT_EQ(auth(server.pinCode()).body, lockedOut);
}

TEST_F(PortalServerTest, PinWithSurroundingWhiteSpaceIsAccepted)
{
    for (const std::string& wrapped : {std::string(" ") + server.pinCode() + " ", server.pinCode() + "\\n", std::string("\\t") + server.pinCode()}) {
        const auto reply = auth(wrapped);
        EXPECT_EQ(reply.status, 200) << wrapped;
    }
}

TEST_F(PortalServerTest, WrongPinsLockTheClientOutForGrowingTimes)
{
    for (int i = 0; i < 4; ++i) EXPECT_EQ(auth(wrongPin()).body, invalidPin);
    EXPECT_EQ(auth(server.pinCode()).status, 200); // four wrong then right: the record is gone
    for (int i = 0; i < 4; ++i) EXPECT_EQ(auth(wrongPin()).status, 401);

    // From the fifth wrong PIN on, each one is still answered 401 and locks
    // the client, even against the right PIN, twice as long as the last
    // time, 15 minutes at most.
    for (const int seconds : {60, 120, 240, 480, 900, 900}) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(auth(wrongPin()).body, invalidPin);
        auto refused = auth(server.pinCode());
        EXPECT_EQ(refused.body, lockedOut);
        EXPECT_EQ(refused.headers["retry-after"], std::to_string(seconds));
        clock.advance(std::chrono::seconds(seconds) - 1s);
        refused = auth(server.pinCode());
        EXPECT_EQ(refused.status, 429);
        EXPECT_EQ(refused.headers["retry-after"], "1");
        clock.advance(1s);
    }
    // Another client is not affected.
    EXPECT_EQ(auth(server.pinCode(), "127.0.0.2").status, 200);

    // The right PIN forgets the client's record...
    EXPECT_EQ(auth(server.pinCode()).status, 200);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(auth(wrongPin()).status, 401);
    EXPECT_EQ(auth(server.pinCode()).status, 200);
    // ...and so does an hour without a wrong PIN: the next lockout is short again.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(auth(wrongPin()).status, 401);
    clock.advance(1h);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(auth(wrongPin()).status, 401);
    EXPECT_EQ(auth(wrongPin()).status, 401);
    EXPECT_EQ(auth(server.pinCode()).headers["retry-after"], "60");
}

namespace {

// One request from [::1]; nothing when the machine has no IPv6 loopback.
std::optional<RawHttpReply> exchangeOverIPv6(std::uint16_t port, const std::string& request)
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string raw;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) raw.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return quillstone::test::parseRawReply(raw);
}

} // namespace

TEST_F(PortalServerTest, IPv4AndIPv6PeersAreSeparateClients)
{
    const auto probe = exchangeOverIPv6(port, RawHttpClient::request("GET", "/api/health"));
    if (!probe) GTEST_SKIP() << "no IPv6 loopback on this machine";
    EXPECT_EQ(probe->status, 200);
    for (int i = 0; i < 5; ++i) auth(wrongPin());
    ASSERT_EQ(auth(server.pinCode()).status, 429);
    const auto overIPv6 = exchangeOverIPv6(
        port, RawHttpClient::request("POST", "/api/auth", {}, R"({"pin":")" + server.pinCode() + R"("})"));
    ASSERT_TRUE(overIPv6.has_value());
    EXPECT_EQ(overIPv6->status, 200);
}

TEST_F(PortalServerTest, ThirtyAuthenticatedRequestsPerMinute)
{
    const std::string token = login();
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(get("/x", token).status, 404) << i;
        clock.advance(1s);
    }
    // 30 accepted between t=0 and t=29s.
    EXPECT_EQ(get("/x", token).body, rateLimited);
    EXPECT_EQ(get("/api/search?q=a", token).status, 429);
    // Open routes are neither limited nor counted.
    EXPECT_EQ(get("/api/health").status, 200);
    EXPECT_EQ(get("/", token).status, 200);
    EXPECT_EQ(send("POST", "/api/logout", "unknown").status, 200);
    // The allowance is the session's, from whichever address it comes; a
    // second session has its own.
    EXPECT_EQ(get("/x", token, "127.0.0.2").status, 429);
    EXPECT_EQ(get("/x", token, "127.0.0.3").status, 429);
    EXPECT_EQ(get("/x", login("127.0.0.2"), "127.0.0.2").status, 404);

    // Refused requests are not recorded: the first accepted one (t=0)
    // leaves the window just after t=60s and frees exactly one request.
    clock.advance(29s); // t=59s
    EXPECT_EQ(get("/x", token).status, 429);
    clock.advance(1s + 1ms);
    EXPECT_EQ(get("/x", token).status, 404);
    EXPECT_EQ(get("/x", token).status, 429);
    clock.advance(1s);
    EXPECT_EQ(get("/x", token).status, 404);

    // Requests without a session are refused before they are counted.
    clock.advance(120s);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(get("/x").status, 401);
    EXPECT_EQ(get("/x", token).status, 404);
}

TEST_F(PortalServerTest, NewPinAndRestartEndSessions)
{
    const std::string token = login();
    for (int i = 0; i < 5; ++i) auth(wrongPin(), "127.0.0.3");
    ASSERT_EQ(auth(server.pinCode(), "127.0.0.3").status, 429);

    const std::string oldPin = server.pinCode();
    const std::string newPin = server.regeneratePIN();
    EXPECT_EQ(server.pinCode(), newPin);
    EXPECT_EQ(get("/x", token).status, 401);
    EXPECT_EQ(auth(newPin, "127.0.0.3").status, 200); // lockouts are forgotten
    if (oldPin != newPin) {
        EXPECT_EQ(auth(oldPin).status, 401);
    }

    const std::string fresh = login();
    EXPECT_EQ(get("/x", fresh).status, 404);
    server.stop();
    EXPECT_FALSE(server.isRunning());
    server.start(0, nullptr, "", false);
    ASSERT_TRUE(server.isRunning());
    port = server.activePort();
    EXPECT_EQ(get("/x", fresh).status, 401);
    EXPECT_EQ(server.pinCode(), newPin); // a restart keeps the PIN
}

TEST(PortalLifecycle, StartReportsWhatTheListenerDid)
{
    LANPortalServer first;
    EXPECT_FALSE(first.isRunning());
    EXPECT_EQ(first.activePort(), LANPortalServer::defaultPort);
    first.start(0, nullptr, "", true); // no advertising daemon here: silently none
    ASSERT_TRUE(first.isRunning());
    const std::uint16_t taken = first.activePort();
    EXPECT_NE(taken, 0);
    EXPECT_EQ(first.currentAccessURL().substr(first.currentAccessURL().rfind(':')), std::string(":") + std::to_string(taken));

    // A port that is already taken: start returns, the portal is not running.
    LANPortalServer second;
    second.start(taken, nullptr, "", false);
    EXPECT_FALSE(second.isRunning());
    second.start(0, nullptr, "", false); // a later start recovers
    EXPECT_TRUE(second.isRunning());
    EXPECT_NE(second.activePort(), taken);

    first.stop();
    EXPECT_FALSE(first.isRunning());
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i) {
        refused = !RawHttpClient(taken).connected();
        if (!refused) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(refused);
}

// A program started while the portal listens (the application opens a
// browser, say) does not keep its port: once stopped, nothing answers there.
TEST(PortalLifecycle, ProgramsStartedMeanwhileDoNotInheritThePort)
{
    LANPortalServer server;
    server.start(0, nullptr, "", false);
    ASSERT_TRUE(server.isRunning());
    const std::uint16_t port = server.activePort();
    RawHttpClient open(port);
    ASSERT_TRUE(open.send("GET /api/hea"));
    ASSERT_TRUE(open.staysOpenSilently(100ms)); // accepted, and held by the portal

    pid_t child = -1;
    char sleepPath[] = "/bin/sleep";
    char seconds[] = "30";
    char* arguments[] = {sleepPath, seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&child, sleepPath, nullptr, nullptr, arguments, environ), 0);
    server.stop();
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i) {
        refused = !RawHttpClient(port).connected();
        if (!refused) std::this_thread::sleep_for(20ms);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(refused);
}

TEST(PortalLifecycle, ConnectionsOutliveTheServerSafely)
{
    std::unique_ptr<RawHttpClient> client;
    {
        LANPortalServer server;
        server.start(0, nullptr, "", false);
        ASSERT_TRUE(server.isRunning());
        client = std::make_unique<RawHttpClient>(server.activePort());
        ASSERT_TRUE(client->connected());
        client->send("GET /api/hea");
    }
    client->send("lth HTTP/1.1\r\n\r\n");
    EXPECT_FALSE(client->readReply(std::chrono::seconds(2)).answered);
}

namespace {

// Holds the portal's work thread inside a clock reading until released.
struct WorkThreadGate {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> armed{false};
    bool holding = false;
    bool released = false;

    std::chrono::steady_clock::time_point now()
    {
        if (armed.exchange(false)) {
            std::unique_lock lock(mutex);
            holding = true;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
        }
        return std::chrono::steady_clock::now();
    }
    bool waitUntilHolding()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [this] { return holding; });
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
};

} // namespace

TEST(PortalLifecycle, ARequestHeldInTheRouterHoldsUpNeitherStartNorOtherClients)
{
    WorkThreadGate gate;
    LANPortalServer server([&gate] { return gate.now(); });
    // Declared after the server so that it lets the held request go first.
    struct Release {
        WorkThreadGate& gate;
        ~Release() { gate.release(); }
    } release{gate};

    server.start(0, nullptr, "", false);
    ASSERT_TRUE(server.isRunning());
    const std::uint16_t oldPort = server.activePort();

    // A login whose handling is held inside the router.
    gate.armed = true;
    RawHttpClient client(oldPort);
    ASSERT_TRUE(client.send(RawHttpClient::request("POST", "/api/auth", {}, R"({"pin":"x"})")));
    ASSERT_TRUE(gate.waitUntilHolding());

    // The new listener reports at once and answers meanwhile.
    server.start(0, nullptr, "", false);
    EXPECT_TRUE(server.isRunning());
    EXPECT_NE(server.activePort(), oldPort);
    EXPECT_EQ(RawHttpClient::exchange(server.activePort(), RawHttpClient::request("GET", "/api/health")).status, 200);

    gate.release();
    // The connection the old listener accepted is still answered.
    EXPECT_EQ(client.readReply().body, R"({"error":"Invalid PIN","ok":false})");
}
