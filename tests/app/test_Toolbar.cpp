/*
 * Drives the toolbar through real button clicks and checks both ends of the link: what the view
 * model and its settings hold, and what the widgets show. A test builds a fixture, puts a toolbar
 * on its model, changes state through the model or a click, and then compares. Model and settings
 * values are read straight after a click, while widget texts, colours and sizes are read only
 * after settle() has let the toolbar catch up. Reading a widget earlier could see the previous
 * state.
 */
#include "app/support/WindowModelFixture.h"

#include "theme/QuillstonePalette.h"
#include "theme/QuillstoneTypography.h"
#include "window/TopToolbarView.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillstone;
using quillstone::test::WindowModelFixture;

TEST(Toolbar, StepButtonsThresholdsAndTheLadder)
{
    WindowModelFixture fixture;
    VaultViewModel& vm = fixture.vm();
    TopToolbarView toolbar(vm);
    toolbar.resize(1440, 60);
    toolbar.show();

    struct Case {
        double scale;
        bool decreaseEnabled;
        bool increaseEnabled;
        const char* percentage;
    };
    // The neighbouring values pin each threshold. A- is off at 0.91 and on from 0.92, although
    // 0.91 is still above the lowest step of 0.9; A+ is on at 1.43 and off from 1.44, although the
    // top step is 1.45.
    const Case states[] = {
        {0.9, false, true, "90%"},  {0.91, false, true, "91%"}, {0.92, true, true, "92%"},
        {1.43, true, true, "143%"}, {1.44, true, false, "144%"}, {1.5, true, false, "150%"},
    };
    for (const Case& c : states) {
        vm.setUIScale(c.scale);
        WindowModelFixture::settle();
        EXPECT_EQ(toolbar.decreaseButton()->isEnabled(), c.decreaseEnabled) << c.scale;
        EXPECT_EQ(toolbar.increaseButton()->isEnabled(), c.increaseEnabled) << c.scale;
        EXPECT_EQ(toolbar.percentageButton()->text(), QString::fromUtf8(c.percentage));
    }
    // A disabled step is drawn muted at 0.45.
    vm.setUIScale(0.9);
    WindowModelFixture::settle();
    // The style sheet is compared as text, so the spaces and the three decimals of the alpha are
    // part of what must match.
    EXPECT_TRUE(toolbar.decreaseButton()->styleSheet().contains(QStringLiteral("rgba(122, 127, 137, 0.450)")));

    struct Step {
        double from;
        int direction; // +1 A+, -1 A-, 0 the percentage
        double expected;
    };
    // The steps are 0.9, 1.0, 1.15, 1.3 and 1.45. A scale within 0.01 of a step counts as being on
    // it: 1.14 goes up to 1.3 and 1.16 down to 1.0, both passing 1.15, while 1.12 is far enough
    // away to stop at 1.15. From 1.5, above the ladder, A- returns to 1.45.
    const Step steps[] = {
        {1.0, +1, 1.15}, {1.15, +1, 1.3}, {1.3, +1, 1.45}, {1.45, -1, 1.3}, {1.14, +1, 1.3},
        {1.16, -1, 1.0}, {1.12, +1, 1.15}, {1.5, -1, 1.45}, {1.3, 0, 1.0},  {0.92, -1, 0.9},
    };
    for (const Step& s : steps) {
        vm.setUIScale(s.from);
        // The button's enabled state must follow the new scale before the click, since a disabled
        // button ignores the mouse.
        WindowModelFixture::settle();
        QPushButton* button = s.direction > 0   ? toolbar.increaseButton()
                              : s.direction < 0 ? toolbar.decreaseButton()
                                                : toolbar.percentageButton();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_DOUBLE_EQ(vm.uiScale(), s.expected) << s.from << " " << s.direction;
        // A missing key would read as 0.0, so this also proves that the click stored the value,
        // the reset to 1.0 included.
        EXPECT_DOUBLE_EQ(vm.settings().value(QStringLiteral("qs_ui_scale")).toDouble(), s.expected);
    }
}

TEST(Toolbar, PercentageColourAndTheScaleCap)
{
    WindowModelFixture fixture;
    VaultViewModel& vm = fixture.vm();
    TopToolbarView toolbar(vm);
    toolbar.show();
    const QuillstonePalette& light = QuillstonePalette::editorialLight();
    // The same closeness of 0.01 applies here: 1.01 still has the muted colour of 1.0, and a clear
    // move in either direction gives the primary one.
    const std::pair<double, QColor> cases[] = {
        {1.0, light.inkMuted()}, {1.01, light.inkMuted()}, {1.15, light.inkPrimary()}, {0.9, light.inkPrimary()}};
    for (const auto& [scale, colour] : cases) {
        vm.setUIScale(scale);
        WindowModelFixture::settle();
        EXPECT_EQ(toolbar.percentageColour(), colour) << scale;
    }

    // Above 1.18 the toolbar stops growing.
    vm.setUIScale(1.45);
    WindowModelFixture::settle();
    // Without the cap 1.45 would give 20.3 points; with it the title stays at 16.52.
    EXPECT_NEAR(QuillstoneTypography::pointsOf(toolbar.titleLabel()->font()), 14 * 1.18, 0.01);
    // 56.64 is rounded up to 57; qRound only turns the double into an int.
    EXPECT_EQ(toolbar.minimumHeight(), qRound(std::ceil(48 * 1.18)));
    // Returning to exactly 14 points shows that sizes are worked out from the base, not from the
    // font last set, so repeated changes don't add up.
    vm.setUIScale(1.0);
    WindowModelFixture::settle();
    EXPECT_NEAR(QuillstoneTypography::pointsOf(toolbar.titleLabel()->font()), 14.0, 0.01);
}

