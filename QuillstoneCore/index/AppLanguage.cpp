/*
 * Turns the interface language into its short code and back, and carries that code through JSON,
 * where decoding throws on anything but a known string.
 */
#include "index/AppLanguage.h"

#include "platform/JsonFields.h"

namespace quillstone {
namespace AppLanguages {

std::string rawValue(AppLanguage language) { return language == AppLanguage::spanish ? "es" : "en"; }

std::optional<AppLanguage> fromRawValue(std::string_view raw)
{
    if (raw == "es") return AppLanguage::spanish;
    if (raw == "en") return AppLanguage::english;
    return std::nullopt;
}

std::string displayName(AppLanguage language)
{
    // The two escapes are the UTF-8 bytes of "ñ"; the "o" after them is no hex digit, so the
    // escape ends there.
    return language == AppLanguage::spanish ? "Espa\xC3\xB1ol" : "English";
}

} // namespace AppLanguages

void to_json(nlohmann::json& j, AppLanguage language) { j = AppLanguages::rawValue(language); }

void from_json(const nlohmann::json& j, AppLanguage& language)
{
    if (!j.is_string()) throw JsonDecodingError("language is not a string");
    auto parsed = AppLanguages::fromRawValue(j.get<std::string>());
    if (!parsed) throw JsonDecodingError("unknown language");
    // Assigned only after both checks, so a throw leaves the caller's value as it was.
    language = *parsed;
}

} // namespace quillstone
