#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quillstone {

// The interface language: `spanish` ("es") or `english` ("en").
enum class AppLanguage { spanish, english };

namespace AppLanguages {

inline constexpr std::array<AppLanguage, 2> allCases{AppLanguage::spanish, AppLanguage::english};

std::string rawValue(AppLanguage language);
// Exact, case-sensitive match; any other text gives none.
std::optional<AppLanguage> fromRawValue(std::string_view raw);
// Each language named in its own language: "Español", "English".
std::string displayName(AppLanguage language);

} // namespace AppLanguages

// Coded as the raw value.
void to_json(nlohmann::json& j, AppLanguage language);
void from_json(const nlohmann::json& j, AppLanguage& language);

} // namespace quillstone
