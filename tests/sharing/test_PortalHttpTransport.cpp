/*
 * Checks how requests to the portal are parsed, how replies are written, and how both behave over
 * a real connection. The parsing and writing tests call PortalHttpTransport directly on strings
 * and need no socket. The live tests share a fixture that starts a new LANPortalServer for each
 * test, and they drive it through RawHttpClient to control which bytes go out and when. They read
 * the port back after the start, because the server is asked for port 0.
 */
#include "sharing/LANPortalServer.h"
#include "sharing/PortalHttpTransport.h"
#include "support/RawHttpClient.h"

#include <gtest/gtest.h>

#include <thread>

using namespace quillstone;
using quillstone::test::RawHttpClient;
using quillstone::test::RawHttpReply;

namespace {

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Compared as exact text, so key order and spacing count: keys are sorted and there are no blanks
// between them.
const std::string healthBody = R"({"ok":true,"readonly":true,"service":"quillstone-lan"})";

} // namespace

// ------------------------------------------------------------ parsing

TEST(PortalHttpParse, IncompleteOrUnreadableHeadsGiveNoRequest)
{
    // Each row lacks something the parser insists on: the CR LF CR LF that ends the head, a target
    // after the method, valid UTF-8, or as many body bytes as Content-Length names. The last row
    // announces 10 bytes and brings 6. All give an empty optional, so the result alone does not
    // tell "not yet" from "never".
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"no blank line yet", "GET / HTTP/1.1\r\nHost: x\r\n"},
        {"bare LF line ends", "GET / HTTP/1.1\nHost: x\n\n"},
        {"method alone", "GET\r\n\r\n"},
        {"empty request line", "\r\n\r\n"},
        {"head not UTF-8", "GET /\xff HTTP/1.1\r\n\r\n"},
        {"body shorter than announced", "POST /api/auth HTTP/1.1\r\nContent-Length: 10\r\n\r\n{\"pin\""},
    };
    for (const auto& c : cases) EXPECT_FALSE(PortalHttpTransport::parseHTTPRequest(c.bytes).has_value()) << c.name;
}

TEST(PortalHttpParse, ContentLengthDecidesTheBody)
{
    // A length that cannot be read counts as 0 and does not fail the request, so each row must
    // yield one. In the "+2" row the name matches in any case, the tab and blank around the value
    // are trimmed, the plus sign is accepted, and "hello" is cut to "he". "5 5" is not read as 5:
    // the whole value has to be a number.
    const struct {
        std::string header;
        std::string after;
        std::string body;
    } cases[] = {
        {"Content-Length: 5", "hello", "hello"},
        {"content-length: 5", "helloEXTRA", "hello"},   // bytes after the body are ignored
        {"CONTENT-LENGTH:\t+2 ", "hello", "he"},
        {"Content-Length: -3", "abc", ""},             // negative: empty body
        {"Content-Length: abc", "abc", ""},            // unreadable: empty body
        {"Content-Length: 5 5", "hello", ""},
        {"Content-Length: 99999999999999999999999", "x", ""}, // overflow is unreadable
        {"X-Other: 1", "abc", ""},                     // missing: empty body
    };
    for (const auto& c : cases) {
        const auto request = PortalHttpTransport::parseHTTPRequest("POST /api/auth HTTP/1.1\r\n" + c.header + "\r\n\r\n" + c.after);
        ASSERT_TRUE(request.has_value()) << c.header;
        EXPECT_EQ(std::string(request->body.begin(), request->body.end()), c.body) << c.header;
    }
}

