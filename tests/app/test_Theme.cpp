/*
 * Pins down the theme layer: appearance modes, palettes, font scaling, button looks, symbols, the
 * wrapping layout and the image lookup. Nearly all of it is table-driven, with rows of input and
 * expected output run through one loop, so a new case is usually a new row. Some tests change
 * state that the whole process shares, namely the application palette, the registered fonts and
 * the asset root. The appearance test ends on the light mode and the asset test resets its root,
 * while tests that need the fonts register them themselves. The last test draws real widgets and
 * saves pictures of them.
 */
#include "app/support/WidgetShots.h"
#include "platform/JsonFields.h"
#include "support/PdfFixtures.h"
#include "theme/EditorialCard.h"
#include "theme/FlowLayout.h"
#include "theme/QuillstoneAppearanceMode.h"
#include "theme/QuillstoneAssets.h"
#include "theme/QuillstonePalette.h"
#include "theme/QuillstoneSymbols.h"
#include "theme/QuillstoneTheme.h"
#include "theme/QuillstoneTypography.h"
#include "theme/SoberButton.h"

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

using namespace quillstone;
namespace fs = std::filesystem;

namespace {

// NaN compares false with everything, so a limit written only with < and > would let it through.
// The tables below state the result expected for it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

TEST(AppearanceMode, RawValuesLabelsAndSchemes)
{
    using namespace QuillstoneAppearanceModes;
    // The order of allCases is part of the contract: light first, then dark.
    EXPECT_EQ(allCases[0], QuillstoneAppearanceMode::editorialLight);
    EXPECT_EQ(allCases[1], QuillstoneAppearanceMode::graphiteDark);
    struct Case {
        QuillstoneAppearanceMode mode;
        const char* raw;
        bool dark;
        const char* english;
        const char* spanish;
    } cases[] = {{QuillstoneAppearanceMode::editorialLight, "editorial_light", false, "Light", "Claro"},
                 {QuillstoneAppearanceMode::graphiteDark, "graphite_dark", true, "Graphite", "Grafito"}};
    for (const Case& c : cases) {
        EXPECT_EQ(rawValue(c.mode), QString::fromLatin1(c.raw));
        EXPECT_EQ(fromRawValue(QString::fromLatin1(c.raw)), c.mode);
        EXPECT_EQ(isDark(c.mode), c.dark);
        EXPECT_EQ(label(c.mode, AppLanguage::english), QString::fromLatin1(c.english));
        EXPECT_EQ(label(c.mode, AppLanguage::spanish), QString::fromLatin1(c.spanish));
        // With the same seed, a mode must hash exactly like its raw text, so the hash does not
        // depend on the numeric value of the enum.
        EXPECT_EQ(qHash(c.mode, 7), qHash(rawValue(c.mode), 7));
    }
    // Parsing is exact: wrong case, a trailing space, an empty text or a shortened name gives no
    // value instead of a nearest match.
    for (const char* bad : {"", "Editorial_Light", "graphite_dark ", "dark", "light"}) {
        EXPECT_FALSE(fromRawValue(QString::fromLatin1(bad)).has_value()) << bad;
    }
    // Coded as the raw value text.
    for (QuillstoneAppearanceMode mode : allCases) {
        const nlohmann::json j = mode;
        EXPECT_EQ(j, nlohmann::json(rawValue(mode).toStdString()));
        EXPECT_EQ(j.get<QuillstoneAppearanceMode>(), mode);
    }
    // An unknown text, a value of the wrong type and a JSON null must all throw the same error;
    // none of them falls back to a default mode.
    for (const nlohmann::json& bad : {nlohmann::json("sepia"), nlohmann::json(1), nlohmann::json()}) {
        EXPECT_THROW(bad.get<QuillstoneAppearanceMode>(), JsonDecodingError) << bad.dump();
    }
}

TEST(Palette, BothPalettesFieldByField)
{
    const QuillstonePalette& l = QuillstonePalette::editorialLight();
    const QuillstonePalette& d = QuillstonePalette::graphiteDark();
    // Each row pairs the stored number with the getter that turns it into a colour, through member
    // pointers, so one loop checks both forms in both palettes. A new palette field needs a row
    // here to be covered.
    struct Row {
        const char* field;
        std::uint32_t QuillstonePalette::*hex;
        QColor (QuillstonePalette::*getter)() const;
        std::uint32_t light, dark;
    } rows[] = {
        {"windowBg", &QuillstonePalette::windowBgHex, &QuillstonePalette::windowBg, 0xF6F5F2, 0x1B1C20},
        {"sidebarBg", &QuillstonePalette::sidebarBgHex, &QuillstonePalette::sidebarBg, 0xEFECE6, 0x17181C},
        {"listBg", &QuillstonePalette::listBgHex, &QuillstonePalette::listBg, 0xFAF9F6, 0x1E2025},
        {"elevatedBg", &QuillstonePalette::elevatedBgHex, &QuillstonePalette::elevatedBg, 0xFFFFFF, 0x23262D},
        {"paperBg", &QuillstonePalette::paperBgHex, &QuillstonePalette::paperBg, 0xFFFFFF, 0xF5F4F0},
        {"hairlineBorder", &QuillstonePalette::hairlineBorderHex, &QuillstonePalette::hairlineBorder, 0xDFDDD6, 0x2B2E35},
        {"strongBorder", &QuillstonePalette::strongBorderHex, &QuillstonePalette::strongBorder, 0xC9C6BE, 0x3A3E47},
        {"inkPrimary", &QuillstonePalette::inkPrimaryHex, &QuillstonePalette::inkPrimary, 0x141518, 0xF1F2F4},
        {"inkSecondary", &QuillstonePalette::inkSecondaryHex, &QuillstonePalette::inkSecondary, 0x52565E, 0xA3A8B3},
        {"inkMuted", &QuillstonePalette::inkMutedHex, &QuillstonePalette::inkMuted, 0x7A7F89, 0x757A86},
        {"activeRowBg", &QuillstonePalette::activeRowBgHex, &QuillstonePalette::activeRowBg, 0xEAE7DF, 0x282C34},
        {"activeBarAccent", &QuillstonePalette::activeBarAccentHex, &QuillstonePalette::activeBarAccent, 0x1E293B, 0xE2E5EC},
        {"accentBg", &QuillstonePalette::accentBgHex, &QuillstonePalette::accentBg, 0x181A1F, 0xECEDEF},
        {"accentFg", &QuillstonePalette::accentFgHex, &QuillstonePalette::accentFg, 0xFFFFFF, 0x141518},
        {"viewerStageBg", &QuillstonePalette::viewerStageBgHex, &QuillstonePalette::viewerStageBg, 0xE9E6DE, 0x15161A},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(l.*(r.hex), r.light) << r.field;
        EXPECT_EQ(d.*(r.hex), r.dark) << r.field;
        for (auto [palette, hex] : {std::pair{&l, r.light}, std::pair{&d, r.dark}}) {
            const QColor c = (palette->*(r.getter))();
            // rgb() carries alpha in its top byte, so the mask leaves only the 0xRRGGBB part to
            // compare.
            EXPECT_EQ(c.rgb() & 0xFFFFFF, hex) << r.field;
            EXPECT_EQ(c.alpha(), 255) << r.field;
            EXPECT_EQ(c.spec(), QColor::Rgb) << r.field;
        }
    }
    EXPECT_EQ(l.mode, QuillstoneAppearanceMode::editorialLight);
    EXPECT_EQ(d.mode, QuillstoneAppearanceMode::graphiteDark);
    EXPECT_EQ(QuillstonePalette::forMode(QuillstoneAppearanceMode::graphiteDark), d);
    EXPECT_EQ(QuillstonePalette::forMode(QuillstoneAppearanceMode::editorialLight), l);
    EXPECT_NE(l, d);
    QuillstonePalette changed = l;
    // One step in the blue byte, 0x89 to 0x8A, is enough to make two palettes unequal.
    changed.inkMutedHex = 0x7A7F8A;
    EXPECT_NE(changed, l);
    changed = l;
    // The mode takes part in equality too: here all colours still match and the palettes must
    // differ.
    changed.mode = QuillstoneAppearanceMode::graphiteDark;
    EXPECT_NE(changed, l);
    EXPECT_EQ(QuillstonePalette::color(0x102030, 0.5).rgb() & 0xFFFFFF, 0x102030u);
    EXPECT_NEAR(QuillstonePalette::color(0x102030, 0.5).alphaF(), 0.5, 0.01);
}

TEST(ThemeColours, EvidenceAndRefusalConstants)
{
    const QColor fill = QuillstoneTheme::evidenceHighlightFillColor();
    // Rebuilding the colour from red, green and blue drops its alpha, which is then checked
    // separately with a tolerance because QColor stores it as an integer.
    EXPECT_EQ(QColor(fill.red(), fill.green(), fill.blue()), QColor(242, 194, 48));
    EXPECT_NEAR(fill.alphaF(), 0.34, 0.005);
    const QColor rule = QuillstoneTheme::evidenceHighlightRuleColor();
    EXPECT_EQ(QColor(rule.red(), rule.green(), rule.blue()), QColor(196, 142, 18));
    EXPECT_NEAR(rule.alphaF(), 0.55, 0.005);
    EXPECT_EQ(QuillstoneTheme::restrictedInk(QuillstoneAppearanceMode::editorialLight), QColor(0x99, 0x1B, 0x1B));
    EXPECT_EQ(QuillstoneTheme::restrictedInk(QuillstoneAppearanceMode::graphiteDark), QColor(0xFC, 0xA5, 0xA5));
    EXPECT_EQ(QuillstoneTheme::restrictedBg(QuillstoneAppearanceMode::editorialLight), QColor(0xFE, 0xF2, 0xF2));
    EXPECT_EQ(QuillstoneTheme::restrictedBg(QuillstoneAppearanceMode::graphiteDark), QColor(0x2A, 0x1D, 0x20));
    // One shared object, created once.
    EXPECT_EQ(&QuillstoneTheme::evidenceHighlightFillColor(), &QuillstoneTheme::evidenceHighlightFillColor());
}

TEST(ThemeColours, ApplicationPaletteFollowsTheMode)
{
    for (QuillstoneAppearanceMode mode : QuillstoneAppearanceModes::allCases) {
        const QuillstonePalette& p = QuillstonePalette::forMode(mode);
        // Building the palette changes nothing in the application; only applyAppearance below
        // installs it. Disabled text has to take the muted ink, not the primary one.
        const QPalette pal = QuillstoneTheme::applicationPalette(mode);
        EXPECT_EQ(pal.color(QPalette::Active, QPalette::Window), p.windowBg());
        EXPECT_EQ(pal.color(QPalette::Active, QPalette::WindowText), p.inkPrimary());
        EXPECT_EQ(pal.color(QPalette::Active, QPalette::Base), p.elevatedBg());
        EXPECT_EQ(pal.color(QPalette::Active, QPalette::Text), p.inkPrimary());
        EXPECT_EQ(pal.color(QPalette::Disabled, QPalette::Text), p.inkMuted());
    }
    // Dark goes first and light second, which proves that a switch replaces the earlier palette
    // and leaves the application light for whatever runs next.
    QuillstoneTheme::applyAppearance(*qApp, QuillstoneAppearanceMode::graphiteDark);
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QuillstonePalette::graphiteDark().windowBg());
    QuillstoneTheme::applyAppearance(*qApp, QuillstoneAppearanceMode::editorialLight);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QuillstonePalette::editorialLight().windowBg());
}

