/*
 * Answers JSON-RPC requests one line at a time. handleJSONLine screens and parses the line, routes
 * it by method and sends tools/call through the rate limit before callTool picks a handler from a
 * table. Handlers check their arguments before they reach index_ and finish in toolResultReply or
 * toolErrorReply, which put compact JSON as text inside an envelope. A refused tool call is
 * therefore a normal result with isError set, while a protocol fault is a JSON-RPC error. The
 * state that changes between calls is the list of call times, guarded by lock_.
 */
#include "sharing/QuillstoneMCPService.h"

#include "index/HybridTreeIndex.h"
#include "index/ZeroKnowledgeGuard.h"
#include "platform/AppIdentity.h"
#include "platform/JsonFields.h"
#include "platform/JsonText.h"
#include "platform/Utf8.h"
#include "platform/UnicodeText.h"

#include <algorithm>
#include <cmath>

namespace quillstone {
namespace {

using json = nlohmann::json;

// Ready-made text, so it can be sent when building or serialising an answer has failed. It carries
// no id.
const char* const encodingFailure = R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"Encoding failure"}})";
const char* const failClosed = "403_FAIL_CLOSED";

// Walks arrays and objects down to their scalars; one infinity or NaN at any depth makes the whole
// value fail. Empty containers pass.
bool allFinite(const json& value)
{
    switch (value.type()) {
    case json::value_t::number_float: return std::isfinite(value.get<double>());
    case json::value_t::array:
    case json::value_t::object:
        return std::all_of(value.begin(), value.end(), [](const json& element) { return allFinite(element); });
    default: return true;
    }
}

// An integral JSON number (3 or 3.0) within 64 bits; a fraction, a text, a
// Boolean or a number past the range is no integer, as if not given.
std::optional<std::int64_t> integerArgument(const json& arguments, const char* key)
{
    if (!arguments.is_object() || !arguments.contains(key)) return std::nullopt;
    try {
        return JsonFields::integer(arguments, key);
    } catch (const JsonDecodingError&) {
        // A value of the wrong kind counts as absent, so searchVault keeps its default limit and
        // openVerifiedCitation refuses the page.
        return std::nullopt;
    }
}

// The pointer leads into the caller's object and holds only while that object lives unchanged.
// Null stands for both a missing member and one that is not a string.
const json* stringMember(const json& object, const char* key)
{
    const auto found = object.find(key);
    return (found != object.end() && found->is_string()) ? &*found : nullptr;
}

// Last step of the answers built here: a number that is not finite, or output that is not UTF-8,
// replaces the whole answer with encodingFailure.
std::string answerText(const json& answer)
{
    if (!allFinite(answer)) return encodingFailure;
    std::string text = JsonText::compact(answer);
    if (!Utf8::isValid(text)) return encodingFailure;
    return text;
}

// The text is itself serialised JSON, so a payload {"ok":true} travels as the string
// "{\"ok\":true}" and the client has to parse it a second time.
json envelope(const json& id, std::string text, bool isError)
{
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"result", {{"content", json::array({{{"type", "text"}, {"text", std::move(text)}}})}, {"isError", isError}}}};
}

// Coordinates are copied unchecked; toolResultReply catches an infinite one later.
json bboxArray(const NormalizedBBox& box)
{
    json values = json::array();
    for (double v : box.arrayRepresentation()) values.push_back(v);
    return values;
}

json schemaString(int maxLength)
{
    return {{"type", "string"}, {"minLength", 1}, {"maxLength", maxLength}};
}

// The schema informs the client. Nothing here validates calls against it, so each handler must
// check the arguments it uses.
json tool(const char* name, const char* description, json properties, json required)
{
    return {{"name", name},
            {"description", description},
            {"inputSchema",
             {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)},
              {"additionalProperties", false}}}};
}

} // namespace

// The index and both callbacks are used later without a null test, so all three must be set.
QuillstoneMCPService::QuillstoneMCPService(std::shared_ptr<HybridTreeIndex> index, DateProvider dateProvider,
                                           CitationDispatcher citationDispatcher)
    : index_(std::move(index)), dateProvider_(std::move(dateProvider)), citationDispatcher_(std::move(citationDispatcher))
{
}