TEST(PortalHttpParse, RequestLineTargetAndHeaders)
{
    // The method comes in lower case with three blanks after it, and one line has no colon.
    // Neither may spoil the rest of the request.
    const auto request = PortalHttpTransport::parseHTTPRequest(
        "get   /api/search?q=cl%C3%A1usula%20penal&q=multa%20diaria&flag&plus=a+b&empty= HTTP/1.1\r\n"
        "Host: portal\r\n"
        "  X-Spaced  :\t  value with spaces \t\r\n"
        "line without colon\r\n"
        "Cookie: first=1\r\n"
        "cookie: qs_session=abc\r\n"
        "\r\n");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->path, "/api/search");
    EXPECT_EQ(request->queryItems.at("q"), "multa diaria"); // last repeated item wins
    EXPECT_EQ(request->queryItems.at("flag"), "");
    // Only percent escapes are decoded in a query; a plus sign is not turned into a blank.
    EXPECT_EQ(request->queryItems.at("plus"), "a+b");
    EXPECT_EQ(request->queryItems.at("empty"), "");
    EXPECT_EQ(request->headers.at("x-spaced"), "value with spaces");
    // Names are stored in lower case, so Cookie and cookie share one key and the later line
    // replaces the earlier.
    EXPECT_EQ(request->headers.at("cookie"), "qs_session=abc");
    // Host, X-Spaced and the merged cookie make three; the line without a colon adds none.
    EXPECT_EQ(request->headers.size(), 3u);
}

