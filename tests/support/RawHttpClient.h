#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillstone::test {

// A parsed reply, as received on the wire.
struct RawHttpReply {
    bool answered = false;            // any bytes came back before the close
    std::string raw;                  // everything received
    std::string statusLine;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headerLines; // in wire order
    std::map<std::string, std::string> headers;                   // names lower-cased
    std::string body;
};

// A plain-socket HTTP client for tests: sends exactly the bytes given (in
// pieces when asked) and reads until the server closes.
class RawHttpClient {
public:
    // `source`, when given, is the local address to connect from (another
    // loopback address stands for another client).
    explicit RawHttpClient(std::uint16_t port, std::string source = {});
    ~RawHttpClient();
    RawHttpClient(const RawHttpClient&) = delete;
    RawHttpClient& operator=(const RawHttpClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(const std::string& bytes);
    // Half-closes the sending side.
    void finishSending();
    // Reads until the peer closes or `timeout` passes.
    RawHttpReply readReply(std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // True when the peer closed the connection within `timeout` without
    // sending anything.
    bool closedWithoutReply(std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // True when nothing arrives and the connection stays open for `wait`.
    bool staysOpenSilently(std::chrono::milliseconds wait);

    // One request in one go.
    static RawHttpReply exchange(std::uint16_t port, const std::string& bytes, const std::string& source = {});
    // A GET/POST with optional cookie and body, built with CR LF line ends.
    static std::string request(const std::string& method, const std::string& target, const std::string& cookie = {},
                               const std::string& body = {},
                               const std::vector<std::string>& extraHeaders = {});

private:
    int fd_ = -1;
};

RawHttpReply parseRawReply(const std::string& raw);

// The value of "qs_session" in a Set-Cookie header, or empty.
std::string sessionCookieFrom(const RawHttpReply& reply);

} // namespace quillstone::test