TEST(Typography, ClampedScale)
{
    // The result is rounded to two decimals and held within 0.9 to 1.5: 1.234 gives 1.23, 1.235
    // gives 1.24 and 2 gives 1.5. NaN counts as the lower limit, and each infinity goes to the
    // limit on its side.
    const std::pair<double, double> cases[] = {
        {0.5, 0.9}, {0.9, 0.9}, {0.899, 0.9}, {1.234, 1.23}, {1.235, 1.24}, {1.45, 1.45},
        {2, 1.5},   {1.5, 1.5}, {kNaN, 0.9},   {kInf, 1.5},    {-kInf, 0.9},   {-3, 0.9},
    };
    for (auto [in, out] : cases) {
        EXPECT_DOUBLE_EQ(QuillstoneTypography::clampedScale(in), out) << in;
    }
}

TEST(Typography, SteppedScale)
{
    // The steps are 0.9, 1.0, 1.15, 1.3 and 1.45. A value very close to a step counts as being on
    // it: going up, 1.14 moves on to 1.3 while 1.12 stops at 1.15. Only the sign of the direction
    // matters, so 5 moves one step, and 0 returns to 1.0. Out-of-range input behaves like the
    // nearest limit: 0.5 going up gives 1.0, and infinity going down gives 1.45.
    struct Case {
        double from;
        int direction;
        double out;
    } cases[] = {
        {1.0, 1, 1.15},  {1.12, 1, 1.15}, {1.14, 1, 1.3},  {1.45, 1, 1.45}, {1.5, 1, 1.45},  {0.9, -1, 0.9},
        {1.0, -1, 0.9},  {1.16, -1, 1.0}, {1.3, -1, 1.15}, {0.5, 1, 1.0},   {1.3, 0, 1.0},   {0.9, 0, 1.0},
        {kNaN, 1, 1.0},   {1.15, 5, 1.3},  {1.15, -7, 1.0}, {kInf, -1, 1.45},  {1.45, -1, 1.3},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(QuillstoneTypography::steppedScale(c.from, c.direction), c.out)
            << c.from << " direction " << c.direction;
    }
}

