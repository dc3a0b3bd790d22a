/*
 * Checks word search, browsing, table-of-contents reads and section reads of a HybridTreeIndex
 * against small corpora of invented Spanish contract clauses. Builder functions make clauses,
 * documents and mounts, and upsertSyntheticVault loads them; the fixture does this anew for each
 * of its tests, while the other tests that need an index build their own. Results are reduced to
 * node ids, clause numbers or highlighted words before they are compared. The snippet, token and
 * match-expression functions are also called directly, without an index. Code that uses the raw
 * database handle holds indexLock() meanwhile, and releases it before searching on the same
 * thread. The last test compares ranked search with one plain SQL statement over some three
 * thousand clauses.
 */
#include "index/HybridTreeIndex.h"
#include "index/IndexSearch.h"
#include "index/OCRTextSanitizer.h"
#include "index/SearchQuery.h"
#include "index/SearchSnippet.h"
#include "platform/UnicodeText.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <map>
#include <random>
#include <set>

using namespace quillstone;
using namespace quillstone::test;

namespace {

// The blockCode a refused search must carry; an allowed search must leave blockCode unset.
const std::string blockedCode = "403_FAIL_CLOSED";

// Only the ids, page, title and text vary between clauses. The title also goes into the TOC path,
// after "Contrato > ", so a word of the title can match through the path. The last argument, 12,
// is the token count that the section test expects to read back unchanged.
TOCNode clause(const std::string& docId, const std::string& nodeId, std::int64_t page, const std::string& title,
               const std::string& fullText)
{
    return TOCNode(nodeId, docId, std::nullopt, title, 2, page, "Contrato > " + title, "Capítulo I", title,
                   NormalizedBBox(72, 100, 400, 40, 612, 792), {}, "antes", fullText, "después", 12);
}

// Equal arguments give equal documents, which lets the TOC test build the expected document a
// second time and compare it by value. The default of 3 pages fits the Arrendamiento document,
// whose clauses lie on pages 1 to 3.
VaultDocument document(const std::string& docId, const std::string& vaultId, const std::string& filename,
                       std::int64_t pages = 3)
{
    return VaultDocument(docId, vaultId, filename, "/expedientes/" + filename, std::string(64, 'c'), pages, false, true,
                         "FTS5 TOC", "EXP-0001 · READ-ONLY", 400);
}

// The time is taken at each call, so two mounts with the same id need not compare equal; no test
// here compares mounts. The numbers stay the same whatever documents are loaded with the mount.
VaultMount mount(const std::string& id)
{
    return VaultMount{id, "Vault " + id, "/expedientes", std::nullopt, 1, 3, "FTS5 TOC", true,
                      std::chrono::system_clock::now()};
}

// The piece may be longer than one byte, so the result holds times pieces, not times bytes. Zero
// or a negative count gives an empty string.
std::string repeat(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The text a highlight range covers, read back from the snippet by UTF-16 offsets.
std::string highlighted(const CitationHit& hit, const TextHighlightRange& range)
{
    // Ranges count UTF-16 units while substr counts bytes, so both ends are converted. In a text
    // made of a scroll emoji, a space and "Fianza", location 3 (two units and a space) is byte 5
    // (four bytes and a space).
    const std::size_t from = UnicodeText::utf8OffsetForUtf16(hit.snippet, range.location);
    const std::size_t to = UnicodeText::utf8OffsetForUtf16(hit.snippet, range.location + range.length);
    return hit.snippet.substr(from, to - from);
}

// Keeps the order of the ranges, so a test also checks the order in which they were reported.
std::vector<std::string> highlightedTexts(const CitationHit& hit)
{
    std::vector<std::string> out;
    for (const auto& range : hit.highlightRanges) out.push_back(highlighted(hit, range));
    return out;
}

// Keeps the order of the hits, so comparing the result checks ranking as well as membership.
std::vector<std::string> ids(const SearchOutcome& outcome)
{
    std::vector<std::string> out;
    for (const auto& hit : outcome.hits) out.push_back(hit.nodeId);
    return out;
}

// The pointer refers into the outcome's own hits, so the outcome must outlive it. A missing node
// gives null, which callers must rule out before reading the hit.
const CitationHit* find(const SearchOutcome& outcome, const std::string& nodeId)
{
    for (const auto& hit : outcome.hits)
        if (hit.nodeId == nodeId) return &hit;
    return nullptr;
}

// A small corpus of two vaults and three documents, with one more vault of
// many clauses for the limit.
class SearchTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a vault added by one test is not seen by
    // the next. The keychain lives in memory and belongs to this index alone.
    SearchTest() : index(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()))
    {
        const std::string a = "doc_a1_Arrendamiento.pdf";
        const std::string b = "doc_b2_Compraventa.pdf";
        const std::string c = "doc_c3_Poder.pdf";
        // Page 2 is listed before page 1 on purpose: a result in page order then proves sorting
        // and not insertion order. Three of these five clauses contain "renta", which is where the
        // count of 3 in later tests comes from.
        index.upsertSyntheticVault(
            mount("v_alpha"), {document(a, "v_alpha", "Arrendamiento.pdf"), document(b, "v_alpha", "Compraventa.pdf")},
            {
                clause(a, a + "_p2_n1", 2, "Cláusula 4.2 Pago",
                       "Cláusula 4.2 Pago La renta mensual se abona por transferencia; la renta se revisa cada año y la "
                       "renta atrasada devenga intereses."),
                clause(a, a + "_p1_n1", 1, "Cláusula 1 Objeto",
                       "Cláusula 1 Objeto El arrendador cede el uso del inmueble situado en la calle Mayor, con sus "
                       "anexos, trasteros y plazas de garaje, para destinarlo a vivienda habitual del arrendatario y su "
                       "familia, quedando prohibido el subarriendo total o parcial sin consentimiento escrito; la renta "
                       "se fija aparte."),
                clause(a, a + "_p3_n1", 3, "artículo 12.3 Penalización",
                       "El retraso en el pago genera una penalización del diez por ciento "
                       "sobre la renta."),
                clause(b, b + "_p1_n1", 1, "CLAUSULA 7 Precio",
                       "El precio de la compraventa se paga al contado ante notario."),
                clause(b, b + "_p2_n1", 2, "Disposiciones finales",
                       "Las partes se someten a los tribunales de Madrid AND Barcelona OR NOT Sevilla."),
            });
        // This clause also says "renta" but sits in another vault, so a search limited to v_alpha
        // that let it through would show a wrong id.
        index.upsertSyntheticVault(mount("vault_sample_b2b"), {document(c, "vault_sample_b2b", "Poder.pdf", 1)},
                                   {clause(c, c + "_p1_n1", 1, "Section 3 Powers",
                                           "El apoderado podrá firmar contratos y cobrar la renta.")});
        // The other two vaults hold six clauses together, too few to reach the limit of 25 hits;
        // these 36 go beyond it.
        auto bulk = makeSyntheticVault("v_bulk", "/bulk", 3, 12); // 36 clauses
        index.upsertSyntheticVault(bulk.mount, bulk.documents, bulk.nodes);
    }

    HybridTreeIndex index;
};

} // namespace

