#include "index/IndexSearch.h"

#include "index/IndexRows.h"
#include "index/IndexStore.h"
#include "index/SearchQuery.h"
#include "index/SearchSnippet.h"
#include "index/ZeroKnowledgeGuard.h"
#include "platform/UnicodeText.h"

#include "index/SqlStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

namespace quillstone {

using namespace IndexRows;
namespace {

constexpr std::int64_t maxHits = 25;

// The 28 hit columns shared by the ranked query and the browse listing;
// only the source of raw_snip differs.
#define QS_HIT_COLUMNS_HEAD                                                                 \
    "SELECT\n"                                                                              \
    "    n.node_id, n.doc_id, d.vault_id, d.filename, d.file_path, d.folio_label,\n"       \
    "    n.toc_path, n.chapter_title, n.clause_title, n.page, d.page_count,\n"             \
    "    n.before_text, n.full_text, n.after_text,\n"                                       \
    "    n.bbox_x, n.bbox_y, n.bbox_w, n.bbox_h, n.page_w, n.page_h,\n"                    \
    "    d.sha256, d.is_encrypted, d.allows_commenting, d.ocr_engine,\n"                   \
    "    n.token_count, d.total_tokens_est,\n"

constexpr const char* searchHead =
    QS_HIT_COLUMNS_HEAD
    "    snippet(nodes_fts, 5, '\x01', '\x02', '\xE2\x80\xA6', 36) AS raw_snip,\n"
    "    n.line_bboxes_json,\n"
    "    nodes_fts.rowid\n"
    "FROM nodes_fts\n"
    "JOIN toc_nodes n ON n.node_id = nodes_fts.node_id\n"
    "JOIN documents d ON d.doc_id = n.doc_id\n"
    "WHERE nodes_fts MATCH ?";

constexpr const char* browseHead =
    QS_HIT_COLUMNS_HEAD
    "    n.full_text AS raw_snip,\n"
    "    n.line_bboxes_json\n"
    "FROM toc_nodes n\n"
    "JOIN documents d ON d.doc_id = n.doc_id";

#undef QS_HIT_COLUMNS_HEAD

// The hit rows of search carry the FTS row id after the 28 hit columns.
constexpr int hitColumnCount = 28;

// The ranking of search: the same rows as the hit query, nothing but row
// ids; and the same over the full-text table alone.
constexpr const char* rankHead =
    "SELECT nodes_fts.rowid\n"
    "FROM nodes_fts\n"
    "JOIN toc_nodes n ON n.node_id = nodes_fts.node_id\n"
    "JOIN documents d ON d.doc_id = n.doc_id\n"
    "WHERE nodes_fts MATCH ?";
constexpr const char* bareRankHead = "SELECT nodes_fts.rowid FROM nodes_fts WHERE nodes_fts MATCH ?";
constexpr const char* rankTail = " ORDER BY bm25(nodes_fts) ASC LIMIT ?;";
// The same order (the table's rank is bm25 with the default weights) asked
// of FTS5 itself: with the joins of one vault's ranking, SQLite would
// otherwise join every match before sorting; FTS5 hands them over sorted
// and the join stops at the limit.
constexpr const char* joinedRankTail = " ORDER BY rank LIMIT ?;";

constexpr const char* documentQuery =
    "SELECT doc_id, vault_id, filename, file_path, sha256, page_count, is_encrypted, allows_commenting, "
    "ocr_engine, folio_label, total_tokens_est\n"
    "FROM documents\n"
    "WHERE doc_id = ? OR filename = ?\n"
    "LIMIT 1;";

constexpr const char* nodesQuery =
    "SELECT node_id, doc_id, parent_id, title, level, page, toc_path, chapter_title, clause_title,\n"
    "       bbox_x, bbox_y, bbox_w, bbox_h, page_w, page_h, before_text, full_text, after_text, token_count, "
    "line_bboxes_json\n"
    "FROM toc_nodes\n"
    "WHERE doc_id = ?\n"
    "ORDER BY page ASC, node_id ASC;";

using Statement = SqlStatement;

bool prepare(sqlite3* db, const std::string& sql, Statement& statement)
{
    return db && sqlite3_prepare_v2(db, sql.c_str(), -1, &statement.handle, nullptr) == SQLITE_OK && statement.handle;
}

// Bound with its full length, so a NUL inside a value cannot shorten it.
void bindText(sqlite3_stmt* statement, int index, const std::string& value)
{
    sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

// "all" and no vault both mean every vault.
bool restrictsVault(const std::optional<std::string>& vaultId)
{
    return vaultId.has_value() && *vaultId != "all";
}

double elapsedMilliseconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// At least 0.1 ms, one decimal, halves away from zero.
double roundedLatency(std::chrono::steady_clock::time_point start)
{
    return std::round(std::max(elapsedMilliseconds(start), 0.1) * 10.0) / 10.0;
}

double atLeastOne(double value)
{
    return std::isnan(value) ? 1.0 : std::max(value, 1.0);
}


} // namespace

IndexSearch::IndexSearch(IndexStore& store) : lock_(store.indexLock()), db_(store.databaseHandle()) {}

// ---------------------------------------------------------------- search

SearchOutcome IndexSearch::search(const std::string& query, const std::optional<std::string>& vaultId,
                                      std::int64_t limit)
{
    const auto start = std::chrono::steady_clock::now();
    SearchOutcome outcome;
    const auto verdict = ZeroKnowledgeGuard::validateQuery(query);
    if (!verdict.allowed) {
        outcome.latencyMs = std::max(elapsedMilliseconds(start), 0.1);
        outcome.isFailClosedBlocked = true;
        outcome.blockCode = verdict.code;
        outcome.blockReason = verdict.reason;
        return outcome;
    }
    const std::int64_t clamped = std::clamp<std::int64_t>(limit, 1, maxHits);
    const std::vector<std::string> tokens = SearchQuery::queryTokens(query);
    {
        std::lock_guard<std::mutex> guard(lock_);
        outcome.hits = tokens.empty() ? browseNodes(vaultId, clamped, start)
                                      : searchNodes(tokens, SearchQuery::lastWordFinished(query), vaultId,
                                                    clamped, start);
    }
    outcome.latencyMs = roundedLatency(start);
    return outcome;
}


namespace {

// Row ids of the best `limit` matches by bm25, ties in scan order.
std::vector<std::int64_t> rankedRowIds(sqlite3* db, const std::string& sql, const std::string& match,
                                        const std::optional<std::string>& vaultId, std::int64_t limit)
{
    std::vector<std::int64_t> ranked;
    Statement statement;
    if (!prepare(db, sql, statement)) return ranked;
    int index = 1;
    bindText(statement.handle, index++, match);
    if (vaultId) bindText(statement.handle, index++, *vaultId);
    sqlite3_bind_int64(statement.handle, index, limit);
    // A failing step (an FTS5 syntax error included) ends the list quietly.
    while (sqlite3_step(statement.handle) == SQLITE_ROW) ranked.push_back(sqlite3_column_int64(statement.handle, 0));
    return ranked;
}

} // namespace

std::vector<CitationHit> IndexSearch::searchNodes(const std::vector<std::string>& tokens, bool lastWordFinished,
                                                      const std::optional<std::string>& vaultId,
                                                      std::int64_t limit,
                                                      std::chrono::steady_clock::time_point start)
{
    // Ranking first: SQLite would otherwise build all 28 columns and the
    // snippet of every match before sorting. Only the winners' columns and
    // snippets are built, and the hits keep the ranking's order (bm25, ties
    // in the match's row order, as the one-statement query gives them).
    const bool restricted = restrictsVault(vaultId);
    const std::string match = SearchQuery::matchExpression(tokens, lastWordFinished);
    const std::optional<std::string> vault = restricted ? vaultId : std::nullopt;
    const std::string joinedRanking =
        std::string(rankHead) + (restricted ? " AND d.vault_id = ?" : "") + joinedRankTail;

    // Across every vault the ranking needs the full-text table alone; the
    // hit rows' joins then drop only rows without a node or document, which
    // our writes never leave, and if some were dropped the joined ranking
    // is run instead.
    std::vector<std::int64_t> ranked =
        rankedRowIds(db_, restricted ? joinedRanking : std::string(bareRankHead) + rankTail, match, vault, limit);
    std::vector<CitationHit> hits = hitsForRowIds(ranked, tokens, match, start);
    if (!restricted && hits.size() < ranked.size()) {
        ranked = rankedRowIds(db_, joinedRanking, match, vault, limit);
        hits = hitsForRowIds(ranked, tokens, match, start);
    }
    return hits;
}

std::vector<CitationHit> IndexSearch::hitsForRowIds(const std::vector<std::int64_t>& ranked,
                                                        const std::vector<std::string>& tokens,
                                                        const std::string& match,
                                                        std::chrono::steady_clock::time_point start)
{
    std::vector<CitationHit> hits;
    if (ranked.empty()) return hits;
    // One pass of the match over the ranked rows' span (an FTS5 lookup per
    // row id would expand prefix terms again for each), kept to those rows;
    // the snippet needs the match, so the table is matched again.
    std::string sql = searchHead;
    sql += " AND nodes_fts.rowid BETWEEN ? AND ? AND +nodes_fts.rowid IN (";
    for (std::size_t i = 0; i < ranked.size(); ++i) sql += i ? ", ?" : "?";
    sql += ");";
    Statement statement;
    if (!prepare(db_, sql, statement)) return hits;
    bindText(statement.handle, 1, match);
    sqlite3_bind_int64(statement.handle, 2, *std::min_element(ranked.begin(), ranked.end()));
    sqlite3_bind_int64(statement.handle, 3, *std::max_element(ranked.begin(), ranked.end()));
    for (std::size_t i = 0; i < ranked.size(); ++i)
        sqlite3_bind_int64(statement.handle, static_cast<int>(i) + 4, ranked[i]);
    // Operator words (OR, NOT) are not highlighted as searched words.
    const std::vector<std::string> words = SearchQuery::searchedWords(tokens);
    std::vector<std::optional<CitationHit>> placed(ranked.size());
    while (sqlite3_step(statement.handle) == SQLITE_ROW) {
        const std::int64_t rowid = sqlite3_column_int64(statement.handle, hitColumnCount);
        const auto at = std::find(ranked.begin(), ranked.end(), rowid);
        if (at != ranked.end() && !placed[static_cast<std::size_t>(at - ranked.begin())])
            placed[static_cast<std::size_t>(at - ranked.begin())] = makeCitationHit(statement.handle, words, start);
    }
    for (auto& hit : placed)
        if (hit) hits.push_back(std::move(*hit));
    return hits;
}

std::vector<CitationHit> IndexSearch::browseNodes(const std::optional<std::string>& vaultId,
                                                      std::int64_t limit,
                                                      std::chrono::steady_clock::time_point start)
{
    std::vector<CitationHit> hits;
    const bool restricted = restrictsVault(vaultId);
    std::string sql = browseHead;
    if (restricted) sql += " WHERE d.vault_id = ?";
    sql += " ORDER BY d.filename ASC, n.page ASC LIMIT ?;";
    Statement statement;
    if (!prepare(db_, sql, statement)) return hits;
    int index = 1;
    if (restricted) bindText(statement.handle, index++, *vaultId);
    sqlite3_bind_int64(statement.handle, index, limit);
    while (sqlite3_step(statement.handle) == SQLITE_ROW)
        hits.push_back(makeCitationHit(statement.handle, {}, start));
    return hits;
}

std::vector<CitationHit> IndexSearch::documentHits(const std::string& filename, std::int64_t page,
                                                  std::int64_t limit)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<CitationHit> hits;
    if (filename.empty()) return hits;
    const std::string sql = std::string(browseHead) +
                            " WHERE d.filename = ? ORDER BY (n.page = ?) DESC, n.page ASC, d.doc_id ASC, n.rowid ASC"
                            " LIMIT ?;";
    std::lock_guard<std::mutex> guard(lock_);
    Statement statement;
    if (!prepare(db_, sql, statement)) return hits;
    bindText(statement.handle, 1, filename);
    sqlite3_bind_int64(statement.handle, 2, page);
    sqlite3_bind_int64(statement.handle, 3, std::clamp<std::int64_t>(limit, 1, maxHits));
    while (sqlite3_step(statement.handle) == SQLITE_ROW)
        hits.push_back(makeCitationHit(statement.handle, {}, start));
    return hits;
}

CitationHit IndexSearch::makeCitationHit(sqlite3_stmt* row, const std::vector<std::string>& tokens,
                                             std::chrono::steady_clock::time_point start)
{
    const std::string clauseTitle = columnText(row, 8);
    const std::int64_t page = sqlite3_column_int(row, 9);
    std::string fullText = columnText(row, 12);
    auto [snippet, ranges] = SearchSnippet::buildSnippet(columnText(row, 26), fullText, clauseTitle, tokens);
    const NormalizedBBox bbox(sqlite3_column_double(row, 14), sqlite3_column_double(row, 15),
                              atLeastOne(sqlite3_column_double(row, 16)), atLeastOne(sqlite3_column_double(row, 17)),
                              atLeastOne(sqlite3_column_double(row, 18)), atLeastOne(sqlite3_column_double(row, 19)));
    return CitationHit(columnText(row, 0), columnText(row, 1), columnText(row, 2), columnText(row, 3),
                       columnText(row, 4), columnText(row, 5), columnText(row, 6), columnText(row, 7),
                       SearchSnippet::clauseBadge(clauseTitle, page), clauseTitle, page, sqlite3_column_int(row, 10),
                       columnText(row, 11), std::move(snippet), std::move(fullText), columnText(row, 13),
                       std::move(ranges), bbox, decodeLineBBoxes(columnText(row, 27)), columnText(row, 20),
                       sqlite3_column_int(row, 21) != 0, sqlite3_column_int(row, 22) != 0, columnText(row, 23),
                       sqlite3_column_int(row, 24), sqlite3_column_int(row, 25), roundedLatency(start));
}


// ---------------------------------------------------------------- bounded reads

std::optional<TOCTree> IndexSearch::readTOCTree(const std::string& docIdentifier)
{
    if (!ZeroKnowledgeGuard::isPathTraversalSafe(docIdentifier)) return std::nullopt;
    if (!ZeroKnowledgeGuard::validateQuery(docIdentifier).allowed) return std::nullopt;

    std::lock_guard<std::mutex> guard(lock_);
    Statement documentRow;
    if (!prepare(db_, documentQuery, documentRow)) return std::nullopt;
    bindText(documentRow.handle, 1, docIdentifier);
    bindText(documentRow.handle, 2, docIdentifier);
    if (sqlite3_step(documentRow.handle) != SQLITE_ROW) return std::nullopt;
    sqlite3_stmt* d = documentRow.handle;
    TOCTree tree{VaultDocument(columnText(d, 0), columnText(d, 1), columnText(d, 2), columnText(d, 3),
                               columnText(d, 4), sqlite3_column_int(d, 5), sqlite3_column_int(d, 6) != 0,
                               sqlite3_column_int(d, 7) != 0, columnText(d, 8), columnText(d, 9),
                               sqlite3_column_int64(d, 10)),
                 {}};

    Statement nodeRows;
    if (!prepare(db_, nodesQuery, nodeRows)) return tree;
    bindText(nodeRows.handle, 1, tree.doc.docId);
    while (sqlite3_step(nodeRows.handle) == SQLITE_ROW) tree.nodes.push_back(readTOCNodeRow(nodeRows.handle));
    return tree;
}

std::optional<SectionRead> IndexSearch::readSectionNode(const std::string& docIdentifier,
                                                                             const std::string& nodeId,
                                                                             std::int64_t maxCharacters)
{
    if (!ZeroKnowledgeGuard::isPathTraversalSafe(docIdentifier) || !ZeroKnowledgeGuard::isPathTraversalSafe(nodeId))
        return std::nullopt;
    if (!ZeroKnowledgeGuard::validateQuery(docIdentifier).allowed || !ZeroKnowledgeGuard::validateQuery(nodeId).allowed)
        return std::nullopt;

    auto tree = readTOCTree(docIdentifier);
    if (!tree) return std::nullopt;
    const auto found = std::find_if(tree->nodes.begin(), tree->nodes.end(),
                                    [&](const TOCNode& node) { return node.nodeId == nodeId; });
    if (found == tree->nodes.end()) return std::nullopt;

    SectionRead section{std::move(tree->doc), std::move(*found), false};
    const std::int64_t ceiling = std::max<std::int64_t>(maxCharacters, 0);
    if (UnicodeText::graphemeCount(section.node.fullText) > ceiling) {
        section.node.fullText = UnicodeText::prefixGraphemes(section.node.fullText, ceiling);
        section.truncated = true;
    }
    return section;
}

} // namespace quillstone