TEST(Typography, PercentageString)
{
    // Halves round away from zero: 0.005 is 0.5 percent and shows as 1%, and -0.005 as -1%.
    // Rounding also matters for 1.15, since 1.15 x 100 falls just below 115 in binary and cutting
    // it off would show 114%.
    const std::pair<double, const char*> cases[] = {
        {1.0, "100%"}, {1.15, "115%"}, {0.88, "88%"}, {0.9, "90%"}, {1.45, "145%"}, {0.005, "1%"},
        {-0.005, "-1%"}, {0, "0%"},
    };
    for (auto [in, out] : cases) {
        EXPECT_EQ(QuillstoneTypography::percentageString(in), QString::fromUtf8(out)) << in;
    }
    // Nothing outside the integer range is ever converted.
    for (double bad : {kNaN, kInf, -kInf, 1e17, -1e17, std::numeric_limits<double>::max()}) {
        EXPECT_EQ(QuillstoneTypography::percentageString(bad), QString::fromUtf8("—%")) << bad;
    }
}

TEST(Typography, FontRolesUseInterWithRealWeights)
{
    // Without the registered faces Qt would substitute another family and the checks below would
    // measure that one, so a failure stops the test here.
    ASSERT_TRUE(QuillstoneTypography::registerFonts());
    using namespace QuillstoneTypography;
    // base is the size at scale 1.0; make is the role's own function, which takes the scale.
    struct Role {
        const char* name;
        QFont (*make)(double);
        double base;
        QFont::Weight weight;
        bool mono;
    } roles[] = {
        {"sectionLabel", sectionLabel, 11, QFont::Medium, false},
        {"metadata", metadata, 11.5, QFont::Normal, false},
        {"metadataMono", metadataMono, 11.5, QFont::Normal, true},
        {"controlSmall", controlSmall, 12, QFont::Medium, false},
        {"sidebarRowTitle", sidebarRowTitle, 13, QFont::Medium, false},
        {"extractBody", extractBody, 13, QFont::Normal, false},
        {"buttonPrimary", buttonPrimary, 13, QFont::DemiBold, false},
        {"toolbarBrand", toolbarBrand, 14, QFont::DemiBold, false},
        {"searchInput", searchInput, 14, QFont::Normal, false},
        {"protagonistTitle", protagonistTitle, 15.5, QFont::DemiBold, false},
        {"sheetTitle", sheetTitle, 17, QFont::DemiBold, false},
        {"emptyHero", emptyHero, 18, QFont::DemiBold, false},
    };
    for (const Role& r : roles) {
        for (double s : {1.0, 1.45}) {
            const QFont f = r.make(s);
            // Sizes grow in direct proportion and are not rounded to whole points: 11.5 at 1.45
            // must give 16.675.
            EXPECT_NEAR(pointsOf(f), r.base * s, 1e-6) << r.name;
            // QFontInfo describes the font that was really matched, while QFont only repeats what
            // was asked for.
            const QFontInfo info(f);
            EXPECT_EQ(info.family(), QString::fromLatin1(r.mono ? monospacedFamilyName : familyName)) << r.name;
            if (!r.mono) {
                // The matched face has the asked weight: no synthetic bold.
                EXPECT_EQ(info.weight(), int(r.weight)) << r.name;
            }
        }
    }
    // The minimum height is 32 times the scale, so 1.45 gives 46.4; rounding is left to the
    // widget.
    EXPECT_DOUBLE_EQ(controlMinHeight(1.0), 32);
    EXPECT_DOUBLE_EQ(controlMinHeight(1.45), 46.4);
    // One point is one device-independent pixel.
    EXPECT_EQ(QFontInfo(font(20, QFont::Normal)).pixelSize(), 20);
}

