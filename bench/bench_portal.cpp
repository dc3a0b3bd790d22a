// Load on the office portal over loopback with wrk (10 s each): the health
// probe and an authenticated search; then both again (5 s each, inside the
// portal's 10 s head timeout) while 2,000 idle connections from 250 other
// loopback addresses are open, more than the portal keeps. Also the same search called in-process on the same
// index, for reference. Prints requests per second, p99 latency and failed
// requests of each run.
//
// The portal allows 30 authenticated requests per minute per client, and wrk
// is one client. The portal's clock is therefore the one seam it offers: a
// clock that advances 2.5 s at every reading, so the rate limit never bites
// and the run measures serving, not refusing. Sessions then end after ~5700
// requests; the wrk script logs in again every 400 requests per thread.
//
// Last line: ratio = authenticated search rps through the portal / the same
// search in-process (requests per second, same run): what HTTP, the session
// check and one connection per request leave of the index's own rate.

#include "index/HybridTreeIndex.h"
#include "index/VaultCrypto.h"
#include "sharing/LANPortalServer.h"
#include "support/BenchCorpus.h"
#include "support/InMemoryVaultKeychain.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace quillstone;
namespace fs = std::filesystem;

namespace {

int connectTo(std::uint16_t port, const char* source = nullptr)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && source) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &local.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

std::string exchange(std::uint16_t port, const std::string& request)
{
    const int fd = connectTo(port);
    if (fd < 0) return {};
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return reply;
}

struct WrkResult {
    double requestsPerSecond = 0;
    double p99Ms = -1;
    long long failed = -1;
    std::string output;
};

double toMilliseconds(const std::string& value)
{
    const double number = std::atof(value.c_str());
    if (value.find("us") != std::string::npos) return number / 1000.0;
    if (value.find("ms") != std::string::npos) return number;
    if (value.find('s') != std::string::npos) return number * 1000.0;
    return number;
}

WrkResult runWrk(const std::string& arguments)
{
    WrkResult result;
    FILE* pipe = ::popen(("wrk " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char line[1024];
    long long failed = 0;
    bool sawSummary = false;
    while (std::fgets(line, sizeof line, pipe)) {
        const std::string text = line;
        result.output += text;
        if (text.rfind("Requests/sec:", 0) == 0) {
            result.requestsPerSecond = std::atof(text.c_str() + 13);
            sawSummary = true;
        }
        if (text.find(" 99%") != std::string::npos) {
            const auto at = text.find("99%");
            std::string value = text.substr(at + 3);
            value.erase(0, value.find_first_not_of(" \t"));
            result.p99Ms = toMilliseconds(value);
        }
        if (text.find("Non-2xx or 3xx responses:") != std::string::npos)
            failed += std::atoll(text.c_str() + text.find(':') + 1);
        if (text.find("Socket errors:") != std::string::npos) {
            for (const char* kind : {"connect ", "read ", "write ", "timeout "}) {
                const auto at = text.find(kind);
                if (at != std::string::npos) failed += std::atoll(text.c_str() + at + std::strlen(kind));
            }
        }
    }
    ::pclose(pipe);
    if (sawSummary) result.failed = failed;
    return result;
}

// Idle connections that never send a byte, eight per loopback address.
class IdleConnections {
public:
    IdleConnections(std::uint16_t port, int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::string source = "127.0." + std::to_string(1 + i / 8 / 250) + "." + std::to_string(2 + i / 8 % 250);
            const int fd = connectTo(port, source.c_str());
            if (fd >= 0) fds_.push_back(fd);
        }
    }
    ~IdleConnections()
    {
        for (int fd : fds_) ::close(fd);
    }
    std::size_t size() const { return fds_.size(); }

private:
    std::vector<int> fds_;
};

void print(const std::string& name, const WrkResult& result)
{
    std::printf("%s_rps: %.1f req/s\n", name.c_str(), result.requestsPerSecond);
    std::printf("%s_p99: %.3f ms\n", name.c_str(), result.p99Ms);
    std::printf("%s_failed: %lld requests\n", name.c_str(), result.failed);
    if (result.failed != 0) std::fprintf(stderr, "%s", result.output.c_str());
}

} // namespace