TEST_F(SearchTest, RanksByBm25AndFoldsCaseAndDiacritics)
{
    // The payment clause says "renta" three times in a short text; the object
    // clause once in a long one.
    const auto outcome = index.search("renta", std::string("v_alpha"), 10);
    EXPECT_FALSE(outcome.isFailClosedBlocked);
    EXPECT_EQ(ids(outcome), (std::vector<std::string>{"doc_a1_Arrendamiento.pdf_p2_n1",
                                                      "doc_a1_Arrendamiento.pdf_p3_n1",
                                                      "doc_a1_Arrendamiento.pdf_p1_n1"}));

    // Accents and case fold both ways; every token must occur as a prefix.
    EXPECT_EQ(ids(index.search("PENALIZACION", std::nullopt, 10)),
              std::vector<std::string>{"doc_a1_Arrendamiento.pdf_p3_n1"});
    // The typed words carry no accent where the clause has "podrá", and the match still holds.
    EXPECT_EQ(ids(index.search("apoderado podra", std::nullopt, 10)),
              std::vector<std::string>{"doc_c3_Poder.pdf_p1_n1"});
    // Both words occur in the corpus, "renta" in the lease and "notario" in the sale, but no
    // clause has both. Words typed side by side must all be present in one clause.
    EXPECT_TRUE(index.search("renta notario", std::nullopt, 10).hits.empty());
    // The document name and the TOC path are searched too.
    EXPECT_EQ(index.search("compravent", std::string("v_alpha"), 10).hits.size(), 2u);
    EXPECT_EQ(ids(index.search("Disposiciones", std::nullopt, 10)),
              std::vector<std::string>{"doc_b2_Compraventa.pdf_p2_n1"});
}

TEST_F(SearchTest, OperatorWordsAndTypedSyntaxAreSearchedAsWords)
{
    // AND between two words joins them; OR and NOT next to each other, or at
    // the start of the query, are words of the clause.
    EXPECT_EQ(ids(index.search("Madrid AND Barcelona", std::nullopt, 10)),
              std::vector<std::string>{"doc_b2_Compraventa.pdf_p2_n1"});
    EXPECT_EQ(ids(index.search("OR NOT Sevilla", std::nullopt, 10)),
              std::vector<std::string>{"doc_b2_Compraventa.pdf_p2_n1"});

    // The expected number counts hits in v_alpha. "renta" alone gives 3; "renta + -pago" gives 2,
    // because the signs are dropped and only the page 2 and page 3 clauses have both words. Column
    // filters give 0 since "content" and "doc_name" become words to be found. The string with NUL
    // bytes is built with an explicit length of 7, or it would end at its first byte.
    struct Case { std::string query; std::size_t hits; };
    const Case cases[] = {
        {"\"renta", 3},                      // unbalanced quote
        {"renta\"\"", 3},
        {"NEAR(renta pago)", 0},            // "near" is a word here, and no clause has it
        {"renta*", 3},
        {"^renta", 3},
        {"renta + -pago", 2},
        {"content:renta", 0},               // a column filter is two words
        {"{doc_name toc_path}: renta", 0},
        {"renta\x01\x02\x07\x1B", 3},       // control characters split words
        {std::string("\0renta\0", 7), 3},
        {"rent\xFF\xFE", 3},                // invalid UTF-8 is a separator
        {"'; DELETE FROM documents; --", 0},
        {repeat("a", 512), 0},              // at the ceiling: searched, nothing found
    };
    for (const auto& c : cases) {
        // Declared outside the assertion macro so that the checks after it can still read the
        // result.
        SearchOutcome outcome;
        ASSERT_NO_THROW(outcome = index.search(c.query, std::string("v_alpha"), 25)) << c.query;
        EXPECT_FALSE(outcome.isFailClosedBlocked) << c.query;
        EXPECT_EQ(outcome.hits.size(), c.hits) << c.query;
    }
    // Nothing above was executed as SQL.
    EXPECT_EQ(index.search("", std::string("v_alpha"), 25).hits.size(), 5u);
}

TEST_F(SearchTest, RefusedQueriesReturnTheGuardVerdictWithoutTouchingTheIndex)
{
    // Only the beginning of the reason is compared. The second query has three spaces between its
    // keywords and the reason names them in lower case with one, so the pattern is matched on a
    // normalised text. The lengths 513 and 300 + 1 + 300 = 601 are both above 512, with and
    // without a space in the query.
    struct Case { std::string query; std::string reasonStart; };
    const Case cases[] = {
        {"SELECT * FROM sqlite_master", "Zero-Knowledge boundary blocked disallowed pattern (sqlite_master)"},
        {"renta UNION   SELECT 1", "Zero-Knowledge boundary blocked disallowed pattern (union select)"},
        {repeat("a", 513), "Query exceeds 512 character Zero-Knowledge ceiling."},
        {repeat("a", 300) + " " + repeat("b", 300), "Query exceeds 512 character Zero-Knowledge ceiling."},
    };
    // The lock is held here: a refused query must not wait for it.
    std::unique_lock<std::mutex> held(index.indexLock());
    for (const auto& c : cases) {
        // The search runs on another thread because this one holds the mutex, and a std::mutex
        // must not be locked twice by the same thread. A future that becomes ready while the lock
        // is still held shows that the refusal did not need it.
        auto pending = std::async(std::launch::async, [&] { return index.search(c.query, std::nullopt, 10); });
        ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.query;
        const auto outcome = pending.get();
        EXPECT_TRUE(outcome.hits.empty());
        EXPECT_TRUE(outcome.isFailClosedBlocked);
        EXPECT_EQ(outcome.blockCode, blockedCode);
        ASSERT_TRUE(outcome.blockReason.has_value());
        // rfind with position 0 can match only at the start, so a result of 0 means that the
        // reason begins with the expected text.
        EXPECT_EQ(outcome.blockReason->rfind(c.reasonStart, 0), 0u) << *outcome.blockReason;
        // A refused query reports a latency too, with the same floor of 0.1 as an answered one.
        EXPECT_GE(outcome.latencyMs, 0.1);
    }
    // The query below is allowed and runs on this thread, so the lock has to be given back first.
    held.unlock();

    const auto allowed = index.search("renta", std::nullopt, 10);
    EXPECT_FALSE(allowed.isFailClosedBlocked);
    EXPECT_FALSE(allowed.blockCode.has_value());
    EXPECT_FALSE(allowed.blockReason.has_value());
    EXPECT_GE(allowed.latencyMs, 0.1);
}