TEST(ButtonStyles, PaddingsStopGrowingFontsAndHeightFollow)
{
    // Horizontal padding stops growing at 1.15 and vertical padding at 1.12. At 1.3 the accent
    // button therefore has 14 x 1.15 = 16.1 and 7 x 1.12 = 7.84, the same as at 1.45.
    struct Case {
        double s;
        double accentH, accentV, secondaryH, secondaryV;
    } cases[] = {
        {1.0, 14, 7, 12, 6},
        {1.12, 14 * 1.12, 7 * 1.12, 12 * 1.12, 6 * 1.12},
        {1.3, 14 * 1.15, 7 * 1.12, 12 * 1.15, 6 * 1.12},
        {1.45, 14 * 1.15, 7 * 1.12, 12 * 1.15, 6 * 1.12},
    };
    const QuillstonePalette& p = QuillstonePalette::graphiteDark();
    for (const Case& c : cases) {
        const SoberButtonLook a = SoberAccentButtonStyle{p, c.s}.look();
        const SoberButtonLook b = SoberSecondaryButtonStyle{p, c.s}.look();
        EXPECT_NEAR(a.horizontalPadding, c.accentH, 1e-9) << c.s;
        EXPECT_NEAR(a.verticalPadding, c.accentV, 1e-9) << c.s;
        EXPECT_NEAR(b.horizontalPadding, c.secondaryH, 1e-9) << c.s;
        EXPECT_NEAR(b.verticalPadding, c.secondaryV, 1e-9) << c.s;
        // Fonts and minimum heights have no such cap: at 1.45 the accent font is 13 x 1.45 = 18.85
        // and both heights are 46.4.
        EXPECT_NEAR(QuillstoneTypography::pointsOf(a.font), 13 * c.s, 1e-6);
        EXPECT_NEAR(QuillstoneTypography::pointsOf(b.font), 12 * c.s, 1e-6);
        EXPECT_EQ(a.font.weight(), QFont::DemiBold);
        EXPECT_EQ(b.font.weight(), QFont::Medium);
        EXPECT_NEAR(a.minimumHeight, 32 * c.s, 1e-9);
        EXPECT_NEAR(b.minimumHeight, 32 * c.s, 1e-9);
    }
    const SoberButtonLook a = SoberAccentButtonStyle{p, 1.0}.look();
    EXPECT_EQ(a.foreground, p.accentFg());
    EXPECT_EQ(a.background, p.accentBg());
    // Pressing the accent button shows through its alpha, whereas the secondary button below
    // changes to another palette colour.
    EXPECT_NEAR(a.pressedBackground.alphaF(), 0.85, 0.01);
    EXPECT_FALSE(a.border.has_value());
    const SoberButtonLook b = SoberSecondaryButtonStyle{p, 1.0}.look();
    EXPECT_EQ(b.foreground, p.inkPrimary());
    EXPECT_EQ(b.background, p.elevatedBg());
    EXPECT_EQ(b.pressedBackground, p.activeRowBg());
    // Comparing the optional with a plain colour also fails when there is no border at all.
    EXPECT_EQ(b.border, p.hairlineBorder());

    SoberButton button(QStringLiteral("Save"), SoberAccentButtonStyle{p, 1.45});
    EXPECT_GE(button.sizeHint().height(), 47); // 32 x 1.45 = 46.4, rounded up
}

