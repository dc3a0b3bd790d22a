#include "support/RawHttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace quillstone::test {

RawHttpClient::RawHttpClient(std::uint16_t port, std::string source)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    if (!source.empty()) {
        sockaddr_in local{};
        // The port stays zero, so the system picks a free one and only the address is fixed.
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawHttpClient::~RawHttpClient()
{
    if (fd_ >= 0) ::close(fd_);
}

bool RawHttpClient::send(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and end the test process instead of returning an error.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void RawHttpClient::finishSending() { ::shutdown(fd_, SHUT_WR); }

RawHttpReply RawHttpClient::readReply(std::chrono::milliseconds timeout)
{
    std::string raw;
    // One deadline covers the whole reply, so a server that drips bytes cannot stretch the wait. A
    // server that keeps the connection open costs the full timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char chunk[65536];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero is an orderly close and a negative value an error such as a reset; what arrived
        // before either is still parsed.
        if (n <= 0) break;
        raw.append(chunk, static_cast<std::size_t>(n));
    }
    return parseRawReply(raw);
}

bool RawHttpClient::closedWithoutReply(std::chrono::milliseconds timeout)
{
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, 0);
    // A reset counts as a close too, since a server that closes with unread input may cause one.
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

bool RawHttpClient::staysOpenSilently(std::chrono::milliseconds wait)
{
    pollfd p{fd_, POLLIN, 0};
    // A close makes the socket readable as well, so only a poll that times out means open and
    // silent.
    return ::poll(&p, 1, static_cast<int>(wait.count())) == 0;
}

RawHttpReply RawHttpClient::exchange(std::uint16_t port, const std::string& bytes, const std::string& source)
{
    RawHttpClient client(port, source);
    if (!client.connected() || !client.send(bytes)) return {};
    return client.readReply();
}

std::string RawHttpClient::request(const std::string& method, const std::string& target, const std::string& cookie,
                                   const std::string& body, const std::vector<std::string>& extraHeaders)
{
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!cookie.empty()) text += "Cookie: qs_session=" + cookie + "\r\n";
    // A POST with an empty body still states a length of 0.
    if (!body.empty() || method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& header : extraHeaders) text += header + "\r\n";
    text += "\r\n" + body;
    return text;
}

RawHttpReply parseRawReply(const std::string& raw)
{
    RawHttpReply reply;
    reply.raw = raw;
    reply.answered = !raw.empty();
    const auto headEnd = raw.find("\r\n\r\n");
    // Without the blank line only raw and answered are set, and status stays 0.
    if (headEnd == std::string::npos) return reply;
    const std::string head = raw.substr(0, headEnd);
    reply.body = raw.substr(headEnd + 4);
    std::size_t start = 0;
    bool first = true;
    // The last line has no line end: "HTTP/1.1 200 OK" alone gives end 15 and start 17, which
    // stops the loop.
    while (start <= head.size()) {
        auto end = head.find("\r\n", start);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(start, end - start);
        start = end + 2;
        if (first) {
            reply.statusLine = line;
            // In "HTTP/1.1 200 OK" the code is the three characters from index 9; a line under 12
            // characters has no room for it.
            if (line.size() >= 12) reply.status = std::atoi(line.substr(9, 3).c_str());
            first = false;
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.erase(0, 1);
        reply.headerLines.emplace_back(name, value);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A repeated name keeps its last value here, while headerLines keeps each one.
        reply.headers[name] = value;
    }
    return reply;
}

std::string sessionCookieFrom(const RawHttpReply& reply)
{
    const auto it = reply.headers.find("set-cookie");
    if (it == reply.headers.end() || it->second.rfind("qs_session=", 0) != 0) return {};
    const auto end = it->second.find(';');
    // 11 is the length of "qs_session=". In "qs_session=abc; Path=/" the semicolon is at 14, so 3
    // characters are taken.
    return it->second.substr(11, end == std::string::npos ? std::string::npos : end - 11);
}

} // namespace quillstone::test