TEST(PortalHttpParse, TargetForms)
{
    // An unreadable target still gives a request, but its path becomes "/" and its query is
    // dropped, even when only the query is bad, as in the %zz row. Absolute forms lose their
    // scheme and authority, whatever the case of the scheme.
    const struct {
        std::string target;
        std::string path;
        std::string doc;
    } cases[] = {
        {"/api/evidence?doc=Contrato%20A.pdf", "/api/evidence", "Contrato A.pdf"},
        {"/a%20b", "/a b", ""},
        {"http://office:3080/api/evidence?doc=x", "/api/evidence", "x"},
        {"HTTPS://office/api/evidence?doc=y", "/api/evidence", "y"},
        {"//office:3080/api/health", "/api/health", ""},   // authority without a scheme
        {"/a:b?doc=z", "/a:b", "z"},                        // a colon in the path is no scheme
        {"/api/evidence?doc=%zz", "/", ""},        // broken escape: unreadable target
        {"/api/evidence?doc=%ff", "/", ""},        // decodes to invalid UTF-8
        {"/%", "/", ""},
        {"/api/health#frag", "/api/health", ""},
    };
    for (const auto& c : cases) {
        const auto request = PortalHttpTransport::parseHTTPRequest("GET " + c.target + " HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(request.has_value()) << c.target;
        EXPECT_EQ(request->path, c.path) << c.target;
        const auto doc = request->queryItems.find("doc");
        // A missing doc is read as empty here, so a row that expects "" accepts either.
        EXPECT_EQ(doc == request->queryItems.end() ? std::string() : doc->second, c.doc) << c.target;
    }
}

// ------------------------------------------------------------ writing

TEST(PortalHttpWrite, FixedHeadersInOrderThenExtras)
{
    // The whole reply is compared, so a header added or moved breaks this test. The length 2 comes
    // from the two body bytes; the caller does not pass it.
    const auto bytes = PortalHttpTransport::buildHTTPResponse(200, "OK", "text/plain", {{"X-Extra", "1"}},
                                                              {'h', 'i'});
    EXPECT_EQ(text(bytes), "HTTP/1.1 200 OK\r\n"
                           "Content-Type: text/plain\r\n"
                           "Content-Length: 2\r\n"
                           "X-Content-Type-Options: nosniff\r\n"
                           "X-Frame-Options: DENY\r\n"
                           "Cache-Control: no-store\r\n"
                           "Connection: close\r\n"
                           "X-Extra: 1\r\n"
                           "\r\n"
                           "hi");
}

TEST(PortalHttpWrite, HeaderValuesNeverCarryLineBreaks)
{
    // CR LF is put into the reason phrase and into the value of an extra header. If either got
    // through, the text after it would start a header line of its own.
    const auto bytes = text(PortalHttpTransport::buildHTTPResponse(
        200, "OK\r\nX-Evil: 1", "text/plain", {{"Content-Disposition", "a\r\nSet-Cookie: qs_session=forged\r\n"}}, {}));
    const auto head = bytes.substr(0, bytes.find("\r\n\r\n"));
    // The words themselves may stay in the head, as long as no CR LF stands right before them.
    EXPECT_EQ(head.find("\r\nX-Evil"), std::string::npos);
    EXPECT_EQ(head.find("\r\nSet-Cookie"), std::string::npos);
    // The first LF after the name must belong to the first CR LF after it. A lone LF left in the
    // value would come earlier and make the two positions differ.
    EXPECT_EQ(bytes.find('\n', bytes.find("Content-Disposition")), bytes.find("\r\n", bytes.find("Content-Disposition")) + 1);
}

TEST(PortalHttpWrite, JsonRepliesAndReasonPhrases)
{
    // In this table 200, 401, 403 and 429 have phrases of their own, and the other statuses fall
    // back to "Error".
    const struct {
        int status;
        const char* statusLine;
    } cases[] = {{200, "HTTP/1.1 200 OK"},          {401, "HTTP/1.1 401 Unauthorized"},
                 {403, "HTTP/1.1 403 Forbidden"},   {429, "HTTP/1.1 429 Too Many Requests"},
                 {400, "HTTP/1.1 400 Error"},       {404, "HTTP/1.1 404 Error"},
                 {500, "HTTP/1.1 500 Error"},       {503, "HTTP/1.1 503 Error"}};
    for (const auto& c : cases) {
        const auto reply = quillstone::test::parseRawReply(
            text(PortalHttpTransport::jsonResponse(c.status, {{"ok", false}, {"error", "a/b"}})));
        EXPECT_EQ(reply.statusLine, c.statusLine);
        EXPECT_EQ(reply.headers.at("content-type"), "application/json; charset=utf-8");
        EXPECT_EQ(reply.body, R"({"error":"a\/b","ok":false})");
        // The length counts the escaped text: the body above is 27 bytes, one more than it would
        // be with a plain solidus.
        EXPECT_EQ(reply.headers.at("content-length"), std::to_string(reply.body.size()));
    }
}

// ------------------------------------------------------------ on the wire

class PortalTransportLive : public ::testing::Test {
protected:
    // The port is read only once the server is known to run. A null index is enough, since the
    // live tests use nothing but health and login. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override
    {
        server.start(0, nullptr, "", false);
        ASSERT_TRUE(server.isRunning());
        port = server.activePort();
        ASSERT_NE(port, 0);
    }
    LANPortalServer server;
    std::uint16_t port = 0;
};

TEST_F(PortalTransportLive, RequestSplitAcrossPacketsIsAnsweredOnceComplete)
{
    RawHttpClient client(port);
    ASSERT_TRUE(client.connected());
    const std::string body = R"({"pin":"x"})";
    const std::string request = "POST /api/auth HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    // Cut inside the request line, inside the CR LF CR LF, and inside the body.
    const std::size_t cuts[] = {3, request.find("\r\n\r\n") + 2, request.size() - 4, request.size()};
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        // Each pass sends only the bytes since the previous cut, so the pieces add up to the
        // request exactly once. After the third, the head is complete but only 7 of the 11 body
        // bytes are there, and the server still has to wait.
        ASSERT_TRUE(client.send(request.substr(from, cut - from)));
        from = cut;
        if (cut != request.size()) {
            EXPECT_TRUE(client.staysOpenSilently(std::chrono::milliseconds(80)));
        }
    }
    const auto reply = client.readReply();
    // A 401 shows that the rejoined body was read as JSON with a wrong PIN; a body that is not
    // JSON gets 400, as in the test with stalled clients.
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.body, R"({"error":"Invalid PIN","ok":false})");
}