TEST_F(SearchTest, QueriesWithoutWordsBrowseByFileNameThenPage)
{
    // Arrendamiento.pdf sorts before Compraventa.pdf, and pages rise within each file. The lease
    // was loaded with page 2 first, so insertion order would fail here.
    const std::vector<std::string> expected = {
        "doc_a1_Arrendamiento.pdf_p1_n1", "doc_a1_Arrendamiento.pdf_p2_n1", "doc_a1_Arrendamiento.pdf_p3_n1",
        "doc_b2_Compraventa.pdf_p1_n1", "doc_b2_Compraventa.pdf_p2_n1"};
    // None of these queries holds a word of two characters or more: "4 y 5" is three words of one
    // character each. They therefore take the same path as an empty query and list the vault
    // instead of finding nothing.
    for (const std::string& query : std::vector<std::string>{"", "   \t\n", "a , . ; x", "¿?", "4 y 5"}) {
        const auto outcome = index.search(query, std::string("v_alpha"), 25);
        EXPECT_FALSE(outcome.isFailClosedBlocked) << query;
        EXPECT_EQ(ids(outcome), expected) << query;
        // Without search words there is nothing to mark, so a listed hit must come without ranges.
        for (const auto& hit : outcome.hits) EXPECT_TRUE(hit.highlightRanges.empty()) << hit.nodeId;
    }
    const auto outcome = index.search("", std::string("v_alpha"), 25);
    // The leading clause title is dropped from the listed text; a text that
    // does not begin with it stays whole.
    EXPECT_EQ(outcome.hits[1].snippet,
              "La renta mensual se abona por transferencia; la renta se revisa cada año y la renta atrasada devenga "
              "intereses.");
    // This clause is titled "CLAUSULA 7 Precio", but its text opens with "El precio", so there is
    // no prefix to drop.
    EXPECT_EQ(outcome.hits[3].snippet, "El precio de la compraventa se paga al contado ante notario.");
    // The title is dropped from the snippet only; fullText must keep it.
    EXPECT_EQ(outcome.hits[1].fullText.rfind("Cláusula 4.2 Pago La renta", 0), 0u);
    // A single-letter word is ignored beside a real one.
    EXPECT_EQ(ids(index.search("renta y", std::string("v_alpha"), 10)),
              ids(index.search("renta", std::string("v_alpha"), 10)));
}

TEST_F(SearchTest, LimitIsClampedAndVaultFilterApplies)
{
    // The limit is brought into the range 1 to 25: 0 and negative values give one hit, 7 gives
    // seven, and 26 or 10000 give twenty-five. Both calls below have more than 25 candidates, so
    // the count shows the limit and not the size of the corpus.
    struct Case { std::int64_t limit; std::size_t hits; };
    const Case cases[] = {{0, 1}, {-1, 1}, {-1000000, 1}, {1, 1}, {7, 7}, {25, 25}, {26, 25}, {100, 25}, {10000, 25}};
    for (const auto& c : cases) {
        // Browsing and word search are both tried with each limit, so that a clamp applied to just
        // one of them is noticed.
        EXPECT_EQ(index.search("", std::nullopt, c.limit).hits.size(), c.hits) << c.limit;
        EXPECT_EQ(index.search("renta", std::string("v_bulk"), c.limit).hits.size(), c.hits) << c.limit;
    }

    // The vault id "all" means the same as no vault id, in word search and in browsing.
    EXPECT_EQ(ids(index.search("renta", std::nullopt, 25)), ids(index.search("renta", std::string("all"), 25)));
    EXPECT_EQ(ids(index.search("", std::nullopt, 25)), ids(index.search("", std::string("all"), 25)));
    EXPECT_EQ(ids(index.search("apoderado", std::string("all"), 25)),
              std::vector<std::string>{"doc_c3_Poder.pdf_p1_n1"});
    EXPECT_TRUE(index.search("apoderado", std::string("v_alpha"), 25).hits.empty());

    // The vault has a single clause, so searching for a word of it and browsing must give the same
    // id.
    const auto sample = index.search("renta", std::string("vault_sample_b2b"), 25);
    EXPECT_EQ(ids(sample), std::vector<std::string>{"doc_c3_Poder.pdf_p1_n1"});
    EXPECT_EQ(ids(index.search("", std::string("vault_sample_b2b"), 25)), ids(sample));

    // A vault id is compared exactly. An empty id is a vault that does not exist, not a missing
    // filter, and "ALL" is not "all". The quote is data and not SQL. The last id is 9 bytes long
    // with a NUL after "v_alpha"; treated as a C string it would end there and match the real
    // vault.
    for (const std::string& vault : std::vector<std::string>{"v_missing", "", "ALL", "v_alpha' OR '1'='1", std::string("v_alpha\0x", 9)}) {
        const auto outcome = index.search("renta", vault, 25);
        EXPECT_TRUE(outcome.hits.empty()) << vault;
        // An unknown vault is an empty result, not a refusal.
        EXPECT_FALSE(outcome.isFailClosedBlocked) << vault;
        EXPECT_TRUE(index.search("", vault, 25).hits.empty()) << vault;
    }
}

TEST_F(SearchTest, DocumentHitsPutTheRequestedPageFirstInReadingOrder)
{
    const std::string a = "doc_a1_Arrendamiento.pdf";
    // Common start of the bulk vault's node ids. It reads "_p1_n" for clauses of every page, so
    // the page in the id cannot be used to tell where a clause lies.
    const std::string bulk = "doc_v_bulk_0_Contrato.pdf_p1_n";
    // Spells out full node ids from clause numbers: 10 becomes the prefix followed by "10".
    auto bulkIds = [&](std::initializer_list<int> numbers) {
        std::vector<std::string> out;
        for (int n : numbers) out.push_back(bulk + std::to_string(n));
        return out;
    };
    // The requested page comes first and the rest of the document follows in reading order, so
    // page 3 of the lease gives pages 3, 1, 2. Limit 0 still gives one hit, and it is the
    // requested page. With limit 7 the six clauses of page 2 in Contrato_0.pdf fit and one from
    // the rest follows.
    struct Case {
        std::string filename;
        std::int64_t page;
        std::int64_t limit;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"Arrendamiento.pdf", 3, 25, {a + "_p3_n1", a + "_p1_n1", a + "_p2_n1"}},
        {"Arrendamiento.pdf", 1, 25, {a + "_p1_n1", a + "_p2_n1", a + "_p3_n1"}},
        // A page the document lacks: the document from its first page.
        {"Arrendamiento.pdf", 9, 25, {a + "_p1_n1", a + "_p2_n1", a + "_p3_n1"}},
        {"Arrendamiento.pdf", 2, 1, {a + "_p2_n1"}},
        {"Arrendamiento.pdf", 2, 0, {a + "_p2_n1"}},
        // Stored order, not the text order of the node ids (n10 after n8).
        {"Contrato_0.pdf", 2, 25, bulkIds({2, 4, 6, 8, 10, 12, 1, 3, 5, 7, 9, 11})},
        {"Contrato_0.pdf", 2, 7, bulkIds({2, 4, 6, 8, 10, 12, 1})},
        {"Poder.pdf", 1, 25, {"doc_c3_Poder.pdf_p1_n1"}},
        // Only the exact file name: no document id, no pattern, no other file.
        {"doc_a1_Arrendamiento.pdf", 1, 25, {}},
        {"arrendamiento.pdf", 1, 25, {}},
        {"%.pdf", 1, 25, {}},
        {"Arrendamiento.pdf' OR '1'='1", 1, 25, {}},
        {std::string("Poder.pdf\0x", 11), 1, 25, {}},
        {"", 1, 25, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const CitationHit& hit : index.documentHits(c.filename, c.page, c.limit)) {
            got.push_back(hit.nodeId);
            // The hit repeats the file name it was asked for, which also shows that no other
            // document slipped in.
            EXPECT_EQ(hit.doc, c.filename);
            EXPECT_TRUE(hit.highlightRanges.empty()) << hit.nodeId;
        }
        // Comparing the whole list checks order, limit and membership at once; refused or unknown
        // names must give an empty list.
        EXPECT_EQ(got, c.expected) << c.filename << " page " << c.page << " limit " << c.limit;
    }
}