// Each name listed here needs an entry in the table in callTool; a tool that is only listed would
// be refused as unknown when called.
json QuillstoneMCPService::toolDefinitions()
{
    json tools = json::array();
    tools.push_back(tool("search_vault",
                         "Search mounted Read-Only Quillstone legal documents via FTS5 + TOC without vector leaks.",
                         {{"query", schemaString(512)},
                          {"vault_id", {{"type", "string"}}},
                          {"limit", {{"type", "integer"}, {"minimum", 1}, {"maximum", 25}}}},
                         json::array({"query"})));
    tools.push_back(tool("read_toc_tree",
                         "Return clean hierarchical chapter/clause TOC nodes for one authorized document.",
                         {{"doc", schemaString(512)}}, json::array({"doc"})));
    tools.push_back(tool("read_section_node",
                         "Read strictly bounded text for one cited TOC node (safe character ceiling).",
                         {{"doc", schemaString(512)}, {"node_id", schemaString(128)}}, json::array({"doc", "node_id"})));
    // Only doc and page are required; without a bbox the event carries just the page.
    tools.push_back(tool("open_verified_citation",
                         "Focus Quillstone desktop Forensic Viewer on an exact verified page and bbox in <15ms.",
                         {{"doc", schemaString(512)},
                          {"page", {{"type", "integer"}, {"minimum", 1}}},
                          {"bbox",
                           {{"type", "array"}, {"items", {{"type", "number"}}}, {"minItems", 4}, {"maxItems", 4}}}},
                         json::array({"doc", "page"})));
    return tools;
}

// Built once on the first call. The id is null because none could be read from the line.
const std::string& QuillstoneMCPService::parseErrorLine()
{
    static const std::string line = answerText(
        {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", "Parse error"}}}});
    return line;
}

std::optional<std::string> QuillstoneMCPService::handleJSONLine(std::string_view line)
{
    try {
        static const json parseError = {
            {"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", "Parse error"}}}};

        // Ill-formed UTF-8 is read with U+FFFD rather than refused.
        std::string repaired;
        if (!Utf8::isValid(line)) {
            repaired = Utf8::repaired(line);
            // The view now points into repaired, which is declared outside this block so that it
            // outlives the parse.
            line = repaired;
        }
        // An id nested deep would only be a way to exhaust the stack when it is
        // echoed.
        if (JsonText::nestsDeeperThan(line)) return answerText(parseError);
        // With exceptions switched off, bad JSON gives a discarded value, which is not an object
        // and so fails the next test. A batch array ends there too.
        const json message = json::parse(line, nullptr, false);
        if (!message.is_object()) return answerText(parseError);
        const json* methodValue = stringMember(message, "method");
        if (!methodValue) return answerText(parseError);
        const std::string& method = methodValue->get_ref<const std::string&>();

        // Without an id the message is a notification: never answered, and
        // no tool runs for it.
        const auto idMember = message.find("id");
        // An id of null is present and so gets an answer. A message lacking a method was answered
        // above even if it has no id.
        if (idMember == message.end()) return std::nullopt;
        const json id = *idMember;

        // Parameters of another shape, such as an array, count as an empty object, so the lookups
        // below need no type test.
        json params = json::object();
        if (const auto found = message.find("params"); found != message.end() && found->is_object()) params = *found;

        if (method == "initialize") {
            return answerText({{"jsonrpc", "2.0"},
                               {"id", id},
                               {"result",
                                {{"protocolVersion", "2024-11-05"},
                                 {"capabilities", {{"tools", {{"listChanged", false}}}}},
                                 {"serverInfo", {{"name", AppIdentity::mcpProgramName}, {"version", AppIdentity::mcpServerVersion}}}}}});
        }
        if (method == "ping") return answerText({{"jsonrpc", "2.0"}, {"id", id}, {"result", json::object()}});
        if (method == "tools/list") {
            return answerText({{"jsonrpc", "2.0"}, {"id", id}, {"result", {{"tools", toolDefinitions()}}}});
        }
        if (method == "tools/call") {
            // The slot is taken before the tool name or arguments are looked at, so unknown tools
            // and refused arguments use up the allowance as well. The other methods do not count.
            if (!allowToolCall()) {
                return toolErrorReply(id, "429_RATE_LIMIT",
                                      "Rate limit exceeded (max " + std::to_string(maxCallsPerMinute)
                                          + " calls per minute). Anti-dump protection active.");
            }
            const json* name = stringMember(params, "name");
            json arguments = json::object();
            if (const auto found = params.find("arguments"); found != params.end() && found->is_object()) {
                arguments = *found;
            }
            // A missing name becomes an empty text, which matches no table entry and is refused in
            // callTool.
            return callTool(id, name ? name->get<std::string>() : std::string(), arguments);
        }
        return answerText({{"jsonrpc", "2.0"},
                           {"id", id},
                           {"error", {{"code", -32601}, {"message", "Method not found: " + method}}}});
    } catch (...) {
        // Also catches what the index, the clock or the dispatcher throws, so one failing call
        // does not end the caller's loop.
        return std::string(encodingFailure);
    }
}

