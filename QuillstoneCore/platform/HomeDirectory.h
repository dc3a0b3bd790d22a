#pragma once

#include <filesystem>

namespace quillstone::HomeDirectory {

// $HOME when set and not empty, else the account's home from the password
// database, else the current directory. XDG variables are not consulted: AI
// clients start the MCP server with a reduced environment.
std::filesystem::path path();

// <home>/.local/share/com.glimmerfen.quillstone (not created here).
std::filesystem::path supportDirectoryPath();

} // namespace quillstone::HomeDirectory
