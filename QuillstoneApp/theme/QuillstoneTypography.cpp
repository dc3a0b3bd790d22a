/*
 * Builds the interface fonts and handles the text scale. The role functions multiply a base size
 * by the scale and pass it to font(), which converts interface pixels to Qt's points; pointsOf
 * reverses that with the same factor. steppedScale moves between the presets, starting from a
 * value that clampedScale has put in range. registerFonts should run before fonts are used, so
 * that the named families can be found.
 */
#include "theme/QuillstoneTypography.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillstone::QuillstoneTypography {

namespace {

// Qt sizes fonts in typographic points at the screen's logical DPI; the
// interface measures in device-independent pixels.
double pointsPerPixel()
{
    // Used when there is no application, no screen or no usable DPI; it gives 0.75 points per
    // pixel.
    double dpi = 96.0;
    if (QGuiApplication::instance() != nullptr) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            if (screen->logicalDotsPerInchY() > 1.0) {
                dpi = screen->logicalDotsPerInchY();
            }
        }
    }
    return 72.0 / dpi;
}

} // namespace

bool registerFonts()
{
    const QStringList folders{QStringLiteral("/usr/share/fonts/opentype/inter"),
                              QStringLiteral("/usr/share/fonts/truetype/inter"),
                              QStringLiteral("/usr/share/fonts/truetype/dejavu")};
    const QStringList files{QStringLiteral("Inter-Regular.otf"),  QStringLiteral("Inter-Medium.otf"),
                            QStringLiteral("Inter-SemiBold.otf"), QStringLiteral("Inter-Bold.otf"),
                            QStringLiteral("Inter-Regular.ttf"),  QStringLiteral("Inter-Medium.ttf"),
                            QStringLiteral("Inter-SemiBold.ttf"), QStringLiteral("Inter-Bold.ttf"),
                            QStringLiteral("DejaVuSansMono.ttf"), QStringLiteral("DejaVuSansMono-Bold.ttf")};
    for (const QString& folder : folders) {
        for (const QString& file : files) {
            const QString path = QDir(folder).filePath(file);
            if (QFile::exists(path)) {
                // The result is ignored, since the family list below decides; an Inter that the
                // system already provides counts as well.
                QFontDatabase::addApplicationFont(path);
            }
        }
    }
    return QFontDatabase::families().contains(QString::fromLatin1(familyName));
}

QFont font(double points, QFont::Weight weight, bool monospaced)
{
    QFont f;
    f.setFamilies({QString::fromLatin1(monospaced ? monospacedFamilyName : familyName)});
    // Guides Qt's choice of a substitute when the named family is missing.
    f.setStyleHint(monospaced ? QFont::Monospace : QFont::SansSerif);
    f.setWeight(weight);
    // NaN, infinity and anything up to 0.5 become 0.5, because Qt rejects point sizes of zero or
    // less.
    const double size = std::isfinite(points) && points > 0.5 ? points : 0.5;
    // At 96 DPI, 13 interface points become 9.75 typographic points.
    f.setPointSizeF(size * pointsPerPixel());
    return f;
}

double pointsOf(const QFont& f)
{
    // pointSizeF() is -1 for a font sized in pixels; its pixel size is already in interface
    // points.
    if (f.pointSizeF() > 0) {
        return f.pointSizeF() / pointsPerPixel();
    }
    return f.pixelSize();
}

// The roles use the scale as given, without clampedScale: 11 at 1.15 gives 12.65.
QFont sectionLabel(double s) { return font(11 * s, QFont::Medium); }
QFont metadata(double s) { return font(11.5 * s, QFont::Normal); }
QFont metadataMono(double s) { return font(11.5 * s, QFont::Normal, true); }
QFont controlSmall(double s) { return font(12 * s, QFont::Medium); }
QFont sidebarRowTitle(double s) { return font(13 * s, QFont::Medium); }
QFont extractBody(double s) { return font(13 * s, QFont::Normal); }
QFont buttonPrimary(double s) { return font(13 * s, QFont::DemiBold); }
QFont toolbarBrand(double s) { return font(14 * s, QFont::DemiBold); }
QFont searchInput(double s) { return font(14 * s, QFont::Normal); }
QFont protagonistTitle(double s) { return font(15.5 * s, QFont::DemiBold); }
QFont sheetTitle(double s) { return font(17 * s, QFont::DemiBold); }
QFont emptyHero(double s) { return font(18 * s, QFont::DemiBold); }

double controlMinHeight(double scale)
{
    return 32.0 * scale;
}

double clampedScale(double x)
{
    if (std::isnan(x) || !(x >= 0.9)) {
        return 0.9;
    }
    // Infinity passes the test above and ends at 1.5.
    const double capped = std::min(x, 1.5);
    return std::round(capped * 100.0) / 100.0;
}

double steppedScale(double from, int direction)
{
    const double b = clampedScale(from);
    if (direction > 0) {
        // The margin keeps a preset that is almost reached from counting as a step: from 1.14 the
        // limit is 1.16, so the result is 1.3, not 1.15. The loop relies on the presets being in
        // ascending order.
        const double t = b + 0.02;
        for (double p : presets) {
            if (p > t) {
                return p;
            }
        }
        return 1.45;
    }
    if (direction < 0) {
        // The same margin downwards, searched from the largest preset: from 1.15 the limit is
        // 1.13, which gives 1.0.
        const double t = b - 0.02;
        for (auto it = presets.rbegin(); it != presets.rend(); ++it) {
            if (*it < t) {
                return *it;
            }
        }
        return 0.9;
    }
    return 1.0;
}

QString percentageString(double x)
{
    // Rounding also absorbs binary error: 1.15 * 100 falls just below 115 but shows as "115%".
    const double v = std::round(x * 100.0);
    // Out of the range of a 64-bit integer (or not a number): no conversion.
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) {
        return QStringLiteral("—%");
    }
    return QString::number(static_cast<long long>(v)) + QStringLiteral("%");
}

} // namespace quillstone::QuillstoneTypography
