/*
 * Reads facts about the machine and this process from small kernel and system files, uname,
 * sysconf and the per-thread CPU clocks. The file-based facts go through readFact, which turns a
 * failed read into an empty text, and the lookups above it take empty as "try the next candidate"
 * and end at the fixed fallback. Parsing is kept apart from the real paths, so the same rules can
 * be run on given files or a given text. Nothing is cached: each call reads its sources again.
 */
#include "platform/HardwareIdentity.h"

#include "platform/UnicodeText.h"
#include "platform/WholeFile.h"

#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

namespace quillstone::HardwareIdentity {

namespace {

// Enough for any of the kernel's small files read here (cpuinfo of a
// many-core machine included); a larger one is not what we look for.
constexpr std::uintmax_t kMaximumFactBytes = 4u << 20;

// The file's text, empty when it cannot be read.
std::string readFact(const std::filesystem::path& path)
{
    // A missing, unreadable or oversized file ends as an empty text here, so callers need only one
    // test for "no fact".
    try {
        return WholeFile::readText(path, kMaximumFactBytes);
    } catch (const std::exception&) {
        return {};
    }
}

// Device-tree properties end in NUL; DMI values in a line feed.
std::string readTrimmed(const std::filesystem::path& path)
{
    std::string text = readFact(path);
    // Cuts at the first NUL before trimming, so a terminator cannot stay at the end and hide white
    // space in front of it.
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    return UnicodeText::trim(text);
}

// True for an empty text as well; the caller tests for 32 characters first.
bool isHexText(const std::string& text)
{
    for (unsigned char c : text)
        if (!std::isxdigit(c)) return false;
    return true;
}

} // namespace

std::string platformUUIDFromFiles(const std::vector<std::filesystem::path>& candidates)
{
    for (const auto& path : candidates) {
        std::string text = readTrimmed(path);
        if (text.empty()) continue;
        // Only a bare 32-digit id is regrouped: "0123456789abcdef0123456789abcdef" becomes
        // "01234567-89AB-CDEF-0123-456789ABCDEF". Text of another shape is returned trimmed but
        // otherwise as it stands.
        if (text.size() == 32 && isHexText(text)) {
            for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return text.substr(0, 8) + "-" + text.substr(8, 4) + "-" + text.substr(12, 4) + "-" + text.substr(16, 4) +
                   "-" + text.substr(20);
        }
        return text;
    }
    return unknown;
}

std::string platformUUID() { return platformUUIDFromFiles({"/etc/machine-id", "/var/lib/dbus/machine-id"}); }

std::string chipModelFromCpuInfo(const std::string& cpuinfo)
{
    std::istringstream in(cpuinfo);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) != 0) continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = UnicodeText::trim(line.substr(colon + 1));
        // An empty value does not end the search; the entry of a later processor may still have
        // one.
        if (!value.empty()) return value;
    }
    return unknown;
}

std::string chipModel() { return chipModelFromCpuInfo(readFact("/proc/cpuinfo")); }

std::string modelIdentifierFromFiles(const std::vector<std::filesystem::path>& candidates)
{
    for (const auto& path : candidates) {
        std::string value = readTrimmed(path);
        if (!value.empty()) return value;
    }
    return unknown;
}

std::string modelIdentifier()
{
    return modelIdentifierFromFiles({"/sys/class/dmi/id/product_name", "/sys/firmware/devicetree/base/model"});
}

std::string macOSVersionString()
{
    utsname info{};
    long parts[3] = {0, 0, 0};
    if (::uname(&info) == 0) {
        const char* p = info.release;
        const char* end = p + std::char_traits<char>::length(p);
        // Reads up to three numbers separated by dots and stops at the first other character:
        // "6.8.0-45-generic" gives 6.8.0, and "6.10-rc1" gives 6.10.0. When uname fails the result
        // is 0.0.0.
        for (int i = 0; i < 3 && p < end; ++i) {
            long value = 0;
            auto result = std::from_chars(p, end, value);
            if (result.ec != std::errc()) break;
            parts[i] = value;
            p = result.ptr;
            if (p < end && *p == '.') ++p;
            else break;
        }
    }
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

// A shift by 30 divides by 2^30 and drops the remainder: 8053063680 bytes (7.5 GiB) give 7.
std::int64_t gigabytesFromBytes(std::uint64_t bytes) { return static_cast<std::int64_t>(bytes >> 30); }

std::int64_t physicalMemoryGigabytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    // sysconf answers -1 when it cannot tell; this must be caught before the casts to unsigned,
    // which would make it a huge count.
    if (pages <= 0 || pageSize <= 0) return 0;
    return gigabytesFromBytes(static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize));
}

double residentMemoryMB()
{
    std::istringstream in(readFact("/proc/self/statm"));
    unsigned long long size = 0, resident = 0;
    // The first two fields of statm are total and resident size, both counted in pages. With
    // 4096-byte pages, 2560 resident pages give 10.0.
    if (!(in >> size >> resident)) return 0;
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pageSize <= 0) return 0;
    return static_cast<double>(resident) * static_cast<double>(pageSize) / 1048576.0;
}

double totalProcessThreadCPUTime()
{
    std::error_code ec;
    std::filesystem::directory_iterator tasks("/proc/self/task", ec);
    if (ec) return 0;
    double sum = 0;
    for (const auto& entry : tasks) {
        const std::string name = entry.path().filename().string();
        pid_t tid = 0;
        // Each entry is named after a thread id; a name that does not start with a positive number
        // is skipped.
        if (std::from_chars(name.data(), name.data() + name.size(), tid).ec != std::errc() || tid <= 0) continue;
        // The kernel's per-thread CPU clock (user plus system time) of thread `tid`.
        const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u);
        timespec ts{};
        if (::clock_gettime(clock, &ts) != 0) continue; // the thread ended meanwhile
        sum += static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }
    return sum;
}

} // namespace quillstone::HardwareIdentity