TEST(Symbols, EveryNamedSymbolDrawsInItsInk)
{
    const QColor ink(0x99, 0x1B, 0x1B);
    for (const QString& name : QuillstoneSymbols::names()) {
        ASSERT_TRUE(QuillstoneSymbols::exists(name)) << name.toStdString();
        // 24 points at a pixel ratio of 2.0 must give a 48 x 48 image.
        const QImage image = QuillstoneSymbols::pixmap(name, ink, 24, QFont::Normal, 2.0).toImage();
        ASSERT_EQ(image.size(), QSize(48, 48)) << name.toStdString();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Edge pixels are blended and partly transparent, so only fully opaque ones are
                // compared with the ink.
                if (c.alpha() == 255) {
                    ++inked;
                    EXPECT_EQ(c.rgb(), ink.rgb()) << name.toStdString();
                }
            }
        }
        // Guards against a symbol that loads but draws nothing, which the colour check alone would
        // pass.
        EXPECT_GT(inked, 20) << name.toStdString();
        EXPECT_FALSE(QuillstoneSymbols::icon(name, ink).isNull());
    }
    // Names are looked up as they stand: a file extension or a path makes a known symbol unknown,
    // and the pixmap is then null, not a placeholder.
    for (const char* unknown : {"", "nope", "../xmark", "xmark.svg"}) {
        EXPECT_FALSE(QuillstoneSymbols::exists(QString::fromLatin1(unknown))) << unknown;
        EXPECT_TRUE(QuillstoneSymbols::pixmap(QString::fromLatin1(unknown), ink, 12).isNull()) << unknown;
    }
    // A heavier weight covers more of the square.
    auto coverage = [&](QFont::Weight w) {
        const QImage image = QuillstoneSymbols::pixmap(QStringLiteral("xmark"), ink, 32, w).toImage();
        // Adding up alpha instead of counting pixels lets partly covered edges contribute, so a
        // slightly thicker stroke still shows in the sum.
        long sum = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                sum += image.pixelColor(x, y).alpha();
            }
        }
        return sum;
    };
    EXPECT_GT(coverage(QFont::DemiBold), coverage(QFont::Normal));
}

namespace {

// Stands in for an item that ignores the width it is offered. The size is captured by value
// because the function is called long after this one has returned.
FlowLayout::Measure fixed(double w, double h)
{
    return [w, h](double) { return QSizeF(w, h); };
}

} // namespace

