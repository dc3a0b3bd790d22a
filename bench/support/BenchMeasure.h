#pragma once

#include <chrono>
#include <vector>

namespace quillstone::bench {

using Clock = std::chrono::steady_clock;

// Milliseconds from `start` to now.
double millisSince(Clock::time_point start);

// The sample at fraction p (0..1) of the sorted values; values must not be empty.
double percentile(std::vector<double> values, double p);

// A figure of this process from /proc/self/status ("VmRSS:", "VmHWM:") in
// MB; 0 when the field is missing.
double statusMegabytes(const char* field);

} // namespace quillstone::bench
