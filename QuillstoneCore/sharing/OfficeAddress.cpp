/*
 * Picks the host name or address to announce for this machine and draws a text as a QR code
 * bitmap. officeHost filters and ranks the interface addresses it is given and falls back to the
 * host name, then to a fixed name. qrCode encodes the bytes with libqrencode and scales the
 * modules to pixels. The two work only on their arguments and do not call each other.
 */
#include "sharing/OfficeAddress.h"

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quillstone::OfficeAddress {
namespace {

// Lower ranks win. Only the start of the name counts, so "enp3s0" ranks 0, "wlan0" 1 and "usb0" 2.
int interfaceRank(const std::string& name)
{
    if (name.rfind("en", 0) == 0 || name.rfind("eth", 0) == 0) return 0;
    if (name.rfind("wl", 0) == 0) return 1;
    return 2;
}

std::string_view trimmedWhitespace(std::string_view text)
{
    constexpr std::string_view space = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

} // namespace

std::string officeHost(const std::vector<NetworkInterfaces::InterfaceAddress>& addresses, std::string_view hostName)
{
    std::vector<NetworkInterfaces::InterfaceAddress> usable;
    for (const auto& entry : addresses) {
        if (entry.isVirtual || entry.address.empty() || entry.address.rfind("169.254.", 0) == 0) continue;
        usable.push_back(entry);
    }
    // Names compare as text, so "eth10" comes before "eth2". The stable sort keeps several
    // addresses of one interface in the order they were given.
    std::stable_sort(usable.begin(), usable.end(), [](const auto& a, const auto& b) {
        const int ra = interfaceRank(a.name), rb = interfaceRank(b.name);
        if (ra != rb) return ra < rb;
        return a.name < b.name;
    });
    if (!usable.empty()) return usable.front().address;

    const std::string_view trimmed = trimmedWhitespace(hostName);
    if (!trimmed.empty()) {
        std::string name(trimmed);
        if (name.size() >= 6 && name.compare(name.size() - 6, 6, ".local") == 0) return name;
        return name + ".local";
    }
    return std::string(fallbackHostName);
}

std::optional<QRCodeBitmap> qrCode(std::string_view text, double size)
{
    if (text.empty()) return std::nullopt;
    // Version 0 lets the library choose the smallest symbol that fits. The deleter hands the code
    // back to the library on each return path.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                          QR_ECLEVEL_M),
        QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;

    constexpr int quietZone = 1;
    const int modules = code->width;
    const int grid = modules + 2 * quietZone;
    // A symbol of 21 modules has a grid of 23: size 100 gives a scale of about 4.35 and 100
    // pixels, while size 10 is raised to scale 1 and gives 23 pixels.
    double scale = std::min(size / grid, size / grid);
    if (!(scale >= 1.0)) scale = 1.0; // also catches NaN
    const double extent = std::round(grid * scale);
    // Bounds the bitmap, which takes one byte per pixel, to 16384 x 16384, and refuses an infinite
    // size before the cast to int.
    if (!(extent >= 1.0) || extent > 16384.0) return std::nullopt;
    const int pixels = static_cast<int>(extent);

    QRCodeBitmap bitmap;
    bitmap.width = pixels;
    bitmap.height = pixels;
    bitmap.pointSize = pixels;
    bitmap.pixels.assign(static_cast<std::size_t>(pixels) * static_cast<std::size_t>(pixels), 255);
    // Maps a pixel to its module. With 21 modules, grid cell 0 gives -1 and cell 22 gives 21; both
    // lie outside the symbol, so the loops skip them and the margin stays white. The min keeps
    // rounding from reaching past the last cell.
    auto moduleAt = [&](int pixel) { return std::min(grid - 1, static_cast<int>(std::floor(pixel / scale))) - quietZone; };
    for (int y = 0; y < pixels; ++y) {
        const int my = moduleAt(y);
        if (my < 0 || my >= modules) continue;
        for (int x = 0; x < pixels; ++x) {
            const int mx = moduleAt(x);
            if (mx < 0 || mx >= modules) continue;
            // The lowest bit of a module byte is its colour, 1 for black; the other bits describe
            // the module's role and must be masked off.
            if (code->data[my * modules + mx] & 1)
                bitmap.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels) + static_cast<std::size_t>(x)] = 0;
        }
    }
    return bitmap;
}

} // namespace quillstone::OfficeAddress
