#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quillstone {

// One mounted read-only folder (a vault). Every field but `id` may change.
struct VaultMount {
    std::string id;
    std::string displayName;
    std::string rootPath;
    std::optional<std::string> bookmarkBase64;
    std::int64_t documentCount = 0;
    std::int64_t pageCount = 0;
    std::string ocrEngineLabel;
    bool isReachable = true;
    std::chrono::system_clock::time_point lastIndexedAt{};
    // Pages left unread and undrawn because reading them would cost more
    // than one page may (PdfPageBudget); their documents are indexed all
    // the same.
    std::int64_t refusedPageCount = 0;
    // Scanned pages that went to OCR and came back unread (no runtime or
    // models, or the reading failed): their words are not in the index.
    std::int64_t unreadScannedPages = 0;

    bool operator==(const VaultMount&) const = default;
};

// Dates are coded as seconds since 1970 (a float).
void to_json(nlohmann::json& j, const VaultMount& mount);
void from_json(const nlohmann::json& j, VaultMount& mount);

// Seconds since 1970 and back, as the store and the coded form keep dates.
double secondsSince1970(std::chrono::system_clock::time_point date);
std::chrono::system_clock::time_point dateFromSecondsSince1970(double seconds);

} // namespace quillstone
