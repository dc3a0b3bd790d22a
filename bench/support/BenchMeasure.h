#pragma once

#include <chrono>

namespace quillstone::bench {

using Clock = std::chrono::steady_clock;

// Milliseconds from `start` to now.
double millisSince(Clock::time_point start);

// A figure of this process from /proc/self/status ("VmRSS:", "VmHWM:") in
// MB; 0 when the field is missing.
double statusMegabytes(const char* field);

} // namespace quillstone::bench
