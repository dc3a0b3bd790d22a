/*
 * Times, ranks and memory figures for the benchmarks, each computed afresh without shared state.
 */
#include "support/BenchMeasure.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace quillstone::bench {

double millisSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    // For 100 values, p = 0.95 gives index 95; p = 1 would give 100 and is held at 99.
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    return values[at];
}

double statusMegabytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == field) {
            double kilobytes = 0;
            status >> kilobytes;
            return kilobytes / 1024;
        }
        // Skips the rest of the line, so the next read starts at a field name.
        status.ignore(4096, '\n');
    }
    return 0;
}

} // namespace quillstone::bench
