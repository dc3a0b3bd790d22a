/*
 * Feeds JSON-RPC lines to QuillstoneMCPService::handleJSONLine and checks the answers, the
 * citation events it dispatches and its limit of 30 tool calls a minute. One Fixture, an index
 * with two documents, is built once and shared by the ServiceTest cases, which only read it. Each
 * case gets its own service, dispatch list and hand-set clock, so its rate window starts empty.
 * Time stands still until a case assigns now, so a case that needs more than 30 accepted tool
 * calls has to move it. Most checks go through call or expectRefusal, which unpack the JSON text
 * nested inside the JSON answer.
 */
#include "sharing/QuillstoneMCPService.h"

#include "index/HybridTreeIndex.h"
#include "index/ZeroKnowledgeGuard.h"
#include "platform/UnicodeText.h"
#include "platform/Utf8.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <atomic>
#include <thread>

using namespace quillstone;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

const std::string vaultId = "vault_fixture_contracts";
const std::string contractFile = "Contrato_Obra_Tramo4_2026.pdf";
// The document id is "doc_", 16 hex digits, "_" and the file name. Several tests pass both forms,
// because the tools accept either.
const std::string contractId = "doc_0123456789abcdef_Contrato_Obra_Tramo4_2026.pdf";
const std::string ndaFile = "Escritura_8412_Convenio_NDA_Socios.pdf";
const std::string ndaId = "doc_fedcba9876543210_Escritura_8412_Convenio_NDA_Socios.pdf";

// A temporary directory that lives as long as the object and is removed with its contents.
struct Scratch {
    std::filesystem::path root;
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qs-mcp-service-XXXXXX").string();
        // mkdtemp writes the final name over the six X's in place, which is why pattern is a
        // modifiable string.
        root = ::mkdtemp(pattern.data());
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~Scratch() { std::error_code e; std::filesystem::remove_all(root, e); }
    const std::filesystem::path& path() const { return root; }
};

TOCNode clause(const std::string& docId, int n, std::optional<std::string> parent, std::string text,
               NormalizedBBox box = NormalizedBBox(72.25, 140.04, 300, 28.06, 612, 792))
{
    const std::string title = n == 0 ? "CAPÍTULO I" : "Cláusula " + std::to_string(n);
    // Ten nodes go on a page: n = 9 gives "_p1_n10", n = 10 gives "_p2_n1" and n = 33 gives
    // "_p4_n4". Page and position together determine n, so ids stay unique within a document, and
    // the docId prefix keeps documents apart.
    return TOCNode(docId + "_p" + std::to_string(1 + n / 10) + "_n" + std::to_string(n % 10 + 1), docId,
                   std::move(parent), title, n == 0 ? 1 : 2, 1 + n / 10, "Contrato > " + title, "CAPÍTULO I", title, box,
                   {box}, "", std::move(text), "", 40);
}

// One vault with two documents: the contract has a chapter, 30 clauses on
// penalties, a clause of 5000 characters, one of exactly 4096 and one whose
// stored box JSON cannot carry.
struct Fixture {
    // Declared before index, so the directory is removed after this reference to the index has
    // been dropped.
    Scratch root;
    std::shared_ptr<HybridTreeIndex> index;
    // Node ids the tests ask for, noted while the nodes are built so that no test spells out the
    // id format.
    std::string chapterId, longId, exactId, brokenId;

