#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillstone::MCPAutoConfigurator {

// One AI client whose MCP configuration file we merge our entry into.
struct ClientTarget {
    std::string id;
    std::string displayName;
    std::filesystem::path configURL;
    bool exists = false; // at the time the list was made; informational

    bool operator==(const ClientTarget&) const = default;
};

// The server program to register: beside the running executable, else in the
// install tree's bin folder; the first one that is an executable file, or
// the first candidate when none is (installIntoTarget refuses that one).
std::string resolveMCPExecutablePath();

// Claude Desktop, Cursor and Antigravity, in that order, under `home`.
std::vector<ClientTarget> defaultTargets(const std::filesystem::path& home);

// The entry as a user would paste it into a client file by hand.
std::string sampleJSONConfig(const std::string& commandPath);

// Merges {"mcpServers": {"quillstone": ...}} into the file at `configURL`,
// keeping everything else in it. A previous file is first copied beside it
// as "<file>.bak"; when the previous file cannot be read as a JSON object
// (its content would survive only in the backup) and a "<file>.bak" exists
// already, that older backup is kept and this copy goes to
// "<file>.bak.<UTC time stamp>". The file keeps its permissions. Returns the
// backup made, or nothing when there was no file. Throws
// std::filesystem::filesystem_error when `commandPath` is not an executable
// file (nothing is written then), or when a folder, the backup or the file
// cannot be made, read or written; std::runtime_error, with nothing written,
// when the file nests arrays or objects deeper than JsonText::maxNesting.
std::optional<std::filesystem::path> installIntoTarget(const std::filesystem::path& configURL,
                                                       const std::string& commandPath);

} // namespace quillstone::MCPAutoConfigurator
