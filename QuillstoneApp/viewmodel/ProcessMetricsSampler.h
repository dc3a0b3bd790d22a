#pragma once

#include <chrono>

namespace quillstone {

// This process's figures for the status line: resident memory, and the CPU
// it used between two samples as a share of the wall time between them.
class ProcessMetricsSampler {
public:
    // Takes the first CPU and wall-clock reading.
    ProcessMetricsSampler();

    // Resident memory in MiB, to a tenth.
    static double residentMB();
    // CPU use since the previous sample (or construction), by cpuPercentFor.
    double cpuPercentSinceLastSample(bool indexing);
    // One figure: CPU seconds used over wall seconds elapsed.
    static double cpuPercentFor(double cpuDeltaSeconds, double wallSeconds, bool indexing);

private:
    double lastCPUSeconds_ = 0;
    std::chrono::steady_clock::time_point lastWallTime_;
};

} // namespace quillstone
