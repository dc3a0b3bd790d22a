#pragma once

#include <QFont>
#include <QString>

#include <array>

namespace quillstone::QuillstoneTypography {

inline constexpr std::array<double, 5> presets{0.9, 1.0, 1.15, 1.3, 1.45};

// The interface face (real Medium and SemiBold cuts) and the monospaced one.
inline constexpr const char* familyName = "Inter";
inline constexpr const char* monospacedFamilyName = "DejaVu Sans Mono";

// Registers Inter (regular, medium, semibold, bold) and the monospaced face
// with Qt's font database from the system's font folders, so the interface
// never falls back to the machine's default face. Call once after the
// QApplication exists; true when Inter is available afterwards.
bool registerFonts();

// A font of `points` interface points (one point = one device-independent
// pixel, fractions kept) in Inter, or the monospaced face.
QFont font(double points, QFont::Weight weight, bool monospaced = false);
// The size of a font made by font(), in interface points.
double pointsOf(const QFont& font);

// The font roles: base size x scale.
QFont sectionLabel(double scale);     // 11 medium
QFont metadata(double scale);         // 11.5 regular
QFont metadataMono(double scale);     // 11.5 regular monospaced
QFont controlSmall(double scale);     // 12 medium
QFont sidebarRowTitle(double scale);  // 13 medium
QFont extractBody(double scale);      // 13 regular
QFont buttonPrimary(double scale);    // 13 semibold
QFont toolbarBrand(double scale);     // 14 semibold
QFont searchInput(double scale);      // 14 regular
QFont protagonistTitle(double scale); // 15.5 semibold
QFont sheetTitle(double scale);       // 17 semibold
QFont emptyHero(double scale);        // 18 semibold

// Height floor of controls and of both button styles: 32 x scale.
double controlMinHeight(double scale);

// x >= 0.9: min(x, 1.5) rounded to two decimals; anything else (NaN too): 0.9.
double clampedScale(double x);
// The next preset up (direction > 0) or down (< 0); 1.0 for direction 0.
double steppedScale(double from, int direction);
// x * 100 rounded half away from zero, then "%"; never converts a value
// that does not fit an integer (those give "—%").
QString percentageString(double x);

} // namespace quillstone::QuillstoneTypography