TEST(FlowLayout, MeasuringRows)
{
    // With gaps of 8 across and 6 down, two items of 100 need exactly 208 and stay together at
    // that width. At 250 a third would need 316, so it wraps, and the height is 25 + 6 + 10 = 41:
    // the tallest item of the first row, the gap, then the second row. A finite proposal comes
    // back as the width, while an infinite or NaN one gives the widest row, here 50 + 8 + 60 =
    // 118. Measuring allows no overflow: 208.3 in 208 already wraps.
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> items;
        double proposal;
        QSizeF expected;
    } cases[] = {
        {"no items, finite", {}, 300, {300, 0}},
        {"no items, no width", {}, kInf, {0, 0}},
        {"no items, NaN width", {}, kNaN, {0, 0}},
        {"one row keeps the proposal as width", {{50, 20}, {60, 30}}, 300, {300, 30}},
        {"no width: widest row", {{50, 20}, {60, 30}}, kInf, {50 + 8 + 60, 30}},
        {"wraps when the next does not fit", {{100, 20}, {100, 25}, {100, 10}}, 250, {250, 25 + 6 + 10}},
        {"exact fit stays", {{100, 20}, {100, 20}}, 208, {208, 20}},
        {"too wide on an empty row stays there", {{400, 20}}, 100, {100, 20}},
        {"too wide after another wraps once", {{50, 20}, {400, 30}, {40, 10}}, 100, {100, 20 + 6 + 30 + 6 + 10}},
        {"overflow of 0.3 counts on the next row", {{100, 20}, {100.3, 20}}, 208, {208, 20 + 6 + 20}},
    };
    for (const Case& c : cases) {
        std::vector<FlowLayout::Measure> items;
        for (auto [w, h] : c.items) {
            items.push_back(fixed(w, h));
        }
        const QSizeF size = FlowLayout::sizeThatFits(items, c.proposal, 8, 6);
        EXPECT_NEAR(size.width(), c.expected.width(), 1e-9) << c.name;
        EXPECT_NEAR(size.height(), c.expected.height(), 1e-9) << c.name;
    }
    // Items see no width when the proposal has none.
    double seen = 0;
    // seen starts at 0, so the check also fails if the item is never measured. A NaN proposal must
    // reach items as infinity, not as NaN.
    FlowLayout::sizeThatFits({[&](double w) { seen = w; return QSizeF(1, 1); }}, kNaN, 8, 6);
    EXPECT_TRUE(std::isinf(seen));
}

TEST(FlowLayout, PlacingRows)
{
    // Placing uses the same gaps as measuring but starts from the corner of the bounds: the second
    // item sits at x = 10 + 50 + 8 = 68. It also accepts a small overflow that measuring does not:
    // 208.3 in 208 stays in the row at its full width, while 208.6 wraps to y = 20 + 6 = 26. An
    // item wider than the bounds is cut to their width, and the next one goes below it.
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> items;
        QRectF bounds;
        std::vector<QRectF> expected;
    } cases[] = {
        {"one row from the top left", {{50, 20}, {60, 30}}, {10, 5, 300, 100}, {{10, 5, 50, 20}, {68, 5, 60, 30}}},
        {"wrap below the tallest",
         {{100, 20}, {100, 25}, {100, 10}},
         {0, 0, 250, 100},
         {{0, 0, 100, 20}, {108, 0, 100, 25}, {0, 31, 100, 10}}},
        {"overflow of 0.3 stays in the row", {{100, 20}, {100.3, 20}}, {0, 0, 208, 50}, {{0, 0, 100, 20}, {108, 0, 100.3, 20}}},
        {"overflow of 0.6 wraps", {{100, 20}, {100.6, 20}}, {0, 0, 208, 50}, {{0, 0, 100, 20}, {0, 26, 100.6, 20}}},
        {"too wide is narrowed to the bounds", {{400, 20}, {30, 10}}, {0, 0, 100, 50}, {{0, 0, 100, 20}, {0, 26, 30, 10}}},
    };
    for (const Case& c : cases) {
        std::vector<FlowLayout::Measure> items;
        for (auto [w, h] : c.items) {
            items.push_back(fixed(w, h));
        }
        const std::vector<QRectF> frames = FlowLayout::placeSubviews(items, c.bounds, 8, 6);
        // The sizes must match before the loop indexes both vectors.
        ASSERT_EQ(frames.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_NEAR(frames[i].x(), c.expected[i].x(), 1e-9) << c.name << " item " << i;
            EXPECT_NEAR(frames[i].y(), c.expected[i].y(), 1e-9) << c.name << " item " << i;
            EXPECT_NEAR(frames[i].width(), c.expected[i].width(), 1e-9) << c.name << " item " << i;
            EXPECT_NEAR(frames[i].height(), c.expected[i].height(), 1e-9) << c.name << " item " << i;
        }
    }
}

