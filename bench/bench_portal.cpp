// Load on the office portal over loopback with wrk (10 s each): the health
// probe and an authenticated search; then both again (5 s each, inside the
// portal's 10 s head timeout) while 2,000 idle connections from 250 other
// loopback addresses are open, more than the portal keeps; then both again
// while 16 other addresses hold 32 connections each that send a request body
// one byte every 5 s and reopen when closed, with the portal sized for a
// 1,024-descriptor limit (512 connections). Also the same search called
// in-process on the same index, for reference. Prints requests per second,
// p99 latency and failed requests of each run.
//
// Certificates: a colleague's certificate for a one-page contract alone,
// then while another address asks for twelve certificates at once of a page
// drawn from 60,000 vector strokes; how many of the twelve were served or
// told to come back, and the process's peak memory.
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
#include "index/VaultDocument.h"
#include "index/TOCNode.h"
#include "index/VaultMount.h"
#include "sharing/AutoUpdateVerifier.h"
#include "support/BenchCorpus.h"
#include "support/BenchMeasure.h"
#include "support/InMemoryVaultKeychain.h"
#include "support/SlowBodyCrowd.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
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


// GET `target` from `source` with the session cookie: the status (0 when
// nothing came back) and the milliseconds it took.
std::pair<int, double> timedGet(std::uint16_t port, const char* source, const std::string& target,
                                const std::string& cookie)
{
    const auto start = bench::Clock::now();
    const int fd = connectTo(port, source);
    if (fd < 0) return {0, bench::millisSince(start)};
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: qs_session=" + cookie +
                                "\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[65536];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    const int status = reply.size() > 12 ? std::atoi(reply.c_str() + 9) : 0;
    return {status, bench::millisSince(start)};
}

std::string login(std::uint16_t port, const char* source, const std::string& pin)
{
    const int fd = connectTo(port, source);
    if (fd < 0) return {};
    const std::string body = "{\"pin\":\"" + pin + "\"}";
    const std::string request = "POST /api/auth HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    const auto at = reply.find("qs_session=");
    return at == std::string::npos ? std::string() : reply.substr(at + 11, 48);
}

// A one-page contract, and a page of 60,000 thin strokes: legal, slow to draw.
void writeCertificatePdfs(const fs::path& normal, const fs::path& heavy)
{
    cairo_surface_t* surface = cairo_pdf_surface_create(normal.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "Liberation Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    for (int line = 0; line < 30; ++line) {
        cairo_move_to(cr, 72, 100 + line * 18);
        cairo_show_text(cr, "La renta mensual se abonara dentro de los cinco primeros dias de cada mes natural.");
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);

    surface = cairo_pdf_surface_create(heavy.c_str(), 612, 792);
    cr = cairo_create(surface);
    cairo_set_line_width(cr, 0.3);
    unsigned seed = 7;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 8) % 10000) / 10000.0;
    };
    for (int i = 0; i < 60000; ++i) {
        const double x = 40 + next() * 530, y = 40 + next() * 710;
        cairo_move_to(cr, x, y);
        cairo_curve_to(cr, x + next() * 40, y - 20, x - 20, y + next() * 40, x + next() * 30, y + next() * 30);
        cairo_set_source_rgb(cr, next() * 0.5, next() * 0.5, next() * 0.5);
        cairo_stroke(cr);
    }
    cairo_select_font_face(cr, "Liberation Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    cairo_move_to(cr, 72, 760);
    cairo_show_text(cr, "Plano anexo de la finca registral con sus linderos.");
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// The two documents as a vault of their own, one clause each; their node ids.
std::pair<std::string, std::string> mountCertificateVault(HybridTreeIndex& index, const fs::path& folder)
{
    const fs::path normal = folder / "Contrato_Normal.pdf", heavy = folder / "Plano_Pesado.pdf";
    writeCertificatePdfs(normal, heavy);
    std::vector<VaultDocument> documents;
    std::vector<TOCNode> nodes;
    const std::pair<fs::path, std::string> clauses[] = {
        {normal, "La renta mensual se abonara dentro de los cinco primeros dias de cada mes natural."},
        {heavy, "Plano anexo de la finca registral con sus linderos."}};
    for (const auto& [file, text] : clauses) {
        const std::string name = file.filename().string();
        const std::string sha = AutoUpdateVerifier::streamingSHA256(file);
        const std::string docId = "doc_" + sha.substr(0, 16) + "_" + name;
        documents.emplace_back(docId, "vault_cert", name, file.string(), sha, 1, false, true, "FTS5 TOC", "EXP", 400);
        const NormalizedBBox box(72, 90, 460, 20, 612, 792);
        nodes.emplace_back(docId + "_p1_n1", docId, std::nullopt, "Cláusula 1", 2, 1, "Anexo > Cláusula 1", "Anexo",
                           "Cláusula 1", box, std::vector<NormalizedBBox>{box}, "", text, "", 20);
    }
    const VaultMount mount{"vault_cert", "Certificados", folder.string(), std::nullopt, 2, 2, "FTS5 TOC", true,
                           std::chrono::system_clock::now()};
    index.upsertSyntheticVault(mount, documents, nodes);
    return {nodes[0].nodeId, nodes[1].nodeId};
}

std::string evidenceTarget(const std::string& doc, const std::string& node)
{
    return "/api/evidence?doc=" + doc + "&node_id=" + node;
}

} // namespace