TEST(Toolbar, LanguageAppearanceSidebarAndGuide)
{
    WindowModelFixture fixture;
    VaultViewModel& vm = fixture.vm();
    TopToolbarView toolbar(vm);
    toolbar.show();
    WindowModelFixture::settle();
    // No language has been set yet, so these Spanish texts depend on what the fixture starts with.
    EXPECT_EQ(toolbar.subtitleLabel()->text(), QStringLiteral("Solo lectura \u00B7 100% en este equipo"));
    EXPECT_EQ(toolbar.appearanceButton(QuillstoneAppearanceMode::editorialLight)->text(), QStringLiteral("Claro"));
    EXPECT_EQ(toolbar.guideButton()->text(), QStringLiteral("Guía"));

    // EN switches every text at once; the title and steps stay.
    QTest::mouseClick(toolbar.languageButton(AppLanguage::english), Qt::LeftButton);
    EXPECT_EQ(vm.language(), AppLanguage::english);
    EXPECT_EQ(L10n::activeLanguage(), AppLanguage::english);
    WindowModelFixture::settle();
    EXPECT_EQ(toolbar.subtitleLabel()->text(), QStringLiteral("Read-only \u00B7 100% on this computer"));
    EXPECT_EQ(toolbar.appearanceButton(QuillstoneAppearanceMode::editorialLight)->text(), QStringLiteral("Light"));
    EXPECT_EQ(toolbar.appearanceButton(QuillstoneAppearanceMode::graphiteDark)->text(), QStringLiteral("Graphite"));
    EXPECT_EQ(toolbar.guideButton()->text(), QStringLiteral("Guide"));
    EXPECT_EQ(toolbar.officeButton()->text(), QStringLiteral("Office Wi-Fi (QR)"));
    EXPECT_EQ(toolbar.titleLabel()->text(), QStringLiteral("Quillstone"));
    EXPECT_EQ(toolbar.decreaseButton()->text(), QStringLiteral("A-"));
    EXPECT_EQ(toolbar.sidebarButton()->toolTip(), QStringLiteral("Toggle vaults sidebar (Ctrl+\\)"));
    EXPECT_EQ(toolbar.increaseButton()->toolTip(), QStringLiteral("Increase reading size (Ctrl++)"));

    // Appearance: stored, also when the selected one is pressed again.
    QTest::mouseClick(toolbar.appearanceButton(QuillstoneAppearanceMode::graphiteDark), Qt::LeftButton);
    EXPECT_EQ(vm.appearanceMode(), QuillstoneAppearanceMode::graphiteDark);
    EXPECT_EQ(vm.settings().value(QStringLiteral("qs_appearance_mode")).toString(), QStringLiteral("graphite_dark"));
    // With the key gone and the mode unchanged, only a new write by the second click can bring it
    // back; a handler that returned early for an equal mode would fail here.
    vm.settings().remove(QStringLiteral("qs_appearance_mode"));
    QTest::mouseClick(toolbar.appearanceButton(QuillstoneAppearanceMode::graphiteDark), Qt::LeftButton);
    EXPECT_EQ(vm.settings().value(QStringLiteral("qs_appearance_mode")).toString(), QStringLiteral("graphite_dark"));

    // The sidebar toggle, twice, is back where it started; the guide only
    // raises its flag.
    QTest::mouseClick(toolbar.sidebarButton(), Qt::LeftButton);
    EXPECT_FALSE(vm.isSidebarVisible());
    QTest::mouseClick(toolbar.sidebarButton(), Qt::LeftButton);
    EXPECT_TRUE(vm.isSidebarVisible());
    QTest::mouseClick(toolbar.guideButton(), Qt::LeftButton);
    EXPECT_TRUE(vm.showHowItWorks());
}

TEST(Toolbar, StoredAppearanceReachesTheModelWhenShown)
{
    const std::pair<const char*, QuillstoneAppearanceMode> cases[] = {
        {"graphite_dark", QuillstoneAppearanceMode::graphiteDark},
        {"GRAPHITE_DARK", QuillstoneAppearanceMode::editorialLight},
        {"", QuillstoneAppearanceMode::editorialLight},
    };
    for (const auto& [stored, expected] : cases) {
        // A new fixture for each case keeps the graphite mode of the first from reaching the next
        // ones.
        WindowModelFixture fixture;
        VaultViewModel& vm = fixture.vm();
        // Written after the model exists but before the toolbar is shown. The match is exact, so
        // the upper-case spelling falls back to the light mode.
        vm.settings().setValue(QStringLiteral("qs_appearance_mode"), QString::fromUtf8(stored));
        TopToolbarView toolbar(vm);
        toolbar.show();
        EXPECT_EQ(vm.appearanceMode(), expected) << stored;
    }
}