TEST(FlowLayout, WrapsWidgetsAtTheParentsWidth)
{
    QWidget host;
    auto* flow = new FlowLayout(&host, 8, 8);
    std::vector<QWidget*> chips;
    for (int i = 0; i < 5; ++i) {
        auto* chip = new QWidget;
        chip->setFixedSize(100, 30);
        // The chip is created without a parent; adding it to the layout installed on host makes it
        // a child of host, which then deletes it.
        flow->addWidget(chip);
        chips.push_back(chip);
    }
    EXPECT_TRUE(flow->hasHeightForWidth());
    // The size hint knows no width, so it describes all chips in one row: 5 x 100 + 4 x 8 = 532
    // wide.
    EXPECT_EQ(flow->sizeHint(), QSize(5 * 100 + 4 * 8, 30));
    EXPECT_EQ(flow->heightForWidth(532), 30);
    // One pixel short of 532 pushes the fifth chip to a second row, 68 high. At 216 two chips fit
    // (208) and a third does not (316), which gives rows of 2, 2 and 1 and a height of 106.
    EXPECT_EQ(flow->heightForWidth(531), 30 + 8 + 30);
    EXPECT_EQ(flow->heightForWidth(216), 30 + 8 + 30 + 8 + 30);
    // Three chips need 316 and fit in 330; a fourth would need 424. So chip 3 opens the second row
    // at y = 30 + 8 = 38.
    host.resize(330, flow->heightForWidth(330));
    host.show();
    QApplication::processEvents();
    EXPECT_EQ(chips[0]->geometry(), QRect(0, 0, 100, 30));
    EXPECT_EQ(chips[2]->geometry(), QRect(216, 0, 100, 30));
    EXPECT_EQ(chips[3]->geometry(), QRect(0, 38, 100, 30));
    // A hidden chip takes no space and no gap, so chip 3 moves up into the third place of the
    // first row, at x = 216.
    chips[1]->hide();
    QApplication::processEvents();
    EXPECT_EQ(chips[3]->geometry(), QRect(216, 0, 100, 30));
}

TEST(Assets, LookupOrderAgainstTheResourceRoot)
{
    test::ScratchDir dir;
    auto png = [](const fs::path& file, QColor colour) {
        fs::create_directories(file.parent_path());
        // A solid colour marks each file. PNG is lossless, so one pixel of the loaded image tells
        // which file was chosen.
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
    };
    // A null image gives an invalid colour, which matches none of the expected ones, so a failed
    // load shows up as a mismatch.
    auto colourOf = [](const QImage& image) { return image.isNull() ? QColor() : image.pixelColor(0, 0); };
    // The root is shared by the whole process, so it has to be reset at the end of this test.
    QuillstoneAssets::setResourceRoot(QString::fromStdString(dir.path().string()));

    // "@2x" wins whatever the name order.
    png(dir / "Assets.xcassets/Seal.imageset/a_plain.png", Qt::red);
    png(dir / "Assets.xcassets/Seal.imageset/z_seal@2x.png", Qt::green);
    EXPECT_EQ(colourOf(QuillstoneAssets::loadImage(QStringLiteral("Seal"))), QColor(Qt::green));

    // brand_icon.png wins unless an "@2x" file comes first.
    png(dir / "Resources/Assets.xcassets/Brand.imageset/a.png", Qt::red);
    // a.png comes first by name, so blue shows that brand_icon.png is preferred. This set also
    // lies under Resources, a second place where catalogues are searched.
    png(dir / "Resources/Assets.xcassets/Brand.imageset/brand_icon.png", Qt::blue);
    EXPECT_EQ(colourOf(QuillstoneAssets::loadImage(QStringLiteral("Brand"))), QColor(Qt::blue));
    png(dir / "Resources/Assets.xcassets/Brand.imageset/a@2x.png", Qt::green);
    EXPECT_EQ(colourOf(QuillstoneAssets::loadImage(QStringLiteral("Brand"))), QColor(Qt::green));

    // Without a preferred file: the first in name order; an unreadable
    // preferred file falls back to it.
    fs::create_directories(dir / "Step.imageset");
    // Carries the preferred name but cannot be decoded. The lookup must go on to b.png, the first
    // by name, and not give up.
    test::writeBytes(dir / "Step.imageset/shot@2x.png", "not a png");
    png(dir / "Step.imageset/b.png", Qt::yellow);
    png(dir / "Step.imageset/c.png", Qt::red);
    EXPECT_EQ(colourOf(QuillstoneAssets::loadImage(QStringLiteral("Step"))), QColor(Qt::yellow));

    // A plain file at the root comes before every image set.
    png(dir / "Seal.png", Qt::cyan);
    EXPECT_EQ(colourOf(QuillstoneAssets::loadImage(QStringLiteral("Seal"))), QColor(Qt::cyan));

    // The final walk finds a set deep inside another folder.
    png(dir / "deep/er/Hidden.imageset/x.PNG", Qt::magenta);
    EXPECT_EQ(colourOf(QuillstoneAssets::loadImage(QStringLiteral("Hidden"))), QColor(Qt::magenta));

    // Nothing, and names that would leave the root.
    png(dir / "outside.png", Qt::black);
    // A name is a single name, not a path: Hidden loads just above, but the same set written with
    // its folders gives a null image.
    for (const char* name : {"Missing", "", "..", "deep/er/Hidden", "../outside"}) {
        EXPECT_TRUE(QuillstoneAssets::loadImage(QString::fromLatin1(name)).isNull()) << name;
    }
    QuillstoneAssets::setResourceRoot(QString());
    // After the reset the root must be a usable default and not stay empty.
    EXPECT_FALSE(QuillstoneAssets::resourceRoot().isEmpty());
}

