// quillstone-mcp: the MCP server an AI client starts over standard input and
// output, plus `status` and `setup` for a terminal. Read-only: it opens the
// sealed index the desktop application writes and never writes it, nor the
// Secret Service (the keyring that holds the master secret).

#include "platform/AppIdentity.h"
#include "platform/BoundedLineReader.h"
#include "platform/HardwareIdentity.h"
#include "index/HybridTreeIndex.h"
#include "index/UnreadScansNotice.h"
#include "index/VaultCrypto.h"
#include "platform/HomeDirectory.h"
#include "platform/JsonText.h"
#include "platform/SessionBus.h"
#include "platform/SystemKeychainStorage.h"
#include "platform/UnicodeText.h"
#include "platform/Utf8.h"
#include "sharing/MCPAutoConfigurator.h"
#include "sharing/QuillstoneIPC.h"
#include "sharing/QuillstoneMCPService.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace quillstone;

namespace {

const char* const programName = AppIdentity::mcpProgramName;
using AppIdentity::keychainService;
using AppIdentity::storeFileName;

// Longest request line read; far above any real call.
constexpr std::size_t maxLineBytes = std::size_t{4} << 20;

const std::string usageText =
    std::string(programName) + " v" + AppIdentity::mcpServerVersion + " (Zero-Knowledge Read-Only MCP Server)\n"
    "Usage:\n"
    "  quillstone-mcp [--readonly] [--fail-closed]   Start stdio JSON-RPC 2.0 server\n"
    "  quillstone-mcp setup                            Register into Claude Desktop, Cursor, and Antigravity (.bak backup)\n"
    "  quillstone-mcp status                           Check mounted vaults & encrypted index status";

// Whole buffer to a descriptor, unbuffered; false when the reader is gone.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The index as the desktop application last sealed it; empty when the file,
// the Secret Service item or the seal does not open. Throws only when the
// in-memory database cannot be created.
std::shared_ptr<HybridTreeIndex> openIndex()
{
    const auto store = VaultCrypto::defaultSupportDirectory() / storeFileName;
    auto keychain = std::make_shared<SystemKeychainStorage>(keychainService, /*readOnly=*/true);
    auto crypto = std::make_shared<VaultCrypto>(keychain, [] { return HardwareIdentity::platformUUID(); }, false);
    return std::make_shared<HybridTreeIndex>(store, crypto);
}

int runStatus()
{
    try {
        const auto index = openIndex();
        nlohmann::json vaults = nlohmann::json::array();
        const auto mounted = index->listVaults();
        for (const auto& vault : mounted) {
            nlohmann::json entry = {{"docs", vault.documentCount},
                                    {"id", vault.id},
                                    {"name", vault.displayName},
                                    {"reachable", vault.isReachable},
                                    {"refused_pages", vault.refusedPageCount}};
            // A terminal has no language setting: the notice comes in both.
            if (vault.unreadScannedPages > 0) {
                entry["unread_scanned_pages"] = vault.unreadScannedPages;
                entry["notice"] = {{"en", UnreadScansNotice::text(vault.unreadScannedPages, AppLanguage::english)},
                                   {"es", UnreadScansNotice::text(vault.unreadScannedPages, AppLanguage::spanish)}};
            }
            vaults.push_back(std::move(entry));
        }
        const nlohmann::json record = {{"fail_closed", true},
                                       {"readonly", true},
                                       {"service", programName},
                                       {"vault_count", mounted.size()},
                                       {"vaults", std::move(vaults)}};
        writeAll(STDOUT_FILENO, JsonText::pretty(record) + "\n");
        return 0;
    } catch (const std::exception& error) {
        writeAll(STDERR_FILENO, std::string("Status error: ") + error.what() + "\n");
        return 1;
    }
}

int runSetup()
{
    const std::string command = MCPAutoConfigurator::resolveMCPExecutablePath();
    for (const auto& target : MCPAutoConfigurator::defaultTargets(HomeDirectory::path())) {
        try {
            const auto backup = MCPAutoConfigurator::installIntoTarget(target.configURL, command);
            std::string line = "[OK] " + target.displayName + ": " + target.configURL.string();
            if (backup) line += " (backup: " + backup->filename().string() + ")";
            writeAll(STDOUT_FILENO, line + "\n");
        } catch (const std::exception& error) {
            writeAll(STDERR_FILENO, "[WARN] " + target.displayName + ": " + error.what() + "\n");
        }
    }
    return 0;
}

int runServer()
{
    std::shared_ptr<HybridTreeIndex> index;
    try {
        index = openIndex();
    } catch (const std::exception& error) {
        writeAll(STDERR_FILENO, std::string("quillstone-mcp failed to open vault index: ") + error.what() + "\n");
        return 1;
    }
    // One search before the first request is read, so that the client's
    // first real query does not pay for the cold caches (the database's
    // pages, the tokenizer, ICU's data): initialize waits for it instead.
    index->search("contrato", std::nullopt, 1);

    QuillstoneMCPService service(
        index, [] { return std::chrono::steady_clock::now(); },
        [](const MCPOpenCitationEvent& event) { QuillstoneIPC::postOpenCitation(event); });

    // A client that closes our output gets an orderly end, not SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    auto answer = [&](std::string_view raw) {
        const std::string text = Utf8::isValid(raw) ? std::string(raw) : Utf8::repaired(raw);
        const std::string line = UnicodeText::trim(text);
        if (line.empty()) return true;
        const auto reply = service.handleJSONLine(line);
        if (!reply) return true;
        return writeAll(STDOUT_FILENO, *reply + "\n");
    };

    // Lines are held whole, so they are bounded: a longer one is a parse
    // error, and its bytes are dropped as they arrive.
    BoundedLineReader reader(maxLineBytes);
    const auto handle = [&](std::optional<std::string_view> line) {
        if (!line) return writeAll(STDOUT_FILENO, QuillstoneMCPService::parseErrorLine() + "\n");
        return answer(*line);
    };
    std::vector<char> chunk(1 << 16);
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (!reader.feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)), handle)) return 0;
    }
    // A last line without a line feed is still a request.
    reader.finish(handle);
    return 0;
}

int dispatchCommand(const std::vector<std::string>& arguments)
{
    const auto has = [&](std::string_view word) {
        return std::find(arguments.begin(), arguments.end(), word) != arguments.end();
    };
    if (has("status")) return runStatus();
    if (has("setup")) return runSetup();
    if (has("--help") || has("-h")) {
        writeAll(STDERR_FILENO, usageText);
        return 0;
    }
    return runServer();
}

} // namespace

int main(int argc, char** argv)
{
    // AI clients pass a handful of variables; libsecret and the open-citation
    // signal still need the user's session bus.
    SessionBus::exportAddressIfMissing();
    return dispatchCommand(std::vector<std::string>(argv + 1, argv + argc));
}