TEST_F(PortalTransportLive, BrokenRequestsAreClosedWithoutReply)
{
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"bare LF", "GET /api/health HTTP/1.1\nHost: a\n\n"},
        {"method alone", "GET\r\n\r\n"},
        {"body never completes", "POST /api/auth HTTP/1.1\r\nContent-Length: 50\r\n\r\n{}"},
        {"head not UTF-8", "GET /api/health\xc3\x28 HTTP/1.1\r\n\r\n"},
    };
    for (const auto& c : cases) {
        RawHttpClient client(port);
        ASSERT_TRUE(client.send(c.bytes)) << c.name;
        // While more bytes may come, a broken request is treated like an unfinished one: no reply
        // and no close. The close follows once the client ends its sending.
        EXPECT_TRUE(client.staysOpenSilently(std::chrono::milliseconds(100))) << c.name;
        client.finishSending();
        EXPECT_TRUE(client.closedWithoutReply()) << c.name;
    }
}

TEST_F(PortalTransportLive, OversizedHeadsAndBodiesAreDropped)
{
    // Neither row is ever complete: the first has no blank line and the second brings 140000 of
    // 200000 bytes. The client does not end its sending either, so the close must come from a size
    // limit.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"endless header", "GET /api/health HTTP/1.1\r\nX-Fill: " + std::string(140000, 'a')},
        {"body beyond the limit", "POST /api/auth HTTP/1.1\r\nContent-Length: 200000\r\n\r\n" + std::string(140000, 'a')},
    };
    for (const auto& c : cases) {
        RawHttpClient client(port);
        client.send(c.bytes); // the server may close while we are still sending
        EXPECT_TRUE(client.closedWithoutReply()) << c.name;
    }
    EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::request("GET", "/api/health")).body, healthBody);
}

TEST_F(PortalTransportLive, OneReplyPerConnectionEvenWhenMoreIsSent)
{
    const std::string two = RawHttpClient::request("GET", "/api/health") + RawHttpClient::request("GET", "/api/health");
    const auto reply = RawHttpClient::exchange(port, two);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, healthBody); // the second request is never answered
}

TEST_F(PortalTransportLive, RepliesCarryTheFixedHeadersInOrder)
{
    const auto reply = RawHttpClient::exchange(port, RawHttpClient::request("GET", "/api/health"));
    // Fatal, because the loop below indexes the first six entries.
    ASSERT_GE(reply.headerLines.size(), 6u);
    const char* expected[] = {"Content-Type", "Content-Length", "X-Content-Type-Options", "X-Frame-Options",
                              "Cache-Control", "Connection"};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(reply.headerLines[i].first, expected[i]);
    EXPECT_EQ(reply.headerLines.size(), 6u);
    EXPECT_EQ(reply.headers.at("connection"), "close");
}

TEST_F(PortalTransportLive, StalledAndBrokenClientsDoNotBlockOthers)
{
    std::vector<std::unique_ptr<RawHttpClient>> stalled;
    for (int i = 0; i < 20; ++i) {
        auto client = std::make_unique<RawHttpClient>(port);
        ASSERT_TRUE(client->connected());
        // Even clients send 1 of 100 announced body bytes, odd ones stop inside the request line.
        // Client 0 is thus a POST, which the last step relies on.
        client->send(i % 2 ? "GET /api/hea" : "POST /api/auth HTTP/1.1\r\nContent-Length: 100\r\n\r\n{");
        // Kept in the vector so that the connections stay open while others are served.
        stalled.push_back(std::move(client));
    }
    for (int i = 0; i < 5; ++i) {
        const auto reply = RawHttpClient::exchange(port, RawHttpClient::request("GET", "/api/health"));
        EXPECT_EQ(reply.status, 200);
    }
    // A stalled client that finally completes its request is still answered.
    stalled[0]->send(std::string(99, ' '));
    // The brace sent earlier and these 99 blanks make up the announced 100 bytes. They are no
    // valid JSON, hence 400 and not 401.
    EXPECT_EQ(stalled[0]->readReply().status, 400);
}
