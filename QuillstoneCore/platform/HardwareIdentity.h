#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillstone::HardwareIdentity {

// Read-only facts about the machine and this process. None fails: each has a
// fixed fallback.

// /etc/machine-id (else /var/lib/dbus/machine-id) as an upper-case
// 8-4-4-4-12 UUID text; "UNKNOWN-MAC" when neither holds anything.
std::string platformUUID();
// The same, from the given files in order (the first with text wins).
std::string platformUUIDFromFiles(const std::vector<std::filesystem::path>& candidates);

// The processor's "model name" from /proc/cpuinfo; "Apple Silicon" when unavailable.
std::string chipModel();
// /sys/class/dmi/id/product_name; "Mac" when unavailable.
std::string modelIdentifier();
// The running kernel's version as major.minor.patch (missing parts are 0).
std::string macOSVersionString();
// Installed memory in whole gibibytes, rounded down; 0 when unknown.
std::int64_t physicalMemoryGigabytes();
std::int64_t gigabytesFromBytes(std::uint64_t bytes);
// Resident memory of this process in MiB (not rounded); 0 when unknown.
double residentMemoryMB();
// User plus system CPU time of this process's live threads, in seconds; 0 when unknown.
double totalProcessThreadCPUTime();

} // namespace quillstone::HardwareIdentity
