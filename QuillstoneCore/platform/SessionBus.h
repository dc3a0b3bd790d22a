#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillstone::SessionBus {

// The D-Bus session bus of this user: DBUS_SESSION_BUS_ADDRESS, else the
// socket "bus" in $XDG_RUNTIME_DIR, else /run/user/<uid>/bus, each socket only
// when it exists. AI clients start the server with a handful of variables,
// yet it still has to reach the Secret Service and post the open-citation
// signal.
std::optional<std::string> address();

// Sets DBUS_SESSION_BUS_ADDRESS from address() when it is unset, so that
// libraries that find the bus on their own (libsecret) reach the same one.
// Call once at program start, before any thread exists.
void exportAddressIfMissing();

// "unix:path=" + the socket path, escaped as D-Bus addresses require.
std::string unixPathAddress(std::string_view socketPath);

} // namespace quillstone::SessionBus