int main()
{
    // Made first, while this process has no threads to fork beside.
    test::SlowBodyCrowd crowd(16, 32, std::chrono::seconds(5));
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

    // In-process reference: the same search the portal runs, 2 s, from as
    // many threads as wrk keeps connections open below (four), so both sides
    // have the same searches in flight.
    constexpr int referenceClients = 4;
    double inProcessRps = 0;
    {
        std::atomic<long long> count{0};
        std::atomic<bool> empty{false};
        const auto begin = std::chrono::steady_clock::now();
        std::vector<std::thread> clients;
        for (int c = 0; c < referenceClients; ++c)
            clients.emplace_back([&] {
                while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(2)) {
                    if (index->search(query, std::nullopt, 20).hits.empty()) empty = true;
                    ++count;
                }
            });
        for (std::thread& client : clients) client.join();
        if (empty) {
            std::fprintf(stderr, "bench_portal: the corpus gives no hits\n");
            return 1;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        inProcessRps = static_cast<double>(count.load()) / seconds;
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
    // wrk's script: log in, then search with the session's cookie, logging in
    // again now and then as a colleague's browser would.
    const auto writeSearchScript = [&script](const std::string& pin) {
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
    };
    writeSearchScript(pin);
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
    std::printf("idle_connections: %zu connections\n", opened);
    print("health_with_2000_idle", busyHealth);
    print("search_with_2000_idle", busySearch);
    std::printf("answers_with_2000_idle: %d\n", answered ? 1 : 0);

    // 512 connections, as under a 1,024-descriptor limit, and the crowd.
    PortalLimits sized;
    sized.maxConnections = 512;
    portal.setLimits(sized);
    portal.start(0, index, "Bench", false);
    const std::uint16_t crowdPort = portal.activePort();
    // Another loopback address than the runs above: their closed connections
    // still hold most local ports towards 127.0.0.1.
    const std::string crowdBase = "http://127.0.0.6:" + std::to_string(crowdPort);
    crowd.attack(crowdPort);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    writeSearchScript(portal.pinCode());
    const WrkResult slowSearch = runWrk("-t4 -c4 -d5s --latency -s " + script.string() + " " + crowdBase);
    const WrkResult slowHealth = runWrk("-t2 -c16 -d5s --latency " + crowdBase + "/api/health");
    fs::remove(script);
    print("health_with_16_addresses_slow_bodies", slowHealth);
    print("search_with_16_addresses_slow_bodies", slowSearch);
    portal.setLimits({});
    portal.start(0, index, "Bench", false);
    const std::uint16_t certPort = portal.activePort();

    // Certificates.
    const fs::path folder = fs::temp_directory_path() / ("qs-bench-portal-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto [normalNode, heavyNode] = mountCertificateVault(*index, folder);
    const std::string normalTarget = evidenceTarget("Contrato_Normal.pdf", normalNode);
    const std::string heavyTarget = evidenceTarget("Plano_Pesado.pdf", heavyNode);
    const std::string colleague = login(certPort, "127.0.0.2", pin);
    const std::string other = login(certPort, "127.0.0.3", pin);
    std::vector<double> alone;
    for (int i = 0; i < 3; ++i) alone.push_back(timedGet(certPort, "127.0.0.2", normalTarget, colleague).second);
    const auto heavyAlone = timedGet(certPort, "127.0.0.3", heavyTarget, other);
    std::atomic<int> served{0}, refused{0};
    std::vector<std::thread> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.emplace_back([&] {
            const int status = timedGet(certPort, "127.0.0.3", heavyTarget, other).first;
            (status == 200 ? served : refused) += status == 200 || status == 429 ? 1 : 0;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto underLoad = timedGet(certPort, "127.0.0.2", normalTarget, colleague);
    for (auto& thread : twelve) thread.join();
    fs::remove_all(folder);
    std::printf("certificate_alone_ms: %.1f ms\n", bench::percentile(alone, 0.5));
    std::printf("heavy_certificate_ms: %.1f ms (status %d)\n", heavyAlone.second, heavyAlone.first);
    std::printf("certificate_beside_12_heavy_ms: %.1f ms (status %d)\n", underLoad.second, underLoad.first);
    std::printf("heavy_of_12_served: %d requests\n", served.load());
    std::printf("heavy_of_12_told_to_come_back: %d requests\n", refused.load());
    std::printf("peak_rss: %.1f MB\n", bench::statusMegabytes("VmHWM:"));

    std::printf("ratio: %.3f\n", inProcessRps > 0 ? search.requestsPerSecond / inProcessRps : 0.0);
    return health.failed == 0 && search.failed == 0 && busyHealth.failed == 0 && busySearch.failed == 0 && answered &&
                   underLoad.first == 200
               ? 0
               : 1;
}
