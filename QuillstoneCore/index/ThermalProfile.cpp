/*
 * Maps each thermal profile to its stored name and to the work limits that go with it: pauses,
 * threads, parallel pages and documents, and image sizes. The functions keep no state, and some
 * give the same value for every profile.
 */
#include "index/ThermalProfile.h"

#include "platform/JsonFields.h"

#include <algorithm>
#include <thread>

namespace quillstone {
namespace ThermalProfiles {

std::string rawValue(ThermalProfile profile) { return profile == ThermalProfile::coldAir ? "air" : "m4"; }

// Matches exactly, including case; any other text gives nothing, which the JSON reader turns into
// an error.
std::optional<ThermalProfile> fromRawValue(std::string_view raw)
{
    if (raw == "air") return ThermalProfile::coldAir;
    if (raw == "m4") return ThermalProfile::turboM4;
    return std::nullopt;
}

std::uint64_t interBatchPauseNanoseconds(ThermalProfile profile)
{
    return profile == ThermalProfile::coldAir ? 8'000'000u : 0u;
}

std::int32_t intraOpThreads(ThermalProfile profile)
{
    // The count is the profile's position in the list plus one, so reordering the list changes the
    // thread counts.
    for (std::size_t i = 0; i < allCases.size(); ++i)
        if (allCases[i] == profile) return static_cast<std::int32_t>(i) + 1;
    return 1;
}

std::int64_t unloadEveryPages(ThermalProfile) { return 25; }
std::int32_t pagesInFlight(ThermalProfile profile) { return profile == ThermalProfile::turboM4 ? 2 : 1; }
std::int32_t documentsInFlight(ThermalProfile profile)
{
    if (profile != ThermalProfile::turboM4) return 1;
    // Half the hardware threads, held to 1 through 8: 10 give 5, 24 give 8, and an unknown count,
    // reported as 0, gives 1.
    return static_cast<std::int32_t>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u));
}
std::int64_t maxRasterDimensionPx(ThermalProfile) { return 1400; }
std::int64_t detLongSidePx(ThermalProfile) { return 960; }
std::vector<std::int64_t> recognitionBuckets(ThermalProfile) { return {160, 320, 480, 640, 960, 1280}; }

} // namespace ThermalProfiles

void to_json(nlohmann::json& j, ThermalProfile profile) { j = ThermalProfiles::rawValue(profile); }

void from_json(const nlohmann::json& j, ThermalProfile& profile)
{
    if (!j.is_string()) throw JsonDecodingError("thermal profile is not a string");
    auto parsed = ThermalProfiles::fromRawValue(j.get<std::string>());
    if (!parsed) throw JsonDecodingError("unknown thermal profile");
    profile = *parsed;
}

} // namespace quillstone