    Fixture()
    {
        index = std::make_shared<HybridTreeIndex>(std::nullopt,
                                                  test::memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
        VaultMount mount {vaultId, "Contratos", root.path().string(), std::nullopt, 2, 6, "FTS5 TOC", true,
                          std::chrono::system_clock::now()};
        // The paths point into the scratch directory but no files are written there; these tests
        // work from the index alone. The 64-letter strings are what the answers must return as
        // sha256.
        std::vector<VaultDocument> docs {
            VaultDocument(contractId, vaultId, contractFile, (root.path() / contractFile).string(), std::string(64, 'a'),
                          5, false, true, "FTS5 TOC", "EXP-1", 5000),
            VaultDocument(ndaId, vaultId, ndaFile, (root.path() / ndaFile).string(), std::string(64, 'b'), 2, false,
                          true, "FTS5 TOC", "EXP-2", 500),
        };
        std::vector<TOCNode> nodes;
        nodes.push_back(clause(contractId, 0, std::nullopt, "CAPÍTULO I. Obligaciones del contratista."));
        chapterId = nodes.back().nodeId;
        // Thirty clauses share the word "penalización", more than the largest search limit of 25,
        // so both the default and the clamped limit can be told apart from running out of hits.
        for (int n = 1; n <= 30; ++n) {
            nodes.push_back(clause(contractId, n, chapterId,
                                   "La penalización por retraso en la entrega del tramo " + std::to_string(n)
                                       + " será del uno por ciento por semana."));
        }
        // 5000 characters, many of them two bytes long: the ceiling counts characters.
        std::string longText;
        // Each round adds 10 characters in 12 bytes. With the last piece that makes 5010
        // characters in 6012 bytes, so cutting at 4096 bytes and at 4096 characters give different
        // texts.
        for (int i = 0; i < 500; ++i) longText += "Fianza ñú ";
        longText += "Dosmiláñs.";
        nodes.push_back(clause(contractId, 31, chapterId, longText));
        longId = nodes.back().nodeId;
        // Sits exactly on the ceiling, where the text must come back whole.
        nodes.push_back(clause(contractId, 32, chapterId, std::string(4096, 'g')));
        exactId = nodes.back().nodeId;
        // Infinity has no JSON form. Tools that return the box fail on this node, while the table
        // of contents, which carries no box, can still list it.
        nodes.push_back(clause(contractId, 33, chapterId, "Anomalía registrada en el índice.",
                               NormalizedBBox::raw(std::numeric_limits<double>::infinity(), 10, 20, 30, 612, 792)));
        brokenId = nodes.back().nodeId;
        // Clause 1 exists in both documents; the ids differ through the document id. This is the
        // one node in the second document.
        nodes.push_back(clause(ndaId, 1, std::nullopt, "La confidencialidad de los socios se mantendrá cinco años."));
        index->upsertSyntheticVault(mount, docs, nodes);
    }
};

struct ServiceTest : ::testing::Test {
    // Built before the first case and deleted after the last. A case that changed the index would
    // affect those after it.
    static inline Fixture* fixture = nullptr;
    static void SetUpTestSuite() { fixture = new Fixture(); }
    static void TearDownTestSuite() { delete fixture; }

    // The service reads this through its clock callback, so assigning it takes effect with the
    // next line handled.
    Clock::time_point now = Clock::time_point(std::chrono::hours(1000));
    std::vector<MCPOpenCitationEvent> dispatched;
    // Declared last because both callbacks use now and dispatched: those members are built before
    // the service and destroyed after it.
    QuillstoneMCPService service {fixture->index, [this] { return now; },
                                  [this](const MCPOpenCitationEvent& e) { dispatched.push_back(e); }};

    // Returns the raw answer for tests that compare exact text. The optional is dereferenced
    // unchecked, which works because the request carries an id and so gets an answer.
    std::string line(const json& id, const std::string& name, const json& arguments)
    {
        return *service.handleJSONLine(
            json({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                  {"params", {{"name", name}, {"arguments", arguments}}}}).dump());
    }
    // The tool result: isError and the parsed inner text.
    std::pair<bool, json> call(const std::string& name, const json& arguments)
    {
        // The answer is parsed twice: first the JSON-RPC line, then the string in content[0].text,
        // which holds JSON of its own. A missing field makes at() throw, which fails the test.
        const json answer = json::parse(line(1, name, arguments));
        const auto& result = answer.at("result");
        EXPECT_EQ(result.at("content").size(), 1u);
        EXPECT_EQ(result.at("content")[0].at("type"), "text");
        return {result.at("isError").get<bool>(), json::parse(result.at("content")[0].at("text").get<std::string>())};
    }
    void expectRefusal(const std::string& name, const json& arguments, const std::string& message,
                       const std::string& code = "403_FAIL_CLOSED")
    {
        const auto [isError, value] = call(name, arguments);
        EXPECT_TRUE(isError) << arguments;
        // The whole object is compared, so an additional field in a refusal fails as well as a
        // wrong message.
        EXPECT_EQ(value, json({{"code", code}, {"error", message}})) << arguments;
    }
};

} // namespace

