// Latency of HybridTreeIndex::search against the same FTS5 bm25 query run
// bare through the SQLite C API on the same database, over synthetic vaults
// of Spanish legal clauses.
#include "support/BenchCorpus.h"
#include "index/HybridTreeIndex.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace quillstone;
using quillstone::bench::percentile;

namespace {

const std::vector<std::string> vocabulary = {
    "arrendador", "arrendatario", "renta", "fianza", "inmueble", "contrato", "cláusula", "obligación", "plazo",
    "prórroga", "resolución", "rescisión", "indemnización", "daños", "perjuicios", "penalización", "interés",
    "demora", "notario", "escritura", "pública", "registro", "propiedad", "hipoteca", "garantía", "aval",
    "bancario", "transferencia", "pago", "mensualidad", "anualidad", "actualización", "índice", "precios",
    "consumo", "comprador", "vendedor", "compraventa", "precio", "contado", "entrega", "posesión", "llaves",
    "vicios", "ocultos", "saneamiento", "evicción", "apoderado", "poderdante", "mandato", "representación",
    "sociedad", "administrador", "junta", "general", "accionistas", "acuerdo", "mayoría", "quórum", "estatutos",
    "domicilio", "social", "jurisdicción", "tribunales", "competencia", "arbitraje", "laudo", "mediación",
    "notificación", "fehaciente", "burofax", "requerimiento", "incumplimiento", "grave", "reiterado", "parte",
    "partes", "contratantes", "firmantes", "testigos", "confidencialidad", "información", "datos", "personales",
    "protección", "tratamiento", "responsable", "encargado", "cesión", "subrogación", "subarriendo", "obras",
    "mejoras", "conservación", "reparaciones", "suministros", "gastos", "comunidad", "impuestos", "tributos",
    "IVA", "retención", "factura", "honorarios", "costas", "procesales", "vigencia", "duración", "inicio",
    "terminación", "desistimiento", "preaviso", "días", "hábiles", "naturales", "meses", "años", "fuerza",
    "mayor", "caso", "fortuito", "seguro", "póliza", "siniestro", "beneficiario", "herederos", "sucesores",
    "legítima", "testamento", "albacea", "usufructo", "nuda", "servidumbre", "linderos", "finca", "catastral",
    "referencia", "licencia", "urbanística", "ayuntamiento", "Madrid", "Barcelona", "Sevilla", "Valencia",
    "conforme", "dispuesto", "artículo", "Código", "Civil", "Ley", "Arrendamientos", "Urbanos", "Hipotecaria",
    "Enjuiciamiento", "salvo", "pacto", "contrario", "expresamente", "sin", "perjuicio", "derecho", "acción",
};

const std::vector<std::string> queries = {
    "renta",
    "arrendatario pago",
    "cláusula penal",
    "indemnizacion daños perjuicios",
    "notario escritura",
    "resolución incumplimiento grave",
    "fianza garantía bancaria",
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

// One vault of `clauses` clauses, 100 per document, deterministic for a seed.
void fillVault(HybridTreeIndex& index, int clauses, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> word(0, vocabulary.size() - 1);
    std::uniform_int_distribution<int> length(25, 70);
    const int perDocument = 100;
    const std::string vaultId = "v_bench_" + std::to_string(clauses);
    VaultMount mount{vaultId, "Bench", "/bench", std::nullopt, clauses / perDocument, clauses / perDocument * 10,
                     "FTS5 TOC", true, std::chrono::system_clock::now()};
    std::vector<VaultDocument> documents;
    std::vector<TOCNode> nodes;
    nodes.reserve(static_cast<std::size_t>(clauses));
    for (int d = 0; d * perDocument < clauses; ++d) {
        const std::string filename = "Contrato_" + std::to_string(d) + ".pdf";
        const std::string docId = "doc_" + std::to_string(1000000 + d) + "_" + filename;
        documents.emplace_back(docId, vaultId, filename, "/bench/" + filename, std::string(64, 'b'), 10, false, true,
                               "FTS5 TOC", "EXP-BENCH · READ-ONLY", 5000);
        for (int n = 0; n < perDocument && d * perDocument + n < clauses; ++n) {
            const int page = 1 + n / 10;
            const std::string title = "Cláusula " + std::to_string(n + 1) + " " + vocabulary[word(random)];
            std::string text = title + ".";
            const int words = length(random);
            for (int w = 0; w < words; ++w) text += " " + vocabulary[word(random)];
            text += ".";
            std::vector<NormalizedBBox> lines;
            for (int l = 0; l < 4; ++l) lines.emplace_back(72, 100 + 14 * l, 460, 12, 612, 792);
            nodes.emplace_back(docId + "_p" + std::to_string(page) + "_n" + std::to_string(n % 10 + 1), docId,
                               std::nullopt, title, 2, page, "Contrato > " + title, "Capítulo I", title,
                               NormalizedBBox(72, 100, 460, 56, 612, 792), lines, "", text, "", words);
        }
    }
    index.upsertSyntheticVault(mount, documents, nodes);
}

// The ranked query exactly as search runs it, stepped to the end with every
// column read.
double bareQuery(HybridTreeIndex& index, const std::string& match)
{
    static const char* sql =
        "SELECT\n"
        "    n.node_id, n.doc_id, d.vault_id, d.filename, d.file_path, d.folio_label,\n"
        "    n.toc_path, n.chapter_title, n.clause_title, n.page, d.page_count,\n"
        "    n.before_text, n.full_text, n.after_text,\n"
        "    n.bbox_x, n.bbox_y, n.bbox_w, n.bbox_h, n.page_w, n.page_h,\n"
        "    d.sha256, d.is_encrypted, d.allows_commenting, d.ocr_engine,\n"
        "    n.token_count, d.total_tokens_est,\n"
        "    snippet(nodes_fts, 5, '\x01', '\x02', '\xE2\x80\xA6', 36) AS raw_snip,\n"
        "    n.line_bboxes_json\n"
        "FROM nodes_fts\n"
        "JOIN toc_nodes n ON n.node_id = nodes_fts.node_id\n"
        "JOIN documents d ON d.doc_id = n.doc_id\n"
        "WHERE nodes_fts MATCH ? ORDER BY bm25(nodes_fts) ASC LIMIT ?;";
    const auto start = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> guard(index.indexLock());
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(index.database(), sql, -1, &statement, nullptr) != SQLITE_OK) return 0;
    sqlite3_bind_text(statement, 1, match.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 2, 25);
    std::size_t bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW)
        for (int c = 0; c < 28; ++c) bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, c));
    sqlite3_finalize(statement);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    sink = sink + bytes;
    return ms;
}