TEST_F(SearchTest, SnippetRangesCountUtf16UnitsOfTheShownText)
{
    // The whole content fits the fragment: the title is dropped and the
    // ranges are found again in what is left, accents folded.
    const auto penal = index.search("penalizacion renta", std::nullopt, 10);
    const CitationHit* hit = find(penal, "doc_a1_Arrendamiento.pdf_p3_n1");
    // Stops the test here when the clause is missing, because the lines below dereference the
    // pointer.
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->snippet, "El retraso en el pago genera una penalización del diez por ciento sobre la renta.");
    // The query has no accent, yet the range covers "penalización" as the clause writes it:
    // folding is used to find the word, not to change the text shown.
    EXPECT_EQ(highlightedTexts(*hit), (std::vector<std::string>{"penalización", "renta"}));
    // "El retraso en el pago genera una " is 33 units long and "penalización" is 12. Its accented
    // letter takes two bytes in UTF-8 but one UTF-16 unit, so a length counted in bytes would be
    // 13.
    EXPECT_EQ(hit->highlightRanges[0], (TextHighlightRange{33, 12}));

    // A fragment cut from the middle starts with the ellipsis and keeps the
    // ranges FTS5 marked.
    const auto subarriendo = index.search("subarriendo", std::nullopt, 10);
    ASSERT_EQ(subarriendo.hits.size(), 1u);
    const CitationHit& cut = subarriendo.hits[0];
    // The three bytes are the UTF-8 form of the ellipsis that marks text left out at the front.
    EXPECT_EQ(cut.snippet.rfind("\xE2\x80\xA6", 0), 0u) << cut.snippet;
    // The bytes 1 and 2 only mark where a match starts and ends; they must be turned into ranges
    // and never reach the shown text.
    EXPECT_EQ(cut.snippet.find('\x01'), std::string::npos);
    EXPECT_EQ(cut.snippet.find('\x02'), std::string::npos);
    EXPECT_EQ(highlightedTexts(cut), std::vector<std::string>{"subarriendo"});
}

TEST(SearchSnippet, MarkersBecomeRangesThatFollowTheCleanUp)
{
    // These are the same two marker bytes that the snippet() call in oneStatementSearch asks FTS5
    // to place around a match.
    const std::string open = "\x01";
    const std::string close = "\x02";
    // In the first case the match ends up at unit 17: ellipsis, "nota", "ref", "de" and "la" with
    // their spaces, once the brackets and spare white space are gone. The decomposed accent counts
    // as a unit of its own, so "cláusula" written that way has length 9 and not 8. A token given
    // twice yields its range twice. In the last case, cutting after "Pago" would part the letter
    // from its combining mark, so the title stays.
    struct Case {
        std::string raw;
        std::string title;
        std::vector<std::string> tokens;
        std::string snippet;
        std::vector<TextHighlightRange> ranges;
    };
    const Case cases[] = {
        // Runs of white space and [[ ]] removed before the match move it left.
        {"\xE2\x80\xA6 nota  [[ref]]\n\n  de la " + open + "garantía" + close + " bancaria", "", {"garantia"},
         "\xE2\x80\xA6 nota ref de la garantía bancaria", {{17, 8}}},
        // A character outside the BMP counts two units.
        {"\xF0\x9F\x93\x9C " + open + "Fianza" + close, "", {"fianza"}, "\xF0\x9F\x93\x9C Fianza", {{3, 6}}},
        // An empty marked span and a closing marker without an opening one add nothing;
        // with no range left the tokens are searched, folded.
        {close + "la " + open + close + "CLÁUSULA y la cláusula", "", {"clausula"}, "la CLÁUSULA y la cláusula",
         {{3, 8}, {17, 8}}},
        // A second opening marker moves the start.
        {open + "uno " + open + "dos" + close + " tres", "", {"dos"}, "uno dos tres", {{4, 3}}},
        // Decomposed accents: the range covers the combining mark.
        {"pago de la renta", "", {"pago", "renta", "pago"}, "pago de la renta", {{0, 4}, {11, 5}, {0, 4}}},
        {"la cla\xCC\x81usula", "", {"clausula"}, "la cla\xCC\x81usula", {{3, 9}}},
        // Title prefix dropped, marked ranges discarded and found again.
        {"Cláusula 4.2 Pago " + open + "La" + close + " renta", "Cláusula 4.2 Pago ", {"renta"}, "La renta", {{3, 5}}},
        // Title alone: nothing would be left, so the text stays with its ranges.
        {open + "Cláusula" + close + " 9", "Cláusula 9", {"clausula"}, "Cláusula 9", {{0, 8}}},
        // A blank title is a prefix of any text: the marked ranges give way to the tokens.
        {"uno " + open + "pagos" + close, " \t", {"pag"}, "uno pagos", {{4, 3}}},
        // The title must end on a character boundary.
        {"Pago\xCC\x81 de la renta", "Pago", {"renta"}, "Pago\xCC\x81 de la renta", {{12, 5}}},
    };
    for (const auto& c : cases) {
        // Every raw text here has content, so "fallback" must not appear in any result.
        const auto [snippet, ranges] = SearchSnippet::buildSnippet(c.raw, "fallback", c.title, c.tokens);
        EXPECT_EQ(snippet, c.snippet) << c.raw;
        EXPECT_EQ(ranges, c.ranges) << c.raw;
    }
    // The shown text is the shared marker clean-up's, and the carried ranges
    // land on the marked words in it.
    const std::string tricky[] = {
        "a[[[b " + open + "uno" + close + "][[]] " + open + "dos" + close,
        "\u2028\u00A0 " + open + "tres" + close + "\t\n[[" + open + "]]cuatro" + close + " ]]]",
        "[[" + open + "[[cinco]]" + close + "]]\u3000x",
    };
    for (const auto& raw : tricky) {
        // The token "zz" occurs in none of these texts. Ranges can then come only from the
        // markers, not from a later search for the tokens.
        const auto [snippet, ranges] = SearchSnippet::buildSnippet(raw, "", "", {"zz"});
        EXPECT_EQ(snippet, OCRTextSanitizer::stripRawSnippetMarkers(raw)) << raw;
        // Without this check an empty list would let the loop below pass without testing anything.
        ASSERT_FALSE(ranges.empty()) << raw;
        for (const auto& range : ranges) {
            // Converted to bytes before cutting, as the cleaned text may still hold characters of
            // several bytes.
            const std::size_t from = UnicodeText::utf8OffsetForUtf16(snippet, range.location);
            const std::size_t to = UnicodeText::utf8OffsetForUtf16(snippet, range.location + range.length);
            const std::string word = snippet.substr(from, to - from);
            // A range shifted by even one unit would give a cut or padded word that is not in this
            // list.
            EXPECT_TRUE(word == "uno" || word == "dos" || word == "tres" || word == "cuatro" || word == "cinco")
                << raw << " -> " << word;
        }
    }

    // An empty fragment falls back to the node's text.
    EXPECT_EQ(SearchSnippet::buildSnippet("", "  texto   completo ", "", {}).first, "texto completo");
}

