#pragma once

#include "platform/AppIdentity.h"
#include "sharing/MCPOpenCitationEvent.h"

namespace quillstone::QuillstoneIPC {

// The open-citation request travels as a session-bus signal: this path,
// interface and member, one string argument holding the event's JSON text.
inline constexpr const char* openCitationNotification = AppIdentity::openCitationNotification;
inline constexpr const char* busObjectPath = AppIdentity::busObjectPath;
inline constexpr const char* busInterface = AppIdentity::busInterface;
inline constexpr const char* busMember = AppIdentity::busMember;

// Sends the event to whoever listens on the session bus; nothing comes back.
// An event that cannot be encoded, or a bus that cannot be reached, is
// dropped without a word. Never throws.
void postOpenCitation(const MCPOpenCitationEvent& event) noexcept;

} // namespace quillstone::QuillstoneIPC