double searchOnce(HybridTreeIndex& index, const std::string& query)
{
    const auto start = std::chrono::steady_clock::now();
    const SearchOutcome outcome = index.search(query, std::nullopt, 25);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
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

// Returns search p50 over bare p50.
double measure(int clauses, int rounds)
{
    HybridTreeIndex index(std::nullopt, nullptr);
    const auto built = std::chrono::steady_clock::now();
    fillVault(index, clauses, 20261217u);
    line("build_" + std::to_string(clauses) + "_clauses",
         std::chrono::duration<double>(std::chrono::steady_clock::now() - built).count(), "s");

    std::vector<double> searched;
    std::vector<double> bare;
    for (const auto& query : queries) { // warm-up
        searchOnce(index, query);
        bareQuery(index, matchFor(query));
    }
    for (int round = 0; round < rounds; ++round) {
        for (const auto& query : queries) {
            const std::string match = matchFor(query);
            if (round % 2 == 0) {
                searched.push_back(searchOnce(index, query));
                bare.push_back(bareQuery(index, match));
            } else {
                bare.push_back(bareQuery(index, match));
                searched.push_back(searchOnce(index, query));
            }
        }
    }
    const std::string n = std::to_string(clauses);
    const double searchP50 = percentile(searched, 0.50);
    const double bareP50 = percentile(bare, 0.50);
    line("search_" + n + "_p50", searchP50, "ms");
    line("search_" + n + "_p95", percentile(searched, 0.95), "ms");
    line("bare_fts5_" + n + "_p50", bareP50, "ms");
    line("bare_fts5_" + n + "_p95", percentile(bare, 0.95), "ms");
    const double ratio = bareP50 > 0 ? searchP50 / bareP50 : 0;
    line("ratio_" + n, ratio, "x");
    return ratio;
}

} // namespace

int main()
{
    measure(10000, 30);
    const double ratio = measure(100000, 20);
    std::printf("ratio: %s\n", number(ratio).c_str());
    return 0;
}
