#pragma once

#include "sharing/MCPOpenCitationEvent.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quillstone {

class HybridTreeIndex;
struct TOCNode;

// The MCP protocol engine of quillstone-mcp: one JSON-RPC 2.0 line in, one
// answer line out (or nothing for a notification). Four read-only tools over
// the clause index, every identifier checked against the mounted vaults and
// the query guard first, at most 30 tool calls in any 60 seconds.
class QuillstoneMCPService {
public:
    // Monotonic: a clock step must neither reopen nor prolong the window.
    using DateProvider = std::function<std::chrono::steady_clock::time_point()>;
    using CitationDispatcher = std::function<void(const MCPOpenCitationEvent&)>;

    static constexpr int maxCallsPerMinute = 30;
    static constexpr int maxSectionCharacters = 4096;

    QuillstoneMCPService(std::shared_ptr<HybridTreeIndex> index, DateProvider dateProvider,
                         CitationDispatcher citationDispatcher);

    // The whole protocol; never throws.
    std::optional<std::string> handleJSONLine(std::string_view line);
    // The answer to a line that is not JSON-RPC (or too long to be read).
    static const std::string& parseErrorLine();

    // The "tools" list of "tools/list", built afresh on each call.
    static nlohmann::json toolDefinitions();

private:
    bool allowToolCall();
    std::string callTool(const nlohmann::json& id, const std::string& name, const nlohmann::json& arguments);
    // One handler per tool: checks its arguments, answers with a tool result
    // or a fail-closed tool error.
    std::string searchVault(const nlohmann::json& id, const nlohmann::json& arguments);
    std::string readTOCTree(const nlohmann::json& id, const nlohmann::json& arguments);
    std::string readSectionNode(const nlohmann::json& id, const nlohmann::json& arguments);
    std::string openVerifiedCitation(const nlohmann::json& id, const nlohmann::json& arguments);
    static nlohmann::json tocNodeDictionary(const TOCNode& node);
    static std::string toolResultReply(const nlohmann::json& id, const nlohmann::json& payload);
    static std::string toolErrorReply(const nlohmann::json& id, const std::string& code, const std::string& message);

    std::shared_ptr<HybridTreeIndex> index_;
    std::mutex lock_;
    std::deque<std::chrono::steady_clock::time_point> callTimestamps_;
    DateProvider dateProvider_;
    CitationDispatcher citationDispatcher_;
};

} // namespace quillstone
