#pragma once

#include "index/AppLanguage.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <array>
#include <cstddef>
#include <optional>

namespace quillstone {

// The two looks of the application. The raw value is what the preference
// "qs_appearance_mode" stores.
enum class QuillstoneAppearanceMode { editorialLight, graphiteDark };

namespace QuillstoneAppearanceModes {

inline constexpr std::array<QuillstoneAppearanceMode, 2> allCases{QuillstoneAppearanceMode::editorialLight,
                                                                  QuillstoneAppearanceMode::graphiteDark};

// "editorial_light" or "graphite_dark".
QString rawValue(QuillstoneAppearanceMode mode);
// Exactly one of the two raw values, compared as text; anything else gives none.
std::optional<QuillstoneAppearanceMode> fromRawValue(const QString& raw);
// The colour scheme: only graphiteDark is dark.
bool isDark(QuillstoneAppearanceMode mode);
// "Light"/"Claro" and "Graphite"/"Grafito".
QString label(QuillstoneAppearanceMode mode, AppLanguage language);

} // namespace QuillstoneAppearanceModes

// Coded as the raw value; decoding anything else throws JsonDecodingError.
void to_json(nlohmann::json& j, QuillstoneAppearanceMode mode);
void from_json(const nlohmann::json& j, QuillstoneAppearanceMode& mode);

} // namespace quillstone

// Hashing feeds the raw value text, so QHash/std::unordered_map agree with it.
size_t qHash(quillstone::QuillstoneAppearanceMode mode, size_t seed = 0) noexcept;