TEST_F(ServiceTest, ProtocolLinesGetTheirExactAnswers)
{
    // The id is null even when the bad line had a readable one, as with a numeric method. Keys
    // come in alphabetical order.
    const std::string parseError = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";
    // An empty out means that no line at all may be written back, which differs from an empty
    // line.
    struct Case { std::string in; std::optional<std::string> out; };
    // Whether an answer is due depends on the id key being present, not on its value: {"id":null}
    // is answered, a missing id is not. Batches are refused as parse errors. The protocol version
    // in the reply is the server's own, whatever the client asks for, and slashes are written as
    // "\/".
    const Case cases[] = {
        {"{}", parseError},
        {"[]", parseError},
        {"hello", parseError},
        {"", parseError},
        {"42", parseError},
        {R"([{"id":1,"method":"ping"}])", parseError},
        {R"({"id":1,"method":5})", parseError},
        {R"({"id":1,"params":{}})", parseError},
        {R"({"id":1,"method":"ping")", parseError},
        // Without an id: a notification, whatever the method.
        {R"({"method":"ping"})", std::nullopt},
        {R"({"jsonrpc":"2.0","method":"tools/list"})", std::nullopt},
        {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"search_vault","arguments":{"query":"tramo"}}})",
         std::nullopt},
        {R"({"jsonrpc":"2.0","id":"a/b","method":"ping","params":7})", R"({"id":"a\/b","jsonrpc":"2.0","result":{}})"},
        {R"({"id":2.5,"method":"ping"})", R"({"id":2.5,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":{"k":[1,true]},"method":"ping"})", R"({"id":{"k":[1,true]},"jsonrpc":"2.0","result":{}})"},
        {R"({"method":"notifications/initialized"})", std::nullopt},
        {R"({"method":"notifications/cancelled","params":{"requestId":1}})", std::nullopt},
        {R"({"id":3,"method":"notifications/initialized"})",
         R"({"error":{"code":-32601,"message":"Method not found: notifications\/initialized"},"id":3,"jsonrpc":"2.0"})"},
        {R"({"id":null,"method":"notifications/x"})",
         R"({"error":{"code":-32601,"message":"Method not found: notifications\/x"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"id":4,"method":"Ping"})", R"({"error":{"code":-32601,"message":"Method not found: Ping"},"id":4,"jsonrpc":"2.0"})"},
        {R"({"id":5,"method":"resources/list"})",
         R"({"error":{"code":-32601,"message":"Method not found: resources\/list"},"id":5,"jsonrpc":"2.0"})"},
        {R"({"id":6,"method":"initialize","params":{"protocolVersion":"2099-01-01","capabilities":{"x":1}}})",
         R"({"id":6,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},"protocolVersion":"2024-11-05","serverInfo":{"name":"quillstone-mcp","version":"1.0.0"}}})"},
        // Ill-formed UTF-8 is repaired, never fatal.
        {"{\"id\":\"\xff\",\"method\":\"ping\"}", "{\"id\":\"\xEF\xBF\xBD\",\"jsonrpc\":\"2.0\",\"result\":{}}"},
        {"{\"id\":7,\"method\":\"m\xC3\"}",
         "{\"error\":{\"code\":-32601,\"message\":\"Method not found: m\xEF\xBF\xBD\"},\"id\":7,\"jsonrpc\":\"2.0\"}"},
        // An id nested beyond any use is not echoed.
        {R"({"id":)" + std::string(100, '[') + std::string(100, ']') + R"(,"method":"ping"})", parseError},
    };
    for (const auto& c : cases) EXPECT_EQ(service.handleJSONLine(c.in), c.out) << c.in;
}