// Keeps a sliding window instead of a counter per minute: with 30 calls stored, the next is
// admitted once the oldest is 60 seconds old, since a time equal to the cutoff is dropped too.
bool QuillstoneMCPService::allowToolCall()
{
    const auto now = dateProvider_();
    const auto cutoff = now - std::chrono::seconds(60);
    std::lock_guard<std::mutex> guard(lock_);
    while (!callTimestamps_.empty() && callTimestamps_.front() <= cutoff) callTimestamps_.pop_front();
    // A refused call is not recorded, so retrying during the wait does not lengthen it.
    if (callTimestamps_.size() >= static_cast<std::size_t>(maxCallsPerMinute)) return false;
    callTimestamps_.push_back(now);
    return true;
}

std::string QuillstoneMCPService::callTool(const json& id, const std::string& name, const json& arguments)
{
    using Handler = std::string (QuillstoneMCPService::*)(const json&, const json&);
    // Names are compared exactly, including case, and the matching member function is called on
    // this object. A new tool needs an entry here and in toolDefinitions.
    static const std::pair<const char*, Handler> handlers[] = {
        {"search_vault", &QuillstoneMCPService::searchVault},
        {"read_toc_tree", &QuillstoneMCPService::readTOCTree},
        {"read_section_node", &QuillstoneMCPService::readSectionNode},
        {"open_verified_citation", &QuillstoneMCPService::openVerifiedCitation},
    };
    for (const auto& [toolName, handler] : handlers) {
        if (name == toolName) return (this->*handler)(id, arguments);
    }
    return toolErrorReply(id, failClosed, "Unknown or disallowed MCP tool: " + name);
}

std::string QuillstoneMCPService::searchVault(const json& id, const json& arguments)
{
    const json* query = stringMember(arguments, "query");
    // Measured in bytes before any Unicode work: a huge query costs nothing.
    if (query && query->get_ref<const std::string&>().size() > ZeroKnowledgeGuard::maxQueryBytes) {
        return toolErrorReply(id, failClosed, "Query exceeds 512 character Zero-Knowledge ceiling.");
    }
    // Trimming serves only to detect a blank query; the search receives the text as it was given.
    if (!query || UnicodeText::trim(query->get_ref<const std::string&>()).empty()) {
        return toolErrorReply(id, failClosed, "Missing required string parameter: query");
    }
    std::optional<std::string> vaultId;
    if (const json* given = stringMember(arguments, "vault_id")) {
        const std::string& wanted = given->get_ref<const std::string&>();
        bool mounted = false;
        // An id that fails the path test leaves mounted false, so it gets the same refusal as an
        // unknown vault.
        if (ZeroKnowledgeGuard::isPathTraversalSafe(wanted)) {
            for (const auto& vault : index_->listVaults()) mounted = mounted || vault.id == wanted;
        }
        if (!mounted) return toolErrorReply(id, failClosed, "vault_id not in active allowlist");
        vaultId = wanted;
    }
    // A limit that is not an integer leaves the default: "5" gives 10, while 5.0 gives 5.
    std::int64_t limit = 10;
    if (const auto n = integerArgument(arguments, "limit")) limit = *n;
    const SearchOutcome outcome = index_->search(query->get<std::string>(), vaultId, limit);
    // The search can refuse a query that passed the checks above; its own code and reason are used
    // where it gives them.
    if (outcome.isFailClosedBlocked) {
        return toolErrorReply(id, outcome.blockCode.value_or(failClosed),
                              outcome.blockReason.value_or("Query rejected by Zero-Knowledge boundary"));
    }
    // No hits is a success with an empty array, not an error.
    json payload = json::array();
    for (const auto& hit : outcome.hits) payload.push_back(hit.mcpJSONObject());
    return toolResultReply(id, payload);
}

// The identifier must pass both the path test and the query guard before the index sees it. The
// answer names the document by the index's filename, not by the text the client sent.
std::string QuillstoneMCPService::readTOCTree(const json& id, const json& arguments)
{
    const json* doc = stringMember(arguments, "doc");
    if (!doc || !ZeroKnowledgeGuard::isPathTraversalSafe(doc->get_ref<const std::string&>())
        || !ZeroKnowledgeGuard::validateQuery(doc->get_ref<const std::string&>()).allowed) {
        return toolErrorReply(id, failClosed, "Invalid or unsafe doc identifier");
    }
    const auto tree = index_->readTOCTree(doc->get<std::string>());
    if (!tree) return toolErrorReply(id, failClosed, "Document not found in mounted allowlist");
    json nodes = json::array();
    for (const auto& node : tree->nodes) nodes.push_back(tocNodeDictionary(node));
    return toolResultReply(id, {{"doc", tree->doc.filename}, {"sha256", tree->doc.sha256}, {"nodes", std::move(nodes)}});
}

