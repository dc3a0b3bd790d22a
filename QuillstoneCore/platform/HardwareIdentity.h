#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillstone::HardwareIdentity {

// Read-only facts about the machine and this process. None fails: each has a
// fixed fallback.

// What every fact reads when this machine does not tell.
inline constexpr const char* unknown = "unknown";

// /etc/machine-id (else /var/lib/dbus/machine-id) as an upper-case
// 8-4-4-4-12 UUID text; `unknown` when neither holds anything.
std::string platformUUID();
// The same, from the given files in order (the first with text wins).
std::string platformUUIDFromFiles(const std::vector<std::filesystem::path>& candidates);

// The processor's "model name" from /proc/cpuinfo; `unknown` when the kernel
// gives none (many ARM kernels do not).
std::string chipModel();
// The first "model name" of a /proc/cpuinfo text; `unknown` when none has a value.
std::string chipModelFromCpuInfo(const std::string& cpuinfo);
// The machine's product name from its firmware: DMI's product_name, else the
// device tree's model (boards without DMI); `unknown` when neither is there.
std::string modelIdentifier();
// The same, from the given files in order (the first with text wins).
std::string modelIdentifierFromFiles(const std::vector<std::filesystem::path>& candidates);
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