TEST_F(ServiceTest, ToolListHasTheFourToolsWithClosedSchemas)
{
    const json answer = json::parse(*service.handleJSONLine(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
    const json& tools = answer["result"]["tools"];
    // The wire answer must equal the static definitions; the checks below then pin the parts of
    // those definitions that clients rely on.
    ASSERT_EQ(tools, QuillstoneMCPService::toolDefinitions());
    const std::pair<const char*, const char*> expected[] = {
        {"search_vault", "Search mounted Read-Only Quillstone legal documents via FTS5 + TOC without vector leaks."},
        {"read_toc_tree", "Return clean hierarchical chapter/clause TOC nodes for one authorized document."},
        {"read_section_node", "Read strictly bounded text for one cited TOC node (safe character ceiling)."},
        {"open_verified_citation", "Focus Quillstone desktop Forensic Viewer on an exact verified page and bbox in <15ms."},
    };
    // Stops the test here on another count, since the loop indexes four entries on both sides.
    ASSERT_EQ(tools.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(tools[i]["name"], expected[i].first);
        EXPECT_EQ(tools[i]["description"], expected[i].second);
        EXPECT_EQ(tools[i]["inputSchema"]["type"], "object");
        // This tells clients not to send other properties. The service itself tolerates them: the
        // citation test passes "extra" and succeeds.
        EXPECT_EQ(tools[i]["inputSchema"]["additionalProperties"], false);
    }
    // These bounds match what the search test sees: a limit of 100 yields 25 hits and a query of
    // 513 characters is refused.
    EXPECT_EQ(tools[0]["inputSchema"]["properties"],
              json::parse(R"({"limit":{"maximum":25,"minimum":1,"type":"integer"},"query":{"maxLength":512,"minLength":1,"type":"string"},"vault_id":{"type":"string"}})"));
    EXPECT_EQ(tools[2]["inputSchema"]["required"], json::parse(R"(["doc","node_id"])"));
    // The service treats a node_id of 129 characters as not found, not as malformed; the section
    // test covers that.
    EXPECT_EQ(tools[2]["inputSchema"]["properties"]["node_id"]["maxLength"], 128);
    EXPECT_EQ(tools[3]["inputSchema"]["properties"]["bbox"],
              json::parse(R"({"items":{"type":"number"},"maxItems":4,"minItems":4,"type":"array"})"));
    EXPECT_EQ(tools[3]["inputSchema"]["required"], json::parse(R"(["doc","page"])"));
}

TEST_F(ServiceTest, RateLimitCountsToolCallsInARollingMinute)
{
    const auto start = now;
    // Unknown tools and refusals use up calls as well.
    for (int i = 0; i < 30; ++i) {
        // One call a second, at 0 to 29 s, fills the window exactly.
        now = start + std::chrono::seconds(i);
        const auto [isError, value] = call(i % 2 ? "no_such_tool" : "search_vault", {{"query", "penalización"}});
        // A successful search gives an array, which has no code to look up, so a missing code is
        // treated as an empty one.
        EXPECT_NE(value.is_object() ? value.value("code", "") : "", "429_RATE_LIMIT") << i;
    }
    // The calls at 0 to 29 s are still inside the minute, so this one would be the thirty-first.
    now = start + std::chrono::seconds(30);
    expectRefusal("search_vault", {{"query", "penalización"}},
                  "Rate limit exceeded (max 30 calls per minute). Anti-dump protection active.", "429_RATE_LIMIT");
    // Listing, ping and unknown methods are never limited or counted.
    EXPECT_TRUE(json::parse(*service.handleJSONLine(R"({"id":1,"method":"tools/list"})")).contains("result"));
    EXPECT_EQ(*service.handleJSONLine(R"({"id":1,"method":"ping"})"), R"({"id":1,"jsonrpc":"2.0","result":{}})");
    // Refused calls do not prolong the refusal: exactly 60 s after the oldest
    // accepted call, one place is free again.
    now = start + std::chrono::seconds(59) + std::chrono::milliseconds(999);
    EXPECT_TRUE(call("search_vault", {{"query", "x"}}).first);
    // The call made at 0 s has now left the window and one search fits. That search takes the free
    // place: 29 calls from 1 to 29 s plus this one make 30, so the next is refused.
    now = start + std::chrono::seconds(60);
    EXPECT_FALSE(call("search_vault", {{"query", "penalización"}}).first);
    expectRefusal("search_vault", {{"query", "penalización"}},
                  "Rate limit exceeded (max 30 calls per minute). Anti-dump protection active.", "429_RATE_LIMIT");
    // The last accepted call was at 60 s, so the window is empty again.
    now = start + std::chrono::seconds(200);
    EXPECT_FALSE(call("search_vault", {{"query", "penalización"}}).first);
}

TEST_F(ServiceTest, SearchReturnsCitationObjectsAndRefusesBadArguments)
{
    const auto [isError, hits] = call("search_vault", {{"query", "penalización retraso"}});
    ASSERT_FALSE(isError);
    ASSERT_EQ(hits.size(), 10u); // default limit
    for (const auto& hit : hits) {
        // Seven fields per hit, so a newly exposed field fails here. doc is the file name, not the
        // internal id, and the box is rounded to one decimal.
        EXPECT_EQ(hit.size(), 7u);
        EXPECT_EQ(hit["doc"], contractFile);
        EXPECT_EQ(hit["sha256"], std::string(64, 'a'));
        EXPECT_EQ(hit["bbox"], json::parse("[72.3,140.0,300.0,28.1]"));
        EXPECT_TRUE(hit["page"].is_number_integer());
    }

    struct Limit { json value; std::size_t count; };
    // A limit that is not a whole number falls back to the default of 10, whether it is text, a
    // boolean, null or 5.5. 5.0 counts as 5, and 100 is an integer that is merely too large, so it
    // is cut to 25.
    const Limit limits[] = {{"5", 10}, {5, 5}, {5.0, 5}, {5.5, 10}, {100, 25}, {true, 10}, {nullptr, 10},
                           {18446744073709551615ull, 10}}; // past 64 bits is no integer
    for (const auto& l : limits) {
        const auto [err, found] = call("search_vault", {{"query", "penalización"}, {"limit", l.value}});
        EXPECT_FALSE(err);
        EXPECT_EQ(found.size(), l.count) << l.value;
    }
    EXPECT_EQ(call("search_vault", {{"query", "penalización"}, {"vault_id", vaultId}, {"limit", 3}}).second.size(), 3u);
    // Finding nothing is a success with an empty array, so a client can tell it from a refusal.
    EXPECT_EQ(call("search_vault", {{"query", "zzyzxqv"}}), std::make_pair(false, json::array()));
    // A vault_id that is not a string is ignored and the search runs without it. A string is taken
    // seriously, so the unknown names below, the empty one included, are refused.
    EXPECT_EQ(call("search_vault", {{"query", "confidencialidad"}, {"vault_id", 7}}).second.size(), 1u);

    // Blank text and values of the wrong type count as a missing query.
    const json missing[] = {json::object(), {{"query", "   \n\t"}}, {{"query", 42}}, {{"query", nullptr}}};
    for (const auto& args : missing) expectRefusal("search_vault", args, "Missing required string parameter: query");
    // Matching is exact: upper case does not match, and "all" is no wildcard.
    for (const char* vault : {"all", "v_unknown", "", "../vault_fixture_contracts", "VAULT_FIXTURE_CONTRACTS"}) {
        expectRefusal("search_vault", {{"query", "penalización"}, {"vault_id", vault}}, "vault_id not in active allowlist");
    }
    // Pins the refusal and that it gives a reason, but not the wording.
    const auto [blocked, reason] = call("search_vault", {{"query", "SELECT * FROM sqlite_master"}});
    EXPECT_TRUE(blocked);
    EXPECT_EQ(reason["code"], "403_FAIL_CLOSED");
    EXPECT_FALSE(reason["error"].get<std::string>().empty());
    EXPECT_TRUE(call("search_vault", {{"query", std::string(513, 'a')}}).first);
}

TEST_F(ServiceTest, RefusalLineIsWrittenExactly)
{
    // A refused tool call is an ordinary result with isError set, not a JSON-RPC error. The inner
    // JSON is a string, hence its escaped quotes.
    EXPECT_EQ(line(7, "search_vault", {{"query", "   "}}),
              R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"{\"code\":\"403_FAIL_CLOSED\",\"error\":\"Missing required string parameter: query\"}","type":"text"}],"isError":true}})");
    // Without params the tool name is empty, and the message ends after the colon and space.
    EXPECT_EQ(*service.handleJSONLine(R"({"id":8,"method":"tools/call"})"),
              R"({"id":8,"jsonrpc":"2.0","result":{"content":[{"text":"{\"code\":\"403_FAIL_CLOSED\",\"error\":\"Unknown or disallowed MCP tool: \"}","type":"text"}],"isError":true}})");
    expectRefusal("Search_Vault", {{"query", "x"}}, "Unknown or disallowed MCP tool: Search_Vault");
}

