#pragma once

#include "platform/NetworkInterfaces.h"
#include "sharing/QRCodeBitmap.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillstone {

// The host colleagues use to reach the office portal, and the QR code that
// carries its address to a phone.
namespace OfficeAddress {

// Used when the machine has neither a usable IPv4 address nor a host name.
inline constexpr std::string_view fallbackHostName = "quillstone.local";

// The best address to announce: wired interfaces (en*, eth*) before
// wireless ones (wl*) before any other physical one, each group in name
// order; loopback, virtual and link-local (169.254.*) addresses never count.
// Without one: the host name with ".local" (kept when already there), else
// fallbackHostName.
std::string officeHost(const std::vector<NetworkInterfaces::InterfaceAddress>& addresses, std::string_view hostName);

// QR code (error correction M) of the UTF-8 bytes of `text`, with a quiet
// zone of one module, scaled by min(size / width, size / height) but at least
// 1; the scale is not rounded, every pixel takes its module's colour (no
// smoothing). Nothing for an empty text or when encoding fails.
std::optional<QRCodeBitmap> qrCode(std::string_view text, double size);

} // namespace OfficeAddress
} // namespace quillstone
