/*
 * Converts the appearance mode to and from text. The spelling in rawValue() is the base for
 * parsing, JSON and hashing, so changing it there changes all three, and JSON written earlier
 * would no longer be read.
 */
#include "theme/QuillstoneAppearanceMode.h"

#include "platform/JsonFields.h"

#include <QHash>

#include <nlohmann/json.hpp>

namespace quillstone::QuillstoneAppearanceModes {

QString rawValue(QuillstoneAppearanceMode mode)
{
    return mode == QuillstoneAppearanceMode::graphiteDark ? QStringLiteral("graphite_dark")
                                                          : QStringLiteral("editorial_light");
}

std::optional<QuillstoneAppearanceMode> fromRawValue(const QString& raw)
{
    // Searching with rawValue() keeps parsing its exact inverse. The match is case-sensitive:
    // "Graphite_Dark" gives nullopt.
    for (QuillstoneAppearanceMode mode : allCases) {
        if (raw == rawValue(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

bool isDark(QuillstoneAppearanceMode mode)
{
    return mode == QuillstoneAppearanceMode::graphiteDark;
}

QString label(QuillstoneAppearanceMode mode, AppLanguage language)
{
    // Any language other than Spanish gets the English label.
    const bool spanish = language == AppLanguage::spanish;
    if (mode == QuillstoneAppearanceMode::graphiteDark) {
        return spanish ? QStringLiteral("Grafito") : QStringLiteral("Graphite");
    }
    return spanish ? QStringLiteral("Claro") : QStringLiteral("Light");
}

} // namespace quillstone::QuillstoneAppearanceModes

namespace quillstone {

void to_json(nlohmann::json& j, QuillstoneAppearanceMode mode)
{
    j = QuillstoneAppearanceModes::rawValue(mode).toStdString();
}

void from_json(const nlohmann::json& j, QuillstoneAppearanceMode& mode)
{
    // Tested before get<std::string>(), which would throw the library's own type error instead. On
    // either throw, mode keeps its previous value.
    if (!j.is_string()) {
        throw JsonDecodingError("appearance mode is not a string");
    }
    const auto parsed = QuillstoneAppearanceModes::fromRawValue(QString::fromStdString(j.get<std::string>()));
    if (!parsed) {
        throw JsonDecodingError("unknown appearance mode");
    }
    mode = *parsed;
}

} // namespace quillstone

size_t qHash(quillstone::QuillstoneAppearanceMode mode, size_t seed) noexcept
{
    // Equal modes have equal raw strings and so equal hashes, as QHash requires.
    return qHash(quillstone::QuillstoneAppearanceModes::rawValue(mode), seed);
}
