// Latency of HybridTreeIndex::search (p95) against the rank-only FTS5 bm25
// top-25 query run bare through the SQLite C API on the same database, over
// realistic vaults of Spanish legal clauses (each with its neighbours' text).
#include "support/BenchCorpus.h"
#include "support/BenchMeasure.h"
#include "index/HybridTreeIndex.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace quillstone;
using quillstone::bench::Clock;
using quillstone::bench::millisSince;
using quillstone::bench::percentile;

namespace {


const std::vector<std::string> queries = {
    "renta",
    "arrendatario pago",
    "cláusula penal",
    "indemnizacion daños perjuicios",
    "notario escritura",
    "resolución incumplimiento grave",
    "fianza garantía bancario",
    "tribunales Madrid",
    "confidencialidad datos personales",
    "plazo preaviso días",
};

std::string number(double value, int decimals = 3)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

void line(const std::string& name, double value, const char* unit)
{
    std::printf("%s: %s %s\n", name.c_str(), number(value).c_str(), unit);
    std::fflush(stdout);
}

// Keeps the work of each run observable, so none of it is optimised away.
volatile std::size_t sink = 0;

// The reference: the same FTS5 match ranked by bm25, top 25, reading only
// the row ids: the least any ranked search has to do.
double rankOnlyQuery(HybridTreeIndex& index, const std::string& match)
{
    static const char* sql = "SELECT rowid FROM nodes_fts WHERE nodes_fts MATCH ? ORDER BY bm25(nodes_fts) LIMIT ?;";
    const auto start = Clock::now();
    std::lock_guard<std::mutex> guard(index.indexLock());
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(index.database(), sql, -1, &statement, nullptr) != SQLITE_OK) return 0;
    sqlite3_bind_text(statement, 1, match.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 2, 25);
    std::size_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) rows += static_cast<std::size_t>(sqlite3_column_int64(statement, 0) > 0);
    sqlite3_finalize(statement);
    const double ms = millisSince(start);
    sink = sink + rows;
    return ms;
}

double searchOnce(HybridTreeIndex& index, const std::string& query)
{
    const auto start = Clock::now();
    const SearchOutcome outcome = index.search(query, std::nullopt, 25);
    const double ms = millisSince(start);
    sink = sink + outcome.hits.size();
    return ms;
}

std::string matchFor(const std::string& query)
{
    std::string match;
    for (const auto& token : HybridTreeIndex::queryTokens(query)) {
        if (!match.empty()) match += ' ';
        match += "\"" + token + "\"*";
    }
    return match;
}

// Returns search p95 over the rank-only p95.
double measure(int clauses, int rounds)
{
    HybridTreeIndex index(std::nullopt, nullptr);
    const auto built = std::chrono::steady_clock::now();
    // Vaults of 10,000 clauses, as a firm mounts folder after folder.
    for (int v = 0; v * 10000 < clauses; ++v)
        bench::fillRealisticVault(index, "v_bench_" + std::to_string(v), std::min(10000, clauses - v * 10000),
                                  20261217u + static_cast<unsigned>(v));
    line("build_" + std::to_string(clauses) + "_clauses",
         std::chrono::duration<double>(std::chrono::steady_clock::now() - built).count(), "s");

    std::vector<double> searched;
    std::vector<double> bare;
    for (const auto& query : queries) { // warm-up
        searchOnce(index, query);
        rankOnlyQuery(index, matchFor(query));
    }
    for (int round = 0; round < rounds; ++round) {
        for (const auto& query : queries) {
            const std::string match = matchFor(query);
            if (round % 2 == 0) {
                searched.push_back(searchOnce(index, query));
                bare.push_back(rankOnlyQuery(index, match));
            } else {
                bare.push_back(rankOnlyQuery(index, match));
                searched.push_back(searchOnce(index, query));
            }
        }
    }
    const std::string n = std::to_string(clauses);
    const double searchP95 = percentile(searched, 0.95);
    const double bareP95 = percentile(bare, 0.95);
    line("search_" + n + "_p50", percentile(searched, 0.50), "ms");
    line("search_" + n + "_p95", searchP95, "ms");
    line("rank_only_" + n + "_p50", percentile(bare, 0.50), "ms");
    line("rank_only_" + n + "_p95", bareP95, "ms");
    const double ratio = bareP95 > 0 ? searchP95 / bareP95 : 0;
    line("ratio_" + n, ratio, "x");
    return ratio;
}

} // namespace

int main()
{
    measure(10000, 30);
    const double at100k = measure(100000, 20);
    const double at300k = measure(300000, 10);
    // The worse of the two large sizes.
    std::printf("ratio: %s\n", number(std::max(at100k, at300k)).c_str());
    return 0;
}