TEST_F(ServiceTest, TableOfContentsListsEveryNodeOfOneDocument)
{
    // Asked by name or by id, the answer names the document by its file name.
    for (const std::string& doc : {contractFile, contractId}) {
        const auto [isError, toc] = call("read_toc_tree", {{"doc", doc}});
        ASSERT_FALSE(isError) << doc;
        EXPECT_EQ(toc["doc"], contractFile);
        EXPECT_EQ(toc["sha256"], std::string(64, 'a'));
        // One chapter, 30 clauses and the three special nodes.
        ASSERT_EQ(toc["nodes"].size(), 34u);
        // A node without a parent carries parent_id as an explicit null instead of leaving it out.
        EXPECT_EQ(toc["nodes"][0], json({{"node_id", fixture->chapterId}, {"parent_id", nullptr}, {"title", "CAPÍTULO I"},
                                         {"level", 1}, {"page", 1}, {"toc_path", "Contrato > CAPÍTULO I"}}));
        EXPECT_EQ(toc["nodes"][1]["parent_id"], fixture->chapterId);
    }
    // These are rejected for their form or type. A well-formed name that no document has, such as
    // "Otro.pdf" below, gets the other message.
    for (const json& bad : {json("a/b.pdf"), json("..x.pdf"), json("index.sqlite"), json(" "), json(5), json("pragma table")}) {
        expectRefusal("read_toc_tree", {{"doc", bad}}, "Invalid or unsafe doc identifier");
    }
    expectRefusal("read_toc_tree", json::object(), "Invalid or unsafe doc identifier");
    expectRefusal("read_toc_tree", {{"doc", "Otro.pdf"}}, "Document not found in mounted allowlist");
}

