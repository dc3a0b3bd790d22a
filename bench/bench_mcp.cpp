// Latency of one search_vault tool call through quillstone-mcp's stdio loop
// (a real server process on pipes, reading the sealed index through the
// Secret Service) next to the same search called in-process on the same
// index file, p95 against p95; the first call after initialize is reported
// on its own. Runs itself on a private session bus with a throw-away keyring
// and HOME, so the user's keyring and files are never touched.

#include "platform/AppIdentity.h"
#include "platform/HardwareIdentity.h"
#include "support/BenchCorpus.h"
#include "support/BenchMeasure.h"
#include "index/HybridTreeIndex.h"
#include "platform/SystemKeychainStorage.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace quillstone;
using quillstone::bench::fixed3;
using quillstone::bench::percentile;
using quillstone::bench::Clock;
using quillstone::bench::millisSince;
namespace fs = std::filesystem;

namespace {

using quillstone::AppIdentity::keychainService;
const std::vector<std::string> queries = {"penalización retraso", "fianza solidaria", "confidencialidad socios",
                                          "renta mensual", "plazo de entrega"};

struct Server {
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string pending;

    explicit Server(const std::string& program)
    {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) std::abort();
        pid = ::fork();
        if (pid == 0) {
            ::dup2(toChild[0], STDIN_FILENO);
            ::dup2(fromChild[1], STDOUT_FILENO);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            ::execl(program.c_str(), program.c_str(), "--readonly", "--fail-closed", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in = toChild[1];
        out = fromChild[0];
    }
    ~Server()
    {
        ::close(in);
        ::close(out);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    std::string exchange(const std::string& line)
    {
        const std::string data = line + "\n";
        if (::write(in, data.data(), data.size()) != static_cast<ssize_t>(data.size())) std::abort();
        for (;;) {
            const auto feed = pending.find('\n');
            if (feed != std::string::npos) {
                std::string reply = pending.substr(0, feed);
                pending.erase(0, feed + 1);
                return reply;
            }
            char buffer[65536];
            const ssize_t n = ::read(out, buffer, sizeof buffer);
            if (n <= 0) {
                std::cerr << "server closed its output\n";
                std::exit(1);
            }
            pending.append(buffer, static_cast<std::size_t>(n));
        }
    }
};

} // namespace

int main(int, char** argv)
{
    if (!std::getenv("QS_BENCH_PRIVATE_BUS")) {
        ::setenv("QS_BENCH_PRIVATE_BUS", "1", 1);
        const std::string script = std::string(QUILLSTONE_SOURCE_DIR) + "/tests/support/with-session-bus.sh";
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        ::execl(script.c_str(), script.c_str(), self.c_str(), static_cast<char*>(nullptr));
        std::perror(argv[0]);
        return 1;
    }
    const fs::path support = VaultCrypto::defaultSupportDirectory();
    const fs::path store = support / "vault.idx.enc";
    const fs::path documents = support / "bench-documents";
    fs::create_directories(documents);
    const auto uuid = [] { return HardwareIdentity::platformUUID(); };

    {   // The desktop side writes the sealed index and creates the secret.
        auto crypto = std::make_shared<VaultCrypto>(std::make_shared<SystemKeychainStorage>(keychainService), uuid, true);
        HybridTreeIndex writer(store, crypto);
        bench::buildContractCorpus(writer, documents.string());
        writer.persistEncryptedSnapshot();
    }

    // In-process: the index opened from the same file as the server opens it.
    auto readOnly = std::make_shared<VaultCrypto>(std::make_shared<SystemKeychainStorage>(keychainService, true), uuid, false);
    HybridTreeIndex index(store, readOnly);
    if (index.listVaults().size() != 1 || index.search(queries[0], std::nullopt, 10).hits.empty()) {
        std::cerr << "the sealed index did not open\n";
        return 1;
    }
    for (int i = 0; i < 20; ++i) index.search(queries[i % queries.size()], std::nullopt, 10);

    // The two paths interleaved call by call, so that a busy moment of the
    // machine falls on both: each stdio call is followed by the same search
    // in-process. 30 calls per server run (its rate window), forty runs; the
    // first call of every run is kept apart.
    const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "quillstone-mcp").string();
    std::vector<double> stdio, stdioFirst, inProcess, initialize;
    for (int run = 0; run < 40; ++run) {
        Server server(program);
        const auto initStart = Clock::now();
        server.exchange(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})");
        initialize.push_back(millisSince(initStart));
        for (int i = 0; i < 30; ++i) {
            const std::string& query = queries[(run + i) % queries.size()];
            const nlohmann::json request = {{"jsonrpc", "2.0"}, {"id", i + 1}, {"method", "tools/call"},
                                            {"params", {{"name", "search_vault"}, {"arguments", {{"query", query}}}}}};
            const auto start = Clock::now();
            const std::string reply = server.exchange(request.dump());
            const double elapsed = millisSince(start);
            (i == 0 ? stdioFirst : stdio).push_back(elapsed);
            const auto parsed = nlohmann::json::parse(reply);
            if (parsed["result"]["isError"].get<bool>()
                || nlohmann::json::parse(parsed["result"]["content"][0]["text"].get<std::string>()).empty()) {
                std::cerr << "unexpected reply: " << reply << "\n";
                return 1;
            }
            const auto localStart = Clock::now();
            const auto outcome = index.search(query, std::nullopt, 10);
            const double local = millisSince(localStart);
            if (outcome.hits.empty()) return 1;
            if (i > 0) inProcess.push_back(local);
        }
    }

    const double stdioP50 = percentile(stdio, 0.50), stdioP95 = percentile(stdio, 0.95);
    const double localP50 = percentile(inProcess, 0.50), localP95 = percentile(inProcess, 0.95);
    std::cout << "corpus_nodes: " << 60 * 40 << " count\n"
              << "stdio_initialize_p50: " << fixed3(percentile(initialize, 0.50)) << " ms\n"
              << "stdio_first_call_p50: " << fixed3(percentile(stdioFirst, 0.50)) << " ms\n"
              << "stdio_first_call_max: " << fixed3(percentile(stdioFirst, 1.0)) << " ms\n"
              << "stdio_search_vault_p50: " << fixed3(stdioP50) << " ms\n"
              << "stdio_search_vault_p95: " << fixed3(stdioP95) << " ms\n"
              << "inprocess_search_p50: " << fixed3(localP50) << " ms\n"
              << "inprocess_search_p95: " << fixed3(localP95) << " ms\n"
              << "ratio: " << fixed3(stdioP95 / localP95) << std::endl;
    return 0;
}
