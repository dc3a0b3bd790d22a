/*
 * Checks which host the portal puts in its address and whether that address survives being drawn
 * as a QR code. Host choice runs first on made-up interface lists and then on the real machine.
 * The QR tests write the image as PNG and let the external zbarimg program read it back, so they
 * need that program on the path.
 */
#include "sharing/LANPortalServer.h"
#include "sharing/OfficeAddress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace quillstone;
using Entry = NetworkInterfaces::InterfaceAddress;

TEST(OfficeHost, InterfaceOrder)
{
    const struct {
        const char* name;
        std::vector<Entry> entries;
        std::string host;
        std::string expected;
    } cases[] = {
        {"link-local wired skipped", {{"enp0s1", "169.254.3.4", false}, {"wlan0", "192.168.1.20", false}}, "studio",
         "192.168.1.20"},
        {"wired before wireless, whatever the list order",
         {{"wlp2s0", "192.168.1.20", false}, {"enp3s0", "10.0.0.5", false}}, "studio", "10.0.0.5"},
        {"eth counts as wired", {{"wlan0", "192.168.1.20", false}, {"eth0", "10.0.0.7", false}}, "", "10.0.0.7"},
        {"name order within the wired group",
         {{"eth1", "10.0.0.9", false}, {"enp5s0", "10.0.0.8", false}, {"eth0", "10.0.0.7", false}}, "", "10.0.0.8"},
        {"virtual interfaces never count",
         {{"docker0", "172.17.0.1", true}, {"virbr0", "192.168.122.1", true}}, "studio", "studio.local"},
        {"another physical interface after wireless",
         {{"usb0", "192.168.42.10", false}, {"wlan0", "192.168.1.20", false}}, "", "192.168.1.20"},
        {"a lone physical non-wired interface is used", {{"usb0", "192.168.42.10", false}}, "", "192.168.42.10"},
        {"host name gains .local", {}, " studio\n", "studio.local"},
        {"host name already .local", {}, "studio.local", "studio.local"},
        {"nothing at all", {}, " \n", "quillstone.local"},
    };
    for (const auto& c : cases) EXPECT_EQ(OfficeAddress::officeHost(c.entries, c.host), c.expected) << c.name;
}

TEST(OfficeHost, AddressOfThisMachine)
{
    // The result depends on the machine, so only loopback and link-local addresses are ruled out.
    const std::string host = LANPortalServer::detectLocalOfficeHost();
    EXPECT_FALSE(host.empty());
    EXPECT_NE(host.rfind("127.", 0), 0u);
    EXPECT_NE(host.rfind("169.254.", 0), 0u);
    EXPECT_EQ(LANPortalServer::localAccessURL(3080), "http://" + host + ":3080");
}

namespace {

// Returns what the scanner read, or an empty string if it could not run or found no code, so a
// failure shows up as a text mismatch. The process id keeps test programs running side by side
// from sharing the image file.
std::string decodeWithZbar(const std::vector<std::uint8_t>& png)
{
    const auto file = std::filesystem::temp_directory_path() / ("qs-qr-" + std::to_string(::getpid()) + ".png");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    std::string out;
    if (FILE* pipe = ::popen(("zbarimg --quiet --raw -Sbinary " + file.string() + " 2>/dev/null").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    std::filesystem::remove(file);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

} // namespace

TEST(OfficeQRCode, RoundTripsThroughAScanner)
{
    // The last address has non-ASCII letters, so its UTF-8 bytes must come through the code and
    // the scanner unchanged.
    for (const std::string& text : {std::string("http://192.168.1.20:3080"), LANPortalServer::localAccessURL(3080),
                                   std::string("http://notaría-pérez.local:3080")}) {
        const auto image = LANPortalServer::generateQRCodeNSImage(text, 196);
        ASSERT_TRUE(image.has_value()) << text;
        EXPECT_EQ(image->width, 196);
        EXPECT_EQ(image->height, 196);
        EXPECT_EQ(image->pointSize, 196);
        EXPECT_EQ(decodeWithZbar(image->pngData()), text);
    }
}

TEST(OfficeQRCode, ScaleAndEmptyText)
{
    EXPECT_FALSE(LANPortalServer::generateQRCodeCGImage("", 196).has_value());

    // A version-2 code (25 modules) with its one-module quiet zone is a
    // 27-module grid: too small a size keeps the grid's own size.
    const std::string url = "http://192.168.1.20:3080";
    const auto small = LANPortalServer::generateQRCodeCGImage(url, 10);
    ASSERT_TRUE(small.has_value());
    // Taken from the image, so the checks hold whatever grid the encoder picks, provided it is
    // larger than 10.
    const int grid = small->width;
    EXPECT_EQ(grid, small->height);
    EXPECT_EQ(small->pointSize, grid);
    // The scale is not rounded: 100 / grid is not a whole number.
    const auto scaled = LANPortalServer::generateQRCodeCGImage(url, 100);
    ASSERT_TRUE(scaled.has_value());
    // With a 27-module grid, 100 / 27 is about 3.7, so modules cannot all be equally wide, yet the
    // image must be exactly 100 pixels and still scan.
    EXPECT_EQ(scaled->width, 100);
    // Every pixel is either dark or light (no smoothing), and the border is light.
    for (std::uint8_t v : scaled->pixels) ASSERT_TRUE(v == 0 || v == 255);
    // One byte per pixel, so the first `width` entries are the top row, which lies inside the
    // quiet zone.
    for (int x = 0; x < scaled->width; ++x) EXPECT_EQ(scaled->pixels[static_cast<std::size_t>(x)], 255);
    EXPECT_EQ(decodeWithZbar(scaled->pngData()), url);
}