TEST_F(ServiceTest, SectionTextStopsAtTheCeiling)
{
    const auto [e1, longRead] = call("read_section_node", {{"doc", contractFile}, {"node_id", fixture->longId}});
    ASSERT_FALSE(e1);
    const std::string cut = longRead["text"].get<std::string>();
    EXPECT_TRUE(Utf8::isValid(cut));
    // 4096 characters are 409 rounds of 10 plus "Fianza", 4914 bytes in all. A cut by bytes would
    // leave fewer characters here.
    EXPECT_EQ(UnicodeText::graphemeCount(cut), 4096);
    // substr counts bytes: "Fianza " takes 7 and "ñ" two, so the tenth is the first half of "ú".
    EXPECT_EQ(cut.substr(0, 10), "Fianza \xC3\xB1\xC3");
    EXPECT_EQ(longRead["truncated"], true);
    EXPECT_EQ(longRead["doc"], contractFile);
    EXPECT_EQ(longRead["node_id"], fixture->longId);
    EXPECT_EQ(longRead["bbox"], json::parse("[72.3,140.0,300.0,28.1]"));

    const auto [e2, exact] = call("read_section_node", {{"doc", contractId}, {"node_id", fixture->exactId}});
    ASSERT_FALSE(e2);
    EXPECT_EQ(exact["text"], std::string(4096, 'g'));
    // The flag means that text was left out, so a section exactly as long as the ceiling does not
    // set it.
    EXPECT_EQ(exact["truncated"], false);

    // Both parameters share one message, so a caller is not told which of the two was wrong.
    const json bad[] = {
        {{"doc", "a..b"}, {"node_id", fixture->longId}},
        {{"doc", "a/b"}, {"node_id", fixture->longId}},
        {{"doc", contractFile}, {"node_id", "x/y"}},
        {{"doc", contractFile}, {"node_id", 3}},
        {{"doc", contractFile}},
        {{"doc", contractFile}, {"node_id", "union select 1"}},
    };
    for (const auto& args : bad) expectRefusal("read_section_node", args, "Invalid doc or node_id parameter");
    expectRefusal("read_section_node", {{"doc", contractFile}, {"node_id", "nope"}},
                  "Section node not found in mounted allowlist");
    // One character past the schema's 128, yet answered like an unknown node.
    expectRefusal("read_section_node", {{"doc", contractFile}, {"node_id", std::string(129, 'n')}},
                  "Section node not found in mounted allowlist");
}