int main()
{
    // Room for 2,000 idle connections, wrk's and the portal's own.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    auto index = std::make_shared<HybridTreeIndex>(
        std::nullopt, std::make_shared<VaultCrypto>(std::make_shared<InMemoryVaultKeychain>(),
                                                    [] { return std::string("00000000-0000-0000-0000-00000000BE4C"); }));
    bench::buildContractCorpus(*index, "/srv/bench");
    const std::string query = "renta mensual";

    // In-process reference: the same search the portal runs, 2 s.
    double inProcessRps = 0;
    {
        const auto begin = std::chrono::steady_clock::now();
        long long count = 0;
        while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(2)) {
            if (index->search(query, std::nullopt, 20).hits.empty()) {
                std::fprintf(stderr, "bench_portal: the corpus gives no hits\n");
                return 1;
            }
            ++count;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        inProcessRps = static_cast<double>(count) / seconds;
        std::printf("inprocess_search_rps: %.1f req/s\n", inProcessRps);
    }

    std::atomic<long long> readings{0};
    const auto epoch = std::chrono::steady_clock::now();
    LANPortalServer portal([&] { return epoch + std::chrono::milliseconds(2500) * readings.fetch_add(1); });
    portal.start(0, index, "Bench", false);
    if (!portal.isRunning()) {
        std::fprintf(stderr, "bench_portal: the portal did not start\n");
        return 1;
    }
    const std::uint16_t port = portal.activePort();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    const std::string pin = portal.pinCode();

    const fs::path script = fs::temp_directory_path() / ("qs-bench-portal-" + std::to_string(::getpid()) + ".lua");
    {
        std::ofstream lua(script);
        lua << "local count = 0\n"
               "local cookie = ''\n"
               "local login = wrk.format('POST', '/api/auth', {['Content-Type'] = 'application/json'}, '{\"pin\":\""
            << pin
            << "\"}')\n"
               "function request()\n"
               "  count = count + 1\n"
               "  if cookie == '' or count % 400 == 0 then return login end\n"
               "  return wrk.format('GET', '/api/search?q=renta%20mensual', {['Cookie'] = 'qs_session=' .. cookie})\n"
               "end\n"
               "function response(status, headers, body)\n"
               "  local set = headers['Set-Cookie']\n"
               "  if set then cookie = string.match(set, 'qs_session=(%x+)') or cookie end\n"
               "end\n";
    }
    // One connection per thread for the search run: the script's login must
    // come back before the next request uses its cookie.
    const WrkResult health = runWrk("-t2 -c16 -d10s --latency " + base + "/api/health");
    const WrkResult search = runWrk("-t4 -c4 -d10s --latency -s " + script.string() + " " + base);
    print("health", health);
    print("search", search);

    constexpr int idleCount = 2000;
    WrkResult busyHealth, busySearch;
    std::size_t opened = 0;
    bool answered = false;
    {
        IdleConnections idle(port, idleCount);
        opened = idle.size();
        busyHealth = runWrk("-t2 -c16 -d5s --latency " + base + "/api/health");
    }
    {
        IdleConnections idle(port, idleCount);
        opened = std::min(opened, idle.size());
        busySearch = runWrk("-t4 -c4 -d5s --latency -s " + script.string() + " " + base);
        const std::string reply = exchange(port, "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        answered = reply.rfind("HTTP/1.1 200 OK", 0) == 0;
    }
    fs::remove(script);
    std::printf("idle_connections: %zu connections\n", opened);
    print("health_with_2000_idle", busyHealth);
    print("search_with_2000_idle", busySearch);
    std::printf("answers_with_2000_idle: %d\n", answered ? 1 : 0);

    std::printf("ratio: %.3f\n", inProcessRps > 0 ? search.requestsPerSecond / inProcessRps : 0.0);
    return health.failed == 0 && search.failed == 0 && busyHealth.failed == 0 && busySearch.failed == 0 && answered ? 0
                                                                                                                   : 1;
}