TEST(ThemeShots, ButtonsCardsAndSymbolsInBothAppearances)
{
    QuillstoneTypography::registerFonts();
    for (QuillstoneAppearanceMode mode : QuillstoneAppearanceModes::allCases) {
        for (double s : {1.0, 1.45}) {
            const QuillstonePalette& p = QuillstonePalette::forMode(mode);
            QWidget root;
            // Makes the widget paint its own background from the Window colour set below.
            root.setAutoFillBackground(true);
            QPalette pal = root.palette();
            pal.setColor(QPalette::Window, p.windowBg());
            root.setPalette(pal);
            auto* column = new QVBoxLayout(&root);
            column->setContentsMargins(20, 20, 20, 20);
            column->setSpacing(12);
            // Created without a parent; addLayout below hands it to the column, and its buttons
            // become children of root.
            auto* flow = new FlowLayout(8, 8);
            auto* accent = new SoberButton(QStringLiteral("Copy invitation"), SoberAccentButtonStyle{p, s});
            accent->setSymbol(QStringLiteral("square.on.square"), 13 * s);
            flow->addWidget(accent);
            flow->addWidget(new SoberButton(QStringLiteral("Open original"), SoberSecondaryButtonStyle{p, s}));
            flow->addWidget(new SoberButton(QStringLiteral("Save evidence"), SoberSecondaryButtonStyle{p, s}));
            column->addLayout(flow);
            // One card in each state, so a single picture shows active and inactive side by side.
            for (bool active : {true, false}) {
                auto* card = new EditorialCard(p, active);
                auto* inside = new QVBoxLayout(card);
                inside->setContentsMargins(14, 14, 14, 14);
                auto* title = new QLabel(QStringLiteral("Contrato de obra · cláusula 4.2"));
                title->setFont(QuillstoneTypography::sidebarRowTitle(s));
                QPalette lp = title->palette();
                lp.setColor(QPalette::WindowText, p.inkPrimary());
                title->setPalette(lp);
                inside->addWidget(title);
                auto* body = new QLabel(QStringLiteral("El contratista responde por los vicios ocultos de la obra."));
                body->setFont(QuillstoneTypography::extractBody(s));
                // The title already holds its own copy of this palette, so changing lp affects
                // only the body text.
                lp.setColor(QPalette::WindowText, p.inkSecondary());
                body->setPalette(lp);
                inside->addWidget(body);
                column->addWidget(card);
            }
            auto* symbols = new QLabel;
            // Each symbol gets a cell 30 wide and is drawn 20 x 20, both scaled. The step below is
            // cut to a whole number, 43 instead of 43.5 at 1.45, so the row never runs past the
            // strip.
            QPixmap strip(int(QuillstoneSymbols::names().size() * 30 * s), int(24 * s));
            // A new QPixmap has undefined content, so it must be cleared before anything is drawn
            // on it.
            strip.fill(Qt::transparent);
            {
                // The inner block ends the painter before the strip is handed to the label; a
                // pixmap should not be copied while it is being painted.
                QPainter painter(&strip);
                int x = 0;
                for (const QString& name : QuillstoneSymbols::names()) {
                    QuillstoneSymbols::paint(painter, QRectF(x, 0, 20 * s, 20 * s), name, p.inkSecondary(),
                                             QFont::Medium);
                    x += int(30 * s);
                }
            }
            symbols->setPixmap(strip);
            column->addWidget(symbols);
            // The width is fixed and the height comes from the size hint, so the picture grows
            // with the scaled content.
            root.resize(int(560 * s), root.sizeHint().height());
            root.show();
            QApplication::processEvents();
            // Two fixed decimals give names ending in 1.00 and 1.45.
            const QString name = QStringLiteral("theme-%1-%2")
                                     .arg(QuillstoneAppearanceModes::rawValue(mode))
                                     .arg(QString::number(s, 'f', 2));
            test::saveWidgetShot(root, name);
            // The accent button is filled with the accent colour.
            const QImage shot = accent->grab().toImage();
            // x = 8 lies inside the left padding, which is at least 14, and half the height keeps
            // clear of the corners, so the pixel shows plain background and no symbol or text.
            EXPECT_EQ(shot.pixelColor(8, shot.height() / 2).rgb(), p.accentBg().rgb());
        }
    }
}