TEST_F(ServiceTest, OpenCitationDispatchesOnlyForMountedDocuments)
{
    // The unknown "extra" argument does no harm, and the box mixes integers with a fraction.
    const auto [isError, ack] = call("open_verified_citation",
                                     {{"doc", contractFile}, {"page", 3}, {"bbox", {72, 140.5, 300, 28}}, {"extra", 1}});
    EXPECT_FALSE(isError);
    EXPECT_EQ(ack, json({{"ok", true}, {"doc", contractFile}, {"page", 3}, {"dispatched", true}}));
    ASSERT_EQ(dispatched.size(), 1u);
    // The coordinates reach the dispatcher as doubles and unrounded, unlike the boxes that the
    // reading tools return.
    EXPECT_EQ(dispatched[0], (MCPOpenCitationEvent {contractFile, 3, std::vector<double> {72, 140.5, 300, 28}}));

    // A box that is not a list of numbers is ignored.
    for (const json& box : {json({"1", "2", "3", "4"}), json(5), json({{"x", 1}}), json({1, "2", 3, 4})}) {
        EXPECT_FALSE(call("open_verified_citation", {{"doc", contractId}, {"page", 1}, {"bbox", box}}).first) << box;
        // The citation still opens, without a box. The event keeps the document as the caller
        // wrote it, here the id.
        EXPECT_EQ(dispatched.back(), (MCPOpenCitationEvent {contractId, 1, std::nullopt})) << box;
    }
    // Five events so far. The comparison at the end shows that none of the refusals below
    // dispatched one.
    const std::size_t before = dispatched.size();
    // A page must be a whole number from 1 up. Unlike the search limit it has no default to fall
    // back on, so "2", 1.5 and a number past the signed 64-bit range are refused.
    const json badPage[] = {
        {{"doc", contractFile}, {"page", 0}},
        {{"doc", contractFile}, {"page", -2}},
        {{"doc", contractFile}, {"page", "2"}},
        {{"doc", contractFile}, {"page", 1.5}},
        {{"doc", contractFile}, {"page", 18446744073709551615ull}},
        {{"doc", contractFile}},
        {{"doc", "a/b.pdf"}, {"page", 1}},
        {{"page", 1}},
    };
    for (const auto& args : badPage) expectRefusal("open_verified_citation", args, "Invalid doc or page parameter");
    // A list of numbers with the wrong length is refused, whereas a box of the wrong type was
    // ignored above. The empty array counts as a list of numbers with length 0.
    for (const json& box : {json::array(), json({1, 2, 3}), json({1, 2, 3, 4, 5})}) {
        expectRefusal("open_verified_citation", {{"doc", contractFile}, {"page", 1}, {"bbox", box}},
                      "bbox must contain exactly 4 numeric coordinates");
    }
    expectRefusal("open_verified_citation", {{"doc", "Desconocido.pdf"}, {"page", 1}},
                  "Document outside active vault allowlist");
    expectRefusal("open_verified_citation", {{"doc", "system prompt.pdf"}, {"page", 1}},
                  "Document outside active vault allowlist");
    EXPECT_EQ(dispatched.size(), before);
}

TEST_F(ServiceTest, ResultJsonCannotCarryIsAnErrorNotAnEmptySuccess)
{
    // The word occurs in the clause with the infinite box, and that one hit makes the whole search
    // fail instead of being dropped or sent with a null coordinate.
    const auto [isError, value] = call("search_vault", {{"query", "anomalía"}});
    EXPECT_TRUE(isError);
    EXPECT_EQ(value["code"], "500_ENCODING_FAILURE");
    // Reading the section returns the box too, so it fails the same way although its text is fine.
    const auto [sectionError, section] = call("read_section_node", {{"doc", contractFile}, {"node_id", fixture->brokenId}});
    EXPECT_TRUE(sectionError);
    EXPECT_EQ(section["code"], "500_ENCODING_FAILURE");
}

TEST_F(ServiceTest, InvalidUtf8ArgumentsAreRepairedAndAnswersStayValid)
{
    // The stray byte becomes a replacement character, so the line parses and the call fails as a
    // tool refusal, not as a parse error.
    const std::string request = "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"read_toc_tree\","
                                "\"arguments\":{\"doc\":\"Contrato\xff.pdf\"}}}";
    const auto answer = service.handleJSONLine(request);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(Utf8::isValid(*answer));
    const json parsed = json::parse(*answer);
    EXPECT_TRUE(parsed["result"]["isError"].get<bool>());

    const auto tool = service.handleJSONLine("{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"x\xc3\"}}");
    // The refusal echoes the tool name in its repaired form, so the answer remains valid UTF-8.
    EXPECT_NE(tool->find("Unknown or disallowed MCP tool: x\xEF\xBF\xBD"), std::string::npos) << *tool;
}