std::string QuillstoneMCPService::readSectionNode(const json& id, const json& arguments)
{
    const json* doc = stringMember(arguments, "doc");
    const json* node = stringMember(arguments, "node_id");
    if (!doc || !node || !ZeroKnowledgeGuard::isPathTraversalSafe(doc->get_ref<const std::string&>())
        || !ZeroKnowledgeGuard::isPathTraversalSafe(node->get_ref<const std::string&>())
        || !ZeroKnowledgeGuard::validateQuery(doc->get_ref<const std::string&>()).allowed
        || !ZeroKnowledgeGuard::validateQuery(node->get_ref<const std::string&>()).allowed) {
        return toolErrorReply(id, failClosed, "Invalid doc or node_id parameter");
    }
    // The character ceiling is handed to the index, and truncated passes on its report of whether
    // the text was cut.
    const auto section = index_->readSectionNode(doc->get<std::string>(), node->get<std::string>(), maxSectionCharacters);
    if (!section) return toolErrorReply(id, failClosed, "Section node not found in mounted allowlist");
    return toolResultReply(id, {{"doc", section->doc.filename},
                                {"node_id", section->node.nodeId},
                                {"toc_path", section->node.tocPath},
                                {"page", section->node.page},
                                {"bbox", bboxArray(section->node.bbox)},
                                {"text", section->node.fullText},
                                {"truncated", section->truncated}});
}

std::string QuillstoneMCPService::openVerifiedCitation(const json& id, const json& arguments)
{
    const json* doc = stringMember(arguments, "doc");
    const std::optional<std::int64_t> page = integerArgument(arguments, "page");
    if (!doc || !ZeroKnowledgeGuard::isPathTraversalSafe(doc->get_ref<const std::string&>()) || !page || *page <= 0) {
        return toolErrorReply(id, failClosed, "Invalid doc or page parameter");
    }
    std::optional<std::vector<double>> bbox;
    // Only an array made up of numbers counts as a box. ["a",1,2,3] is ignored and the page opens
    // without one, but [1,2,3] and an empty array are refused for their length.
    if (const auto found = arguments.find("bbox"); found != arguments.end() && found->is_array()
        && std::all_of(found->begin(), found->end(), [](const json& v) { return v.is_number(); })) {
        if (found->size() != 4) return toolErrorReply(id, failClosed, "bbox must contain exactly 4 numeric coordinates");
        bbox = found->get<std::vector<double>>();
    }
    // The tree is read only to prove that the document is mounted, and this must come before the
    // event is dispatched.
    if (!index_->readTOCTree(doc->get<std::string>())) {
        return toolErrorReply(id, failClosed, "Document outside active vault allowlist");
    }
    // The dispatcher returns nothing, so dispatched in the reply means that it was called and did
    // not throw, not that a viewer opened the page.
    citationDispatcher_(MCPOpenCitationEvent {doc->get<std::string>(), *page, bbox});
    return toolResultReply(id, {{"ok", true}, {"doc", *doc}, {"page", *page}, {"dispatched", true}});
}

// Nodes carry no children; a client rebuilds the hierarchy from parent_id, which is null for a
// node without a parent.
json QuillstoneMCPService::tocNodeDictionary(const TOCNode& node)
{
    return {{"node_id", node.nodeId},
            {"parent_id", node.parentId ? json(*node.parentId) : json(nullptr)},
            {"title", node.title},
            {"level", node.level},
            {"page", node.page},
            {"toc_path", node.tocPath}};
}

// The finite test has to run on the payload itself: once compacted it is a string inside the
// envelope, where answerText can no longer see its numbers.
std::string QuillstoneMCPService::toolResultReply(const json& id, const json& payload)
{
    // A payload JSON cannot carry (a box of infinities from a damaged index)
    // is a refusal, never a silently empty success.
    if (!allFinite(payload)) return toolErrorReply(id, "500_ENCODING_FAILURE", "Tool result could not be encoded");
    return answerText(envelope(id, JsonText::compact(payload), false));
}

// Code and message are serialised as data, so a quote in an unknown tool name is escaped and
// cannot break the reply.
std::string QuillstoneMCPService::toolErrorReply(const json& id, const std::string& code, const std::string& message)
{
    return answerText(envelope(id, JsonText::compact({{"code", code}, {"error", message}}), true));
}

} // namespace quillstone