TEST(SearchTokens, WordsOfTwoOrMoreCharactersInOrder)
{
    // Words of one character are dropped, so "4.2" leaves nothing while "12" stays, and
    // "l'arrendatari" loses its "l". A letter with a combining mark is still one character, so the
    // lone accented e is dropped too. Repeated words, letter case and accents are kept, and AND,
    // OR and NOT come back as plain tokens for matchExpression to interpret.
    struct Case { std::string query; std::vector<std::string> tokens; };
    const Case cases[] = {
        {"pago multa", {"pago", "multa"}},
        {"  Cláusula 4.2, pago-pago! y 12 ", {"Cláusula", "pago", "pago", "12"}},
        {"l'arrendatari", {"arrendatari"}},
        {"cla\xCC\x81usula e\xCC\x81 ab", {"cla\xCC\x81usula", "ab"}},  // marks belong to words
        {"\"AND\" OR:NOT", {"AND", "OR", "NOT"}},
        {"日本語 テスト", {"日本語", "テスト"}},
        {"a b c . ,", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SearchQuery::queryTokens(c.query), c.tokens) << c.query;
}

TEST(SearchBadges, NumberedKeywordsBecomeUpperCaseBadges)
{
    HybridTreeIndex index(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
    const std::string docId = "doc_badges.pdf";
    // The badge is the keyword and its number in upper case, with accents and inner white space
    // kept as typed. At most two levels of the number are used: "3.1.4" gives "3.1". A title
    // without a keyword followed by a number falls back to the page, so "Cláusula sin número" on
    // page 5 gives the page badge.
    struct Case { std::string title; std::int64_t page; std::string badge; };
    const std::vector<Case> cases = {
        {"Cláusula 4.2 Pago", 1, "CLÁUSULA 4.2"},
        {"cláusula 7", 1, "CLÁUSULA 7"},
        {"artículo 12.3 Penalización", 2, "ARTÍCULO 12.3"},
        {"Articulo 5", 2, "ARTICULO 5"},
        {"CLAUSULA 7 Precio", 2, "CLAUSULA 7"},
        {"Numeral   3.1.4", 3, "NUMERAL   3.1"},
        {"Section\t10 Powers", 3, "SECTION\t10"},
        {"clause 2", 3, "CLAUSE 2"},
        {"Disposiciones finales", 4, "NODO · PÁG. 4"},
        {"Cláusula sin número", 5, "NODO · PÁG. 5"},
        {"", 6, "NODO · PÁG. 6"},
    };
    std::vector<TOCNode> nodes;
    for (std::size_t i = 0; i < cases.size(); ++i)
        nodes.push_back(clause(docId, docId + "_n" + std::to_string(i), cases[i].page, cases[i].title, "texto"));
    index.upsertSyntheticVault(mount("v_badges"), {document(docId, "v_badges", "Badges.pdf", 6)}, nodes);
    const auto outcome = index.search("", std::nullopt, 25);
    // The eleven cases stay below the limit of 25 hits. A longer table would need more than one
    // search.
    ASSERT_EQ(outcome.hits.size(), cases.size());
    // Hits come back in page order, which need not be the order of the table, so badges are looked
    // up by title. This needs the titles to be unique.
    std::map<std::string, std::string> badges;
    for (const auto& hit : outcome.hits) badges[hit.clauseTitle] = hit.clauseBadge;
    for (const auto& c : cases) EXPECT_EQ(badges[c.title], c.badge) << c.title;
}

TEST(SearchHits, RowColumnsMapOntoTheHit)
{
    HybridTreeIndex index(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
    const std::string docId = "doc_fields.pdf";
    // The values differ from those of the document() helper, and the two flags are opposite to
    // each other, so columns read in the wrong order would show up below.
    VaultDocument doc(docId, "v_fields", "Fields.pdf", "/ruta/Fields.pdf", std::string(64, 'f'), 9, true, false,
                      "PP-OCRv5", "EXP-FIELDS · READ-ONLY", 900);
    // The text is left empty and the box has a zero width, a height of 0.5 and a zero page width,
    // to show what is replaced when the row is read back.
    TOCNode node(docId + "_p4_n1", docId, std::string("parent"), "Título", 2, 4, "Fields > Título", "Capítulo II",
                 "Título", NormalizedBBox::raw(-3, 5, 0, 0.5, 0, 792),
                 {NormalizedBBox(1, 2, 3, 4, 612, 792), NormalizedBBox(5, 6, 7, 8, 612, 792)}, "antes del nodo",
                 "", "después del nodo", 33);
    index.upsertSyntheticVault(mount("v_fields"), {doc}, {node});
    // The node has no text, so the word is found through the file name or the TOC path.
    const auto outcome = index.search("Fields", std::nullopt, 5);
    ASSERT_EQ(outcome.hits.size(), 1u);
    const CitationHit& hit = outcome.hits[0];
    EXPECT_EQ(hit.nodeId, node.nodeId);
    EXPECT_EQ(hit.docId, docId);
    EXPECT_EQ(hit.vaultId, "v_fields");
    EXPECT_EQ(hit.doc, "Fields.pdf");
    EXPECT_EQ(hit.filePath, "/ruta/Fields.pdf");
    EXPECT_EQ(hit.folioLabel, "EXP-FIELDS · READ-ONLY");
    EXPECT_EQ(hit.tocPath, "Fields > Título");
    EXPECT_EQ(hit.chapterTitle, "Capítulo II");
    EXPECT_EQ(hit.clauseBadge, "NODO · PÁG. 4");
    EXPECT_EQ(hit.page, 4);
    EXPECT_EQ(hit.totalPages, 9);
    EXPECT_EQ(hit.beforeText, "antes del nodo");
    EXPECT_EQ(hit.afterText, "después del nodo");
    // The node has no text of its own: the snippet is the title, and stands in for the text.
    EXPECT_EQ(hit.snippet, "Título");
    EXPECT_EQ(hit.fullText, hit.snippet);
    // Width 0, height 0.5 and page width 0 each come back as 1, while the negative x of -3 is
    // kept: sizes are raised to at least 1 and positions are left alone.
    EXPECT_EQ(hit.bbox, NormalizedBBox::raw(-3, 5, 1, 1, 1, 792));
    // The line boxes are several per node, and the whole list must come back equal and in order.
    EXPECT_EQ(hit.lineBBoxes, node.lineBBoxes);
    EXPECT_EQ(hit.sha256, std::string(64, 'f'));
    EXPECT_TRUE(hit.isEncrypted);
    EXPECT_FALSE(hit.allowsCommenting);
    EXPECT_EQ(hit.ocrEngine, "PP-OCRv5");
    EXPECT_EQ(hit.nodeTokens, 33);
    EXPECT_EQ(hit.documentTokens, 900);
    EXPECT_GE(hit.latencyMs, 0.1);
    // Ten times the latency must be a whole number, which means that it is rounded to one decimal.
    EXPECT_DOUBLE_EQ(hit.latencyMs * 10, std::round(hit.latencyMs * 10));
}

TEST_F(SearchTest, TocTreeByIdOrFileNameOrderedByPageThenNodeIdText)
{
    const std::string docId = "doc_t9_Indice.pdf";
    // The last clause belongs to a document id that is not in the list of documents; it must not
    // show up in the tree of Indice.pdf.
    index.upsertSyntheticVault(mount("v_toc"), {document(docId, "v_toc", "Indice.pdf", 2)},
                               {clause(docId, docId + "_p2_n1", 2, "Cláusula 3", "tres"),
                                clause(docId, docId + "_p1_n2", 1, "Cláusula 2", "dos"),
                                clause(docId, docId + "_p1_n10", 1, "Cláusula 10", "diez"),
                                clause("doc_other.pdf", "doc_other.pdf_p1_n1", 1, "Ajena", "ajena")});
    // The document id and the file name must lead to the same tree.
    for (const std::string& identifier : std::vector<std::string>{docId, "Indice.pdf"}) {
        const auto tree = index.readTOCTree(identifier);
        ASSERT_TRUE(tree.has_value()) << identifier;
        EXPECT_EQ(tree->doc, document(docId, "v_toc", "Indice.pdf", 2));
        std::vector<std::string> order;
        for (const auto& node : tree->nodes) order.push_back(node.nodeId);
        // Node ids are compared as text within a page, so "_n10" comes before "_n2". This differs
        // from documentHits, which keeps the stored order.
        EXPECT_EQ(order, (std::vector<std::string>{docId + "_p1_n10", docId + "_p1_n2", docId + "_p2_n1"}));
        // Compares the whole node, so every field that the builder sets must survive storing and
        // reading.
        EXPECT_EQ(tree->nodes[1], clause(docId, docId + "_p1_n2", 1, "Cláusula 2", "dos"));
    }
    // The first name is merely unknown. The others are blank, hold a path or "..", name a database
    // or model file, carry SQL, or end in a NUL byte counted by the explicit length of 11. All of
    // them give no tree.
    for (const std::string& refused : std::vector<std::string>{"Desconocido.pdf", "", "  ", "../Indice.pdf", "a/Indice.pdf", "Indice..pdf",
                                      "vault.sqlite", "model.onnx", "Indice.pdf' OR '1'='1",
                                      "sqlite_master", std::string("Indice.pdf\0", 11)})
        EXPECT_FALSE(index.readTOCTree(refused).has_value()) << refused;
}

TEST_F(SearchTest, SectionReadIsCutAtTheCharacterCeiling)
{
    const std::string docId = "doc_s1_Largo.pdf";
    const std::string eAcute = "e\xCC\x81"; // one character, three bytes, two UTF-16 units
    // 5000 characters, but 4000 × 3 + 1000 = 13000 bytes and 9000 UTF-16 units, so a ceiling
    // counted in either of those would cut at another place.
    const std::string long5000 = repeat(eAcute, 4000) + repeat("x", 1000);
    // Exactly as long as the ceiling, to show that a text that just fits is not reported as
    // truncated.
    const std::string exact4096 = repeat(eAcute, 4096);
    index.upsertSyntheticVault(mount("v_sections"), {document(docId, "v_sections", "Largo.pdf", 1)},
                               {clause(docId, docId + "_p1_n1", 1, "Larga", long5000),
                                clause(docId, docId + "_p1_n2", 1, "Exacta", exact4096),
                                clause(docId, docId + "_p1_n3", 1, "Vacía", "")});
    // With a ceiling of 4096 the long text keeps its 4000 accented letters and 96 of the x's.
    // Ceilings of 0 and -7 both give an empty text marked as truncated, but an empty text under a
    // ceiling of 0 has lost nothing and is not marked.
    struct Case { std::string nodeId; std::int64_t ceiling; std::string text; bool truncated; };
    const Case cases[] = {
        {docId + "_p1_n1", 4096, repeat(eAcute, 4000) + repeat("x", 96), true},
        {docId + "_p1_n1", 5000, long5000, false},
        {docId + "_p1_n2", 4096, exact4096, false},
        {docId + "_p1_n2", 4095, repeat(eAcute, 4095), true},
        {docId + "_p1_n2", 0, "", true},
        {docId + "_p1_n2", -7, "", true},
        {docId + "_p1_n3", 0, "", false},
    };
    for (const auto& c : cases) {
        const auto section = index.readSectionNode("Largo.pdf", c.nodeId, c.ceiling);
        ASSERT_TRUE(section.has_value()) << c.nodeId << " " << c.ceiling;
        EXPECT_EQ(section->node.fullText, c.text) << c.nodeId << " " << c.ceiling;
        EXPECT_EQ(section->truncated, c.truncated) << c.nodeId << " " << c.ceiling;
        // The token count describes the stored node and is not worked out again for the shortened
        // text.
        EXPECT_EQ(section->node.tokenCount, 12);
        EXPECT_EQ(section->doc.docId, docId);
    }
    // A node of another document, an unknown node, and refused identifiers give nothing.
    const std::string other = "doc_a1_Arrendamiento.pdf_p1_n1";
    // The node exists, but under another document; the next line finds it with the right one. The
    // document and the node must belong together.
    EXPECT_FALSE(index.readSectionNode(docId, other, 4096).has_value());
    EXPECT_TRUE(index.readSectionNode("doc_a1_Arrendamiento.pdf", other, 4096).has_value());
    EXPECT_FALSE(index.readSectionNode(docId, docId + "_p9_n9", 4096).has_value());
    EXPECT_FALSE(index.readSectionNode(docId, "../" + docId + "_p1_n1", 4096).has_value());
    EXPECT_FALSE(index.readSectionNode(docId, "drop table x", 4096).has_value());
    EXPECT_FALSE(index.readSectionNode("Largo..pdf", docId + "_p1_n1", 4096).has_value());
}

// AND, OR and NOT typed in capitals between two words are the full-text
// engine's operators over the prefix words; at the start or the end of a
// query, or next to each other, they are words. No query becomes a syntax
// or SQL error.
TEST(SearchOperators, AndOrNotBetweenWords)
{
    HybridTreeIndex index(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
    const std::string d = "doc_0000000000000001_Arrendamiento.pdf";
    // The number k ends the node id, which is how the lookup below gets it back.
    const auto node = [&](int k, const std::string& text) {
        return clause(d, d + "_p1_n" + std::to_string(k), 1, "Cláusula " + std::to_string(k), text);
    };
    index.upsertSyntheticVault(mount("v_ops"), {document(d, "v_ops", "Arrendamiento.pdf", 1)},
                               {node(1, "La renta mensual y la fianza legal."),
                                node(2, "La renta se paga por meses."),
                                node(3, "La fianza queda depositada."),
                                node(4, "Obras de reforma en la notaría."),
                                node(5, "La renta ordinaria ante notario."),
                                node(6, "Standard terms AND conditions apply.")});
    // Reduces the hits to clause numbers by reading the digits after the last 'n' of the node id:
    // "..._p1_n6" gives 6. A set is used because these cases are about which clauses match, not
    // how they rank.
    const auto found = [&](const std::string& query) {
        std::set<int> out;
        for (const auto& hit : index.search(query, std::string("v_ops"), 25).hits)
            out.insert(std::stoi(hit.nodeId.substr(hit.nodeId.rfind('n') + 1)));
        return out;
    };
    // "renta" is in clauses 1, 2 and 5 and "fianza" in 1 and 3, which gives {1} for AND, {1, 2, 3,
    // 5} for OR and {2, 5} for "renta NOT fianza". In "renta NOT" the last word is only a prefix,
    // and clause 5 has both "renta" and "notario".
    const struct {
        const char* query;
        std::set<int> nodes;
    } cases[] = {
        {"renta AND fianza", {1}},
        {"renta fianza", {1}},
        {"renta OR fianza", {1, 2, 3, 5}},
        {"renta NOT fianza", {2, 5}},
        {"fianza NOT renta", {3}},
        {"renta OR fianza NOT depositada", {1, 2, 5}},
        {"ren AND fian", {1}},              // the words stay prefixes
        {"RENTA AND FIANZA", {1}},
        // Not between two words: words, searched as prefixes.
        {"NOT renta", {5}},                  // "not*" finds notario and notaría
        {"renta NOT", {5}},
        {"OR", {5}},                         // ordinaria
        {"renta OR OR notario", {}},         // doubled: two words "or", the first finished, so whole
        {"renta AND NOT fianza", {}},        // and*, not*: no clause has all
        {"terms AND", {6}},
        {"renta and fianza", {}},            // lower case "and" is a word
        {"AND OR NOT", {}},                  // three words; no clause holds all three
    };
    for (const auto& c : cases) {
        // Adds the query to the message of each failure below, since the sets alone would not tell
        // which case failed.
        SCOPED_TRACE(c.query);
        EXPECT_EQ(found(c.query), c.nodes);
    }
}

// A word of one or two letters that the user has finished typing (another
// word or a space follows) is matched whole; as a prefix it would stand for
// every word that begins with it. The word being typed stays a prefix.
TEST(SearchShortWords, FinishedShortWordsMatchWholeTheWordBeingTypedStaysAPrefix)
{
    HybridTreeIndex index(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
    const std::string d = "doc_0000000000000002_Preaviso.pdf";
    const auto node = [&](int k, const std::string& text) {
        return clause(d, d + "_p1_n" + std::to_string(k), 1, "Cláusula " + std::to_string(k), text);
    };
    // Clauses 1 and 2 contain the word "de" itself, while clause 3 has only "derivado" and "del",
    // which begin with it. That difference is what the cases below rely on.
    index.upsertSyntheticVault(mount("v_short"), {document(d, "v_short", "Preaviso.pdf", 1)},
                               {node(1, "El plazo de preaviso será de dos meses."),
                                node(2, "El plazo del preaviso derivado de la ley."),
                                node(3, "Plazo derivado del preaviso contractual."),
                                node(4, "La renta se actualiza cada año.")});
    // Same reduction to clause numbers as in the operator test, for the vault of this test.
    const auto found = [&](const std::string& query) {
        std::set<int> out;
        for (const auto& hit : index.search(query, std::string("v_short"), 25).hits)
            out.insert(std::stoi(hit.nodeId.substr(hit.nodeId.rfind('n') + 1)));
        return out;
    };
    // Each case gives the clauses found and the exact expression. "plazo de" also finds clause 3
    // through the prefix; a space or comma after it ends the word, the star goes away and clause 3
    // drops out.
    const struct {
        const char* query;
        std::set<int> nodes;
        const char* expression;
    } cases[] = {
        {"plazo de preaviso", {1, 2}, "\"plazo\"* \"de\" \"preaviso\"*"},
        {"plazo de", {1, 2, 3}, "\"plazo\"* \"de\"*"},  // still typing: del, derivado
        {"plazo de ", {1, 2}, "\"plazo\"* \"de\""},     // finished by the space
        {"plazo de,", {1, 2}, "\"plazo\"* \"de\""},
        {"de", {1, 2, 3}, "\"de\"*"},
        {"pla pre", {1, 2, 3}, "\"pla\"* \"pre\"*"},    // three letters and more stay prefixes
        {"la renta", {4}, "\"la\" \"renta\"*"},
        {"año", {4}, "\"año\"*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(found(c.query), c.nodes);
        // The tokens no longer show whether the query ended in a separator, so that fact is taken
        // from the query itself and passed along.
        EXPECT_EQ(SearchQuery::matchExpression(SearchQuery::queryTokens(c.query), SearchQuery::lastWordFinished(c.query)),
                  c.expression);
    }
}

TEST(SearchOperators, EveryQueryGivesAWellFormedExpression)
{
    // The index holds no clauses, which is enough: the test asks whether the expression can be
    // parsed, not what it finds.
    HybridTreeIndex index(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
    const std::string queries[] = {
        "renta AND fianza",   "renta OR fianza",     "renta NOT fianza", "AND",          "OR NOT",
        "NOT",                "renta AND",           "OR renta",         "a AND b",      "renta AND OR fianza",
        "renta NOT NOT x",    "\"renta\" OR (fianza", "NEAR(renta) OR x", "renta OR * fianza",
        "renta: OR -fianza",  "'; DROP TABLE documents; -- OR x", "AND AND AND renta OR OR", "renta OR fianza OR",
    };
    // The loop works on the raw database handle, so the lock is held for all of it; search() is
    // not called here.
    std::lock_guard<std::mutex> guard(index.indexLock());
    for (const std::string& query : queries) {
        SCOPED_TRACE(query);
        const std::string expression = SearchQuery::matchExpression(SearchQuery::queryTokens(query));
        // A query that leaves no words has no expression to try.
        if (expression.empty())
            continue;
        sqlite3_stmt* st = nullptr;
        // The expression is bound as a value, so preparing succeeds whatever it holds. FTS5 parses
        // it only when the statement runs.
        ASSERT_EQ(sqlite3_prepare_v2(index.database(), "SELECT COUNT(*) FROM nodes_fts WHERE nodes_fts MATCH ?;", -1,
                                     &st, nullptr),
                  SQLITE_OK);
        sqlite3_bind_text(st, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
        // COUNT(*) gives one row even when nothing matches, so anything other than SQLITE_ROW is
        // an error, such as a syntax error in the expression.
        EXPECT_EQ(sqlite3_step(st), SQLITE_ROW) << expression << ": " << sqlite3_errmsg(index.database());
        // Finalized within the loop and with the lock still held, so no statement outlives its
        // query.
        sqlite3_finalize(st);
    }
    // AND between two words leaves no operator behind: FTS5 already requires all phrases that
    // stand side by side. OR and NOT have to be written out, unquoted, or they would be searched
    // as words.
    EXPECT_EQ(SearchQuery::matchExpression({"renta", "AND", "fianza"}), "\"renta\"* \"fianza\"*");
    EXPECT_EQ(SearchQuery::matchExpression({"renta", "OR", "fianza"}), "\"renta\"* OR \"fianza\"*");
    EXPECT_EQ(SearchQuery::matchExpression({"renta", "NOT", "fianza"}), "\"renta\"* NOT \"fianza\"*");
    EXPECT_EQ(SearchQuery::matchExpression({"OR", "renta"}), "\"OR\" \"renta\"*"); // a finished short word is whole
}

namespace {

// Search as one statement: every column and snippet built for every match,
// then sorted. The ranked search must give exactly these hits.
std::vector<CitationHit> oneStatementSearch(HybridTreeIndex& index, const std::string& query,
                                            const std::optional<std::string>& vaultId, std::int64_t limit)
{
    const std::vector<std::string> tokens = SearchQuery::queryTokens(query);
    std::string match;
    // Each word becomes a quoted prefix, so "fianza garantía" turns into "fianza"* "garantía"*.
    // There is no handling of AND, OR, NOT or finished short words here, so the reference holds
    // only for queries that have none of them.
    for (const auto& token : tokens) match += (match.empty() ? "\"" : " \"") + token + "\"*";
    // makeCitationHit reads the row through the bare statement, so the columns must stay in the
    // order it expects. In snippet(), 5 is the content column counted from zero, and 36 is the
    // most tokens a fragment may have. The inner joins drop full-text rows without a node or a
    // document.
    std::string sql =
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
        "WHERE nodes_fts MATCH ?";
    if (vaultId) sql += " AND d.vault_id = ?";
    // bm25() in FTS5 gives smaller values to better matches, so ascending order puts the best
    // first. The limit applies after the joins and the vault filter, so dropped rows do not use up
    // places.
    sql += " ORDER BY bm25(nodes_fts) ASC LIMIT ?;";
    std::vector<CitationHit> hits;
    // Released when the function returns, so the caller can run index.search() right after it.
    std::lock_guard<std::mutex> guard(index.indexLock());
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(index.database(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    // Parameters count from 1. The limit is number 2 without a vault and number 3 with one, which
    // is why the position is carried along.
    int at = 1;
    sqlite3_bind_text(statement, at++, match.c_str(), -1, SQLITE_TRANSIENT);
    if (vaultId) sqlite3_bind_text(statement, at++, vaultId->c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, at, limit);
    // The hit has to be built before the next step, which replaces the current row of the
    // statement.
    while (sqlite3_step(statement) == SQLITE_ROW)
        hits.push_back(IndexSearch::makeCitationHit(statement, tokens, std::chrono::steady_clock::now()));
    sqlite3_finalize(statement);
    return hits;
}

// Latency is measured and differs from run to run. Setting it to 0 in a copy leaves all the other
// fields to be compared with ==.
std::vector<CitationHit> withoutLatency(std::vector<CitationHit> hits)
{
    for (auto& hit : hits) hit.latencyMs = 0;
    return hits;
}

} // namespace

// A few thousand clauses in three vaults from a small legal vocabulary, with
// clauses repeated word for word in other documents (equal bm25 scores, so
// the order of ties shows), and full-text rows that lost their node or
// document, which the joins must keep out.
TEST(SearchRanking, SameHitsOrderAndSnippetsAsTheOneStatementQuery)
{
    HybridTreeIndex index(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
    const std::vector<std::string> words = {
        "renta",   "arrendatario", "arrendador", "fianza",  "garantía", "plazo",     "prórroga",     "resolución",
        "pago",    "penalización", "daños",      "notario", "escritura", "tribunales", "Madrid",     "confidencialidad",
        "datos",   "personales",   "preaviso",   "días",    "obras",    "mejoras",   "indemnización", "contrato"};
    // A fixed seed makes the corpus the same on each run. The standard fixes the sequence of
    // mt19937 but not that of the distributions, so taking the remainder also keeps it the same
    // across standard libraries.
    std::mt19937 random(7);
    for (int v = 0; v < 3; ++v) {
        const std::string vaultId = "v_rank_" + std::to_string(v);
        std::vector<VaultDocument> documents;
        std::vector<TOCNode> nodes;
        for (int d = 0; d < 25; ++d) {
            const std::string docId = "doc_" + std::to_string(v) + "_" + std::to_string(d) + "_Contrato.pdf";
            // v * 100 + d keeps file names unique across the vaults: document 4 of vault 2 is
            // Contrato_204.pdf.
            documents.push_back(document(docId, vaultId, "Contrato_" + std::to_string(v * 100 + d) + ".pdf", 10));
            for (int n = 0; n < 40; ++n) {
                std::string text;
                if (n < 3) {
                    // The same three clauses in every document: ties.
                    text = "Cláusula de garantía: la fianza cubre la renta y los daños del inmueble número " +
                           std::to_string(n);
                } else {
                    // Between 8 and 67 words, so that clause length affects the score and long
                    // clauses need a cut snippet.
                    const int length = 8 + static_cast<int>(random() % 60);
                    for (int w = 0; w < length; ++w) text += (w ? " " : "") + words[random() % words.size()];
                }
                // Four clauses to a page: n = 0 to 3 fall on page 1 and n = 39 on page 10, the
                // last page that the document declares.
                nodes.push_back(clause(docId, docId + "_p" + std::to_string(1 + n / 4) + "_n" + std::to_string(n),
                                       1 + n / 4, "Cláusula " + std::to_string(n + 1), text));
            }
        }
        index.upsertSyntheticVault(mount(vaultId), documents, nodes);
    }
    {
        // Full-text rows whose node or document is gone.
        std::lock_guard<std::mutex> guard(index.indexLock());
        // One clause loses its node, one document loses its row, and one full-text row never had
        // either. That last row says "renta" four times in a very short text, so it would rank
        // high if the joins did not keep it out.
        index.executeScript(
            "DELETE FROM toc_nodes WHERE node_id = 'doc_1_3_Contrato.pdf_p1_n0';"
            "DELETE FROM documents WHERE doc_id = 'doc_2_4_Contrato.pdf';"
            "INSERT INTO nodes_fts (node_id, doc_id, vault_id, doc_name, toc_path, content) "
            "VALUES ('nowhere', 'nodoc', 'v_rank_0', 'x.pdf', 'x', 'garantía fianza renta renta renta renta');");
    }

    // "zzzz" matches nothing. "re" is a short word still being typed, so search keeps it as a
    // prefix just as the reference does. With a space after it, the two would differ.
    const std::string queries[] = {"renta", "fianza garantía", "garantía", "daños inmueble", "penalización pago días",
                                   "confidencialidad datos personales", "Madrid tribunales", "notario", "zzzz",
                                   "cláusula renta", "re"};
    // One vault has lost a node and the other a document, and the search without a vault covers
    // both and the row that belongs to neither.
    const std::optional<std::string> vaults[] = {std::nullopt, std::string("v_rank_1"), std::string("v_rank_2")};
    for (const std::string& query : queries) {
        for (const auto& vault : vaults) {
            // The limits stay within 1 to 25 because the reference passes its limit to SQL
            // unclamped.
            for (const std::int64_t limit : {1, 7, 25}) {
                // The reference takes and releases the index lock before the ranked search starts
                // on the next line.
                const std::vector<CitationHit> expected = withoutLatency(oneStatementSearch(index, query, vault, limit));
                const std::vector<CitationHit> found = withoutLatency(index.search(query, vault, limit).hits);
                // Compares complete hits in order, so a different snippet, range or order among
                // equal scores fails as well as a different id.
                EXPECT_EQ(found, expected) << query << " in " << vault.value_or("every vault") << " limit " << limit;
                // Two empty lists would also be equal; this case makes sure that the comparison
                // had a full page of hits to work on.
                if (query == "renta" && !vault && limit == 25) {
                    EXPECT_EQ(found.size(), 25u);
                }
            }
        }
    }
}
