#include "theme/QuillstoneAppearanceMode.h"

#include <QHash>

namespace quillstone::QuillstoneAppearanceModes {

QString rawValue(QuillstoneAppearanceMode mode)
{
    return mode == QuillstoneAppearanceMode::graphiteDark ? QStringLiteral("graphite_dark")
                                                          : QStringLiteral("editorial_light");
}

std::optional<QuillstoneAppearanceMode> fromRawValue(const QString& raw)
{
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
    const bool spanish = language == AppLanguage::spanish;
    if (mode == QuillstoneAppearanceMode::graphiteDark) {
        return spanish ? QStringLiteral("Grafito") : QStringLiteral("Graphite");
    }
    return spanish ? QStringLiteral("Claro") : QStringLiteral("Light");
}

} // namespace quillstone::QuillstoneAppearanceModes

size_t qHash(quillstone::QuillstoneAppearanceMode mode, size_t seed) noexcept
{
    return qHash(quillstone::QuillstoneAppearanceModes::rawValue(mode), seed);
}
