#include "index/VaultMount.h"

#include "index/JsonDecodingError.h"

#include <cmath>

namespace quillstone {

double secondsSince1970(std::chrono::system_clock::time_point date)
{
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

std::chrono::system_clock::time_point dateFromSecondsSince1970(double seconds)
{
    if (!std::isfinite(seconds)) seconds = 0;
    // Clamp to what the clock can hold (about +-292 years in nanoseconds).
    seconds = std::fmax(-9.0e9, std::fmin(9.0e9, seconds));
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds)));
}

void to_json(nlohmann::json& j, const VaultMount& m)
{
    j = nlohmann::json{{"id", m.id},
                       {"displayName", m.displayName},
                       {"rootPath", m.rootPath},
                       {"documentCount", m.documentCount},
                       {"pageCount", m.pageCount},
                       {"ocrEngineLabel", m.ocrEngineLabel},
                       {"isReachable", m.isReachable},
                       {"lastIndexedAt", secondsSince1970(m.lastIndexedAt)}};
    if (m.bookmarkBase64) j["bookmarkBase64"] = *m.bookmarkBase64;
}

void from_json(const nlohmann::json& j, VaultMount& m)
{
    VaultMount out;
    out.id = RecordFields::text(j, "id");
    out.displayName = RecordFields::text(j, "displayName");
    out.rootPath = RecordFields::text(j, "rootPath");
    out.bookmarkBase64 = RecordFields::optionalText(j, "bookmarkBase64");
    out.documentCount = RecordFields::integer(j, "documentCount");
    out.pageCount = RecordFields::integer(j, "pageCount");
    out.ocrEngineLabel = RecordFields::text(j, "ocrEngineLabel");
    out.isReachable = RecordFields::flag(j, "isReachable");
    out.lastIndexedAt = dateFromSecondsSince1970(RecordFields::number(j, "lastIndexedAt"));
    m = std::move(out);
}

} // namespace quillstone
