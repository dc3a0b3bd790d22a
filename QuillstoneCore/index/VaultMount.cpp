/*
 * Converts a vault record to and from JSON, with its date carried as a floating-point count of
 * seconds. to_json leaves out the bookmark when it is unset and the unread page count when it is
 * 0, and from_json takes their absence as those same values. Dates read from JSON pass through
 * dateFromSecondsSince1970, which bounds them before they reach the clock type.
 */
#include "index/VaultMount.h"

#include "platform/JsonFields.h"

#include <cmath>

namespace quillstone {

double secondsSince1970(std::chrono::system_clock::time_point date)
{
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

std::chrono::system_clock::time_point dateFromSecondsSince1970(double seconds)
{
    // NaN has to go before the clamp: fmin and fmax return their other argument for NaN, so it
    // would come out as 9.0e9. Infinities also become 0, the epoch.
    if (!std::isfinite(seconds)) seconds = 0;
    // Clamp to what the clock can hold (about +-292 years in nanoseconds).
    seconds = std::fmax(-9.0e9, std::fmin(9.0e9, seconds));
    // Converting a double that the clock's integer ticks cannot hold is undefined, so this must
    // follow the clamp. Fractions of a tick are cut off.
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
                       {"refusedPageCount", m.refusedPageCount},
                       {"ocrEngineLabel", m.ocrEngineLabel},
                       {"isReachable", m.isReachable},
                       {"lastIndexedAt", secondsSince1970(m.lastIndexedAt)}};
    if (m.bookmarkBase64) j["bookmarkBase64"] = *m.bookmarkBase64;
    if (m.unreadScannedPages > 0) j["unreadScannedPages"] = m.unreadScannedPages;
}

void from_json(const nlohmann::json& j, VaultMount& m)
{
    // Filled apart from m, so a field reader that throws leaves the caller's record as it was.
    VaultMount out;
    out.id = JsonFields::text(j, "id");
    out.displayName = JsonFields::text(j, "displayName");
    out.rootPath = JsonFields::text(j, "rootPath");
    out.bookmarkBase64 = JsonFields::optionalText(j, "bookmarkBase64");
    out.documentCount = JsonFields::integer(j, "documentCount");
    out.pageCount = JsonFields::integer(j, "pageCount");
    // Absent from records written before pages could be refused.
    if (j.contains("refusedPageCount"))
        out.refusedPageCount = JsonFields::integer(j, "refusedPageCount");
    out.ocrEngineLabel = JsonFields::text(j, "ocrEngineLabel");
    out.isReachable = JsonFields::flag(j, "isReachable");
    out.lastIndexedAt = dateFromSecondsSince1970(JsonFields::number(j, "lastIndexedAt"));
    if (j.contains("unreadScannedPages")) out.unreadScannedPages = JsonFields::integer(j, "unreadScannedPages");
    m = std::move(out);
}

} // namespace quillstone
