/*
 * Registers the "quillstone" server in the JSON settings of AI clients while carrying their other
 * settings over. resolveMCPExecutablePath yields the command path and defaultTargets the files
 * that installIntoTarget can then be given. The install checks the program first, reads and backs
 * up an existing file next, and replaces the settings last, so a failure in an earlier step leaves
 * them as they were. The functions keep no state between calls; what they know comes from their
 * arguments and the file system.
 */
#include "sharing/MCPAutoConfigurator.h"
#include "platform/AppIdentity.h"
#include "platform/AtomicFile.h"

#include "platform/JsonText.h"
#include "platform/WholeFile.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#ifndef QUILLSTONE_INSTALL_PREFIX
#define QUILLSTONE_INSTALL_PREFIX "/usr/local"
#endif

namespace fs = std::filesystem;

namespace quillstone::MCPAutoConfigurator {
namespace {

const char* const programName = AppIdentity::mcpProgramName;

// nlohmann reads a brace list of name and value pairs as an object, while array() fixes "args" as
// a list. Both the sample text and the installed file take their entry from here, so they cannot
// drift apart.
nlohmann::json serverEntry(const std::string& commandPath)
{
    return {{"command", commandPath}, {"args", nlohmann::json::array({"--readonly", "--fail-closed"})}};
}

// stat follows symbolic links, so a link to a program counts. The regular file test is needed
// because X_OK also succeeds on a folder that may be searched.
bool isExecutableFile(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// `error` is an errno value, which is what the generic category expects.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

std::string readWhole(const fs::path& path)
{
    return WholeFile::readText(path);
}

// Whole and atomic. `mode` is applied when given; a new file gets the usual
// 0666 less umask.
void writeAtomically(const fs::path& path, const std::string& bytes, std::optional<mode_t> mode)
{
    try {
        AtomicFile::write(path, bytes, mode);
    } catch (const std::system_error& error) {
        // Rethrown as filesystem_error so that callers see the configuration path and one
        // exception type for file trouble.
        fail("cannot write configuration file", path, error.code().value());
    }
}

// Sixteen characters in the form YYYYMMDDTHHMMSSZ, without colons or spaces, so it fits the buffer
// and can be part of a file name.
std::string utcStamp()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts {};
    ::gmtime_r(&now, &parts);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return std::string(text, length);
}

fs::path withSuffix(const fs::path& path, const std::string& suffix)
{
    // += appends to the file name itself: "mcp.json" with ".bak" becomes "mcp.json.bak", where /
    // would have made a folder of it.
    fs::path result = path;
    result += suffix;
    return result;
}

} // namespace

std::string resolveMCPExecutablePath()
{
    std::vector<fs::path> candidates;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    // A failed read of the link only drops this candidate. The install prefix is added regardless,
    // so the list is never empty and front() below is valid.
    if (!error && !self.empty()) candidates.push_back(self.parent_path() / programName);
    candidates.push_back(fs::path(QUILLSTONE_INSTALL_PREFIX) / "bin" / programName);

    for (const auto& candidate : candidates) {
        if (isExecutableFile(candidate)) return candidate.string();
    }
    return candidates.front().string();
}

std::vector<ClientTarget> defaultTargets(const fs::path& home)
{
    struct Row { const char* id; const char* name; const char* relative; };
    static const Row rows[] = {
        {"claude", "Claude Desktop", ".config/Claude/claude_desktop_config.json"},
        {"cursor", "Cursor", ".cursor/mcp.json"},
        {"antigravity", "Antigravity", ".gemini/config/mcp_config.json"},
    };
    std::vector<ClientTarget> targets;
    for (const auto& row : rows) {
        ClientTarget target {row.id, row.name, home / row.relative, false};
        std::error_code error;
        // The overload with an error code does not throw: a path that cannot be examined is listed
        // as not existing.
        target.exists = fs::exists(target.configURL, error);
        targets.push_back(std::move(target));
    }
    return targets;
}

std::string sampleJSONConfig(const std::string& commandPath)
{
    try {
        return JsonText::pretty({{"mcpServers", {{"quillstone", serverEntry(commandPath)}}}});
    } catch (...) {
        // A failure to build or write the text gives an empty JSON object instead of an exception.
        return "{}";
    }
}

std::optional<fs::path> installIntoTarget(const fs::path& configURL, const std::string& commandPath)
{
    // An entry that names no runnable program would only break the client.
    const fs::path command(commandPath);
    if (!command.is_absolute() || !isExecutableFile(command)) {
        // A relative path is refused even when it names a program, since it would depend on the
        // client's working folder. The error is EACCES when something exists at the path and
        // ENOENT when nothing does.
        fail("server program is not an executable file", command, ::access(command.c_str(), F_OK) == 0 ? EACCES : ENOENT);
    }

    fs::create_directories(configURL.parent_path());

    nlohmann::json root = nlohmann::json::object();
    std::optional<fs::path> backup;
    std::optional<mode_t> mode;

    struct stat info {};
    if (::stat(configURL.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) fail("configuration path is not a regular file", configURL, EISDIR);
        // The permission bits, including set-id and sticky, go to both the backup and the new
        // file. Without a previous file `mode` stays empty.
        mode = info.st_mode & 07777;
        const std::string previous = readWhole(configURL);
        // Written back it would recurse once per level; no client nests its
        // settings this deep, so the file is left as it is, backup included.
        if (JsonText::nestsDeeperThan(previous)) {
            throw std::runtime_error("configuration file is nested more than " +
                                     std::to_string(JsonText::maxNesting) +
                                     " levels deep and was left unchanged: " + configURL.string());
        }
        // With exceptions off, broken JSON gives a discarded value, for which is_object() is false
        // just as for a list or a number.
        nlohmann::json parsed = nlohmann::json::parse(previous, nullptr, false);
        const bool usable = parsed.is_object();

        fs::path target = withSuffix(configURL, ".bak");
        std::error_code error;
        // symlink_status looks at the link itself, so a dangling link named ".bak" also counts as
        // taken.
        if (usable || !fs::exists(fs::symlink_status(target, error))) {
            fs::remove(target, error); // a failure shows when the copy is written
        } else {
            // The old backup may be the only copy of an earlier file: keep it.
            const std::string stamp = ".bak." + utcStamp();
            target = withSuffix(configURL, stamp);
            // A second backup within the same second gets "-2", the next "-3", until a free name
            // is found.
            for (int n = 2; fs::exists(fs::symlink_status(target, error)); ++n) {
                target = withSuffix(configURL, stamp + "-" + std::to_string(n));
            }
        }
        // The backup has to be written before the settings file is replaced: if it fails, the
        // exception leaves the original in place.
        writeAtomically(target, previous, mode);
        backup = target;
        if (usable) root = std::move(parsed);
    }

    nlohmann::json servers = nlohmann::json::object();
    // A "mcpServers" that is not an object is replaced by a new one, while entries of other
    // servers in a proper one are kept. An earlier "quillstone" entry is overwritten, so repeating
    // the install adds no duplicate.
    if (auto found = root.find("mcpServers"); found != root.end() && found->is_object()) {
        servers = std::move(*found);
    }
    servers["quillstone"] = serverEntry(commandPath);
    root["mcpServers"] = std::move(servers);

    writeAtomically(configURL, JsonText::pretty(root), mode);
    return backup;
}

} // namespace quillstone::MCPAutoConfigurator
