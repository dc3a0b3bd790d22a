#include "viewmodel/ProcessMetricsSampler.h"

#include "platform/HardwareIdentity.h"

#include <algorithm>
#include <cmath>

namespace quillstone {

namespace {

double roundedToTenth(double value) { return std::round(value * 10.0) / 10.0; }

} // namespace

ProcessMetricsSampler::ProcessMetricsSampler()
    : lastCPUSeconds_(HardwareIdentity::totalProcessThreadCPUTime()), lastWallTime_(std::chrono::steady_clock::now())
{
}

double ProcessMetricsSampler::residentMB() { return roundedToTenth(HardwareIdentity::residentMemoryMB()); }

double ProcessMetricsSampler::cpuPercentSinceLastSample(bool indexing)
{
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - lastWallTime_).count();
    const double cpu = HardwareIdentity::totalProcessThreadCPUTime();
    const double delta = cpu - lastCPUSeconds_;
    lastCPUSeconds_ = cpu;
    lastWallTime_ = now;
    return cpuPercentFor(delta, elapsed, indexing);
}

double ProcessMetricsSampler::cpuPercentFor(double cpuDeltaSeconds, double wallSeconds, bool indexing)
{
    // A clock step back counts as nothing; a very short tick divides by a
    // quarter second so it cannot spike; four cores at most.
    const double used = std::isfinite(cpuDeltaSeconds) ? std::max(cpuDeltaSeconds, 0.0) : 0.0;
    const double wall = std::isfinite(wallSeconds) ? std::max(wallSeconds, 0.25) : 0.25;
    const double percent = std::min(used / wall * 100.0, 400.0);
    // Idle noise below the floor shows as nothing, unless indexing.
    if (!indexing && percent < 0.4) return 0;
    return roundedToTenth(percent);
}

} // namespace quillstone
