// Latency of HybridTreeIndex::search (p95) against the rank-only FTS5 bm25
// top-25 query (the same MATCH expression) run bare through the SQLite C API
// on the same database, over vaults of Spanish legal prose (each clause with
// its neighbours' text), for each class of query: vocabulary words, phrases
// with short words, rare words, and a phrase typed keystroke by keystroke.
// The last line is the worst class's ratio at 100,000 or 300,000 clauses.
#include "support/BenchCorpus.h"
#include "support/BenchMeasure.h"
#include "index/HybridTreeIndex.h"
#include "index/SearchQuery.h"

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


struct QueryClass {
    const char* name;
    std::vector<std::string> queries;
};

// Words of the vocabulary; phrases with the short words every legal text is
// full of; rare words (names, registry numbers) that only a few clauses
// hold; and a phrase as it is typed, one keystroke after another.
std::vector<QueryClass> queryClasses()
{
    std::vector<QueryClass> classes = {
        {"words",
         {"renta", "arrendatario pago", "cláusula penal", "indemnizacion daños perjuicios", "notario escritura",
          "resolución incumplimiento grave", "fianza garantía bancario", "tribunales Madrid",
          "confidencialidad datos personales", "plazo preaviso días"}},
        {"short_words",
         {"plazo de preaviso", "renta de la finca", "daños y perjuicios", "en el plazo de", "a los efectos del contrato",
          "por el administrador", "de la Ley", "con la parte", "pago de la renta", "la sociedad"}},
        {"rare_words",
         {"Villacastín", "Torreseca notario", "B40000123", "Albadueñas garantía", "Peñalobos", "Castrorrubio",
          "Fuendares de la", "Olmeseca", "Montllana escritura pública", "Ribalejos"}},
        {"typing", {}},
    };
    for (const std::string phrase : {"plazo de preaviso", "en el plazo de la prórroga"})
        for (std::size_t n = 2; n <= phrase.size(); ++n)
            if ((phrase[n - 1] & 0xC0) != 0x80 && (n == phrase.size() || (phrase[n] & 0xC0) != 0x80))
                classes.back().queries.push_back(phrase.substr(0, n));
    return classes;
}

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

// The expression the search itself runs, so both sides match the same rows.
std::string matchFor(const std::string& query)
{
    return SearchQuery::matchExpression(SearchQuery::queryTokens(query), SearchQuery::lastWordFinished(query));
}

// Returns the worst class's search p95 over its rank-only p95.
double measure(int clauses, int rounds)
{
    HybridTreeIndex index(std::nullopt, nullptr);
    const auto built = std::chrono::steady_clock::now();
    // Vaults of 10,000 clauses, as a firm mounts folder after folder.
    for (int v = 0; v * 10000 < clauses; ++v)
        bench::fillProseVault(index, "v_bench_" + std::to_string(v), std::min(10000, clauses - v * 10000),
                              20261217u + static_cast<unsigned>(v));
    line("build_" + std::to_string(clauses) + "_clauses",
         std::chrono::duration<double>(std::chrono::steady_clock::now() - built).count(), "s");

    const std::string n = std::to_string(clauses);
    double worst = 0;
    for (const QueryClass& queryClass : queryClasses()) {
        std::vector<double> searched;
        std::vector<double> bare;
        for (const auto& query : queryClass.queries) { // warm-up
            searchOnce(index, query);
            rankOnlyQuery(index, matchFor(query));
        }
        for (int round = 0; round < rounds; ++round) {
            for (const auto& query : queryClass.queries) {
                const std::string match = matchFor(query);
                if (match.empty())
                    continue; // no word yet: the search lists clauses, nothing to rank
                if (round % 2 == 0) {
                    searched.push_back(searchOnce(index, query));
                    bare.push_back(rankOnlyQuery(index, match));
                } else {
                    bare.push_back(rankOnlyQuery(index, match));
                    searched.push_back(searchOnce(index, query));
                }
            }
        }
        const std::string name = std::string(queryClass.name) + "_" + n;
        const double searchP95 = percentile(searched, 0.95);
        const double bareP95 = percentile(bare, 0.95);
        line("search_" + name + "_p50", percentile(searched, 0.50), "ms");
        line("search_" + name + "_p95", searchP95, "ms");
        line("rank_only_" + name + "_p95", bareP95, "ms");
        const double ratio = bareP95 > 0 ? searchP95 / bareP95 : 0;
        line("ratio_" + name, ratio, "x");
        worst = std::max(worst, ratio);
    }
    return worst;
}

} // namespace

int main()
{
    measure(10000, 10);
    const double at100k = measure(100000, 5);
    const double at300k = measure(300000, 3);
    // The worst class at either of the two large sizes.
    std::printf("ratio: %s\n", number(std::max(at100k, at300k)).c_str());
    return 0;
}