TEST(QuillstoneMCPServiceFailure, DispatcherFailureGivesTheFixedEncodingFailureText)
{
    // A fixture of its own, because this plain TEST does not run the suite setup that builds the
    // shared one.
    Fixture fixture;
    QuillstoneMCPService service(
        fixture.index, [] { return Clock::now(); },
        [](const MCPOpenCitationEvent&) { throw std::runtime_error("bus gone"); });
    // Unlike the other answers, this text puts jsonrpc first and has no id, although the request
    // below carries id 1.
    const std::string expected = R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"Encoding failure"}})";
    ASSERT_EQ(expected.size(), 70u);
    // The dispatcher's exception must end inside handleJSONLine; one that escaped would fail the
    // test.
    EXPECT_EQ(service.handleJSONLine(
                  R"({"id":1,"method":"tools/call","params":{"name":"open_verified_citation","arguments":{"doc":")"
                  + contractFile + R"(","page":1}}})"),
              expected);
}

// Eight threads make 80 calls on one service. The clock does not move, so no place becomes free
// and the number accepted must be exactly 30; a count that was not synchronised could let more
// through.
TEST_F(ServiceTest, ConcurrentCallersShareOneWindowOfThirty)
{
    std::atomic<int> accepted {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                const auto answer = service.handleJSONLine(
                    R"({"id":1,"method":"tools/call","params":{"name":"read_toc_tree","arguments":{"doc":"NDA"}}})");
                // Accepted here means not rate limited: a refusal for another reason has used up a
                // call just the same.
                if (answer && answer->find("429_RATE_LIMIT") == std::string::npos) ++accepted;
            }
        });
    }
    // The threads hold references to accepted, so they must finish before it is read.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(accepted.load(), 30);
}

TEST_F(ServiceTest, ToolCallsWithoutAnIdAreNeitherAnsweredNorRun)
{
    const json citation = {{"jsonrpc", "2.0"},
                           {"method", "tools/call"},
                           {"params", {{"name", "open_verified_citation"}, {"arguments", {{"doc", "Contrato.pdf"}, {"page", 1}}}}}};
    // Forty is more than the minute allows, so the search below can succeed only if these were not
    // counted.
    for (int i = 0; i < 40; ++i) EXPECT_FALSE(service.handleJSONLine(citation.dump()).has_value());
    EXPECT_TRUE(dispatched.empty());
    // Nor did they use up the minute's calls.
    EXPECT_FALSE(call("search_vault", {{"query", "tramo"}}).first);
}

TEST_F(ServiceTest, OversizedArgumentsAreRefusedByTheirBytes)
{
    const std::string ceiling = "Query exceeds 512 character Zero-Knowledge ceiling.";
    // 512 times "ñ" is 1024 bytes and passes, so the documented ceiling counts characters while a
    // separate, larger one counts bytes. The blank query over the byte ceiling gets the ceiling
    // message and not the one for a missing query, which shows that size is checked before
    // blankness.
    const struct {
        const char* name;
        std::string query;
        bool refused;
    } cases[] = {
        {"512 two-byte characters", [] { std::string q; for (int i = 0; i < 512; ++i) q += "ñ"; return q; }(), false},
        {"bytes over the ceiling, blank", std::string(ZeroKnowledgeGuard::maxQueryBytes + 1, ' '), true},
        {"3 MB of words", [] { std::string q; while (q.size() < (3u << 20)) q += "clausula "; return q; }(), true},
    };
    for (const auto& c : cases) {
        const auto [isError, value] = call("search_vault", {{"query", c.query}});
        EXPECT_EQ(isError, c.refused) << c.name;
        if (c.refused) {
            EXPECT_EQ(value, json({{"code", "403_FAIL_CLOSED"}, {"error", ceiling}})) << c.name;
        }
        now += std::chrono::seconds(3);
    }
    // Five MiB of harmless letters: the form is acceptable, so it is the size that gets the name
    // refused.
    const std::string longName(5u << 20, 'a');
    expectRefusal("read_toc_tree", {{"doc", longName}}, "Invalid or unsafe doc identifier");
    // A node_id of 129 characters is reported as not found, but one of this size is already
    // invalid as a parameter.
    expectRefusal("read_section_node", {{"doc", "Contrato.pdf"}, {"node_id", longName}}, "Invalid doc or node_id parameter");
}
