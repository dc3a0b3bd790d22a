#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillstone {

// OCR pacing profile: `coldAir` ("air", silent) or `turboM4` ("m4", maximum speed).
enum class ThermalProfile { coldAir, turboM4 };

namespace ThermalProfiles {

inline constexpr std::array<ThermalProfile, 2> allCases{ThermalProfile::coldAir, ThermalProfile::turboM4};

std::string rawValue(ThermalProfile profile);
// Exact, case-sensitive match of the raw value; anything else gives none.
std::optional<ThermalProfile> fromRawValue(std::string_view raw);

std::uint64_t interBatchPauseNanoseconds(ThermalProfile profile);
// The case's position in `allCases` plus one.
std::int32_t intraOpThreads(ThermalProfile profile);
std::int64_t unloadEveryPages(ThermalProfile profile);
// Scanned pages of one document in recognition at once: the silent profile
// reads one after another; maximum speed overlaps one page's drawing and
// line detection with another's line reading.
std::int32_t pagesInFlight(ThermalProfile profile);
// Documents of a folder read at once: one in the silent profile; at maximum
// speed one per two cores, at most eight.
std::int32_t documentsInFlight(ThermalProfile profile);
std::int64_t maxRasterDimensionPx(ThermalProfile profile);
std::int64_t detLongSidePx(ThermalProfile profile);
std::vector<std::int64_t> recognitionBuckets(ThermalProfile profile);

} // namespace ThermalProfiles

// Coded as the raw value.
void to_json(nlohmann::json& j, ThermalProfile profile);
void from_json(const nlohmann::json& j, ThermalProfile& profile);

} // namespace quillstone
