#pragma once

namespace quillstone::AppIdentity {

// Who this application is on the machine. The desktop application writes
// and quillstone-mcp reads through these same names, so they live only here.

// The build's version, set by CMake from the project version.
#ifndef QUILLSTONE_VERSION
#error "QUILLSTONE_VERSION comes from the build (link QuillstonePlatform)"
#endif
inline constexpr const char* version = QUILLSTONE_VERSION;

// Reverse-domain name of the application: its folder under
// ~/.local/share and the identifier its update bundles are signed for.
inline constexpr const char* identifier = "com.glimmerfen.quillstone";
inline constexpr const char* supportFolderName = identifier;

// The name users see: window title, toolbar, About, the desktop entry.
inline constexpr const char* displayName = "Quillstone";

// The sealed index inside the support folder.
inline constexpr const char* storeFileName = "vault.idx.enc";

// Secret Service: the "service" attribute of the master secret's item, and
// the schema name its items are stored under.
inline constexpr const char* keychainService = "com.glimmerfen.quillstone.vault";
inline constexpr const char* secretSchemaName = "com.glimmerfen.quillstone.Vault";

// The open-citation request travels as a session-bus signal: this path,
// interface and member.
inline constexpr const char* busObjectPath = "/com/glimmerfen/quillstone";
inline constexpr const char* busInterface = "com.glimmerfen.quillstone";
inline constexpr const char* busMember = "openVerifiedCitation";
inline constexpr const char* openCitationNotification = "com.glimmerfen.quillstone.openVerifiedCitation";

// The MCP server's program name, as AI clients see it.
inline constexpr const char* mcpProgramName = "quillstone-mcp";
// The server's own version in its handshake and usage text. Clients and
// their stored settings see this, so it does not follow the desktop build.
inline constexpr const char* mcpServerVersion = "1.0.0";

} // namespace quillstone::AppIdentity
