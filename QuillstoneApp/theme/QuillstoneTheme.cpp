/*
 * Supplies the fixed highlight and notice colours and gives the whole application its look.
 * applyAppearance makes sure the Fusion style is in place, then installs the QPalette that
 * applicationPalette builds from the mode's QuillstonePalette. The colour getters return
 * references to statics, which stay valid while the program runs.
 */
#include "theme/QuillstoneTheme.h"

#include "theme/QuillstonePalette.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace quillstone::QuillstoneTheme {

namespace {

QColor rgba(int r, int g, int b, double alpha)
{
    QColor c(r, g, b);
    // Alpha is a fraction of 1 here, unlike the 0...255 of QColor's integer constructor: 0.34 is
    // about 87.
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

} // namespace

// Function-local statics: created once, thread-safe on first use.
const QColor& evidenceHighlightFillColor()
{
    static const QColor c = rgba(242, 194, 48, 0.34);
    return c;
}

const QColor& evidenceHighlightRuleColor()
{
    static const QColor c = rgba(196, 142, 18, 0.55);
    return c;
}

const QColor& restrictedInkLight()
{
    static const QColor c = QuillstonePalette::color(0x991B1B);
    return c;
}

const QColor& restrictedInkDark()
{
    static const QColor c = QuillstonePalette::color(0xFCA5A5);
    return c;
}

const QColor& restrictedBgLight()
{
    static const QColor c = QuillstonePalette::color(0xFEF2F2);
    return c;
}

const QColor& restrictedBgDark()
{
    static const QColor c = QuillstonePalette::color(0x2A1D20);
    return c;
}

const QColor& restrictedInk(QuillstoneAppearanceMode mode)
{
    return QuillstoneAppearanceModes::isDark(mode) ? restrictedInkDark() : restrictedInkLight();
}

const QColor& restrictedBg(QuillstoneAppearanceMode mode)
{
    return QuillstoneAppearanceModes::isDark(mode) ? restrictedBgDark() : restrictedBgLight();
}

QPalette applicationPalette(QuillstoneAppearanceMode mode)
{
    const QuillstonePalette& p = QuillstonePalette::forMode(mode);
    QPalette pal;
    // The groups are filled one by one because Disabled differs in its text and highlight roles;
    // the other roles get the same colour in all three.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? p.inkMuted() : p.inkPrimary();
        pal.setColor(group, QPalette::Window, p.windowBg());
        pal.setColor(group, QPalette::WindowText, text);
        pal.setColor(group, QPalette::Base, p.elevatedBg());
        pal.setColor(group, QPalette::AlternateBase, p.listBg());
        pal.setColor(group, QPalette::ToolTipBase, p.elevatedBg());
        pal.setColor(group, QPalette::ToolTipText, p.inkPrimary());
        pal.setColor(group, QPalette::PlaceholderText, p.inkMuted());
        pal.setColor(group, QPalette::Text, text);
        pal.setColor(group, QPalette::Button, p.elevatedBg());
        pal.setColor(group, QPalette::ButtonText, text);
        pal.setColor(group, QPalette::BrightText, p.accentFg());
        pal.setColor(group, QPalette::Light, p.elevatedBg());
        pal.setColor(group, QPalette::Midlight, p.hairlineBorder());
        pal.setColor(group, QPalette::Mid, p.strongBorder());
        pal.setColor(group, QPalette::Dark, p.strongBorder());
        pal.setColor(group, QPalette::Shadow, p.strongBorder());
        // A selection in a disabled widget takes the quiet row colour with muted text, so it does
        // not look active.
        pal.setColor(group, QPalette::Highlight, disabled ? p.activeRowBg() : p.accentBg());
        pal.setColor(group, QPalette::HighlightedText, disabled ? p.inkMuted() : p.accentFg());
        pal.setColor(group, QPalette::Link, p.activeBarAccent());
        pal.setColor(group, QPalette::LinkVisited, p.inkSecondary());
    }
    return pal;
}

void applyAppearance(QApplication& app, QuillstoneAppearanceMode mode)
{
    // Style names are compared without regard to case. When Fusion is already set, a change of
    // mode only swaps the palette and no new style is created.
    if (app.style() == nullptr || app.style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0) {
        // create() returns null when the style is not available; the current style then stays and
        // the palette is still applied.
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
            // QApplication takes ownership of the style object.
            QApplication::setStyle(fusion);
        }
    }
    // Comes after the style change so that this palette, not the style's standard one, has the
    // last word.
    QApplication::setPalette(applicationPalette(mode));
}

} // namespace quillstone::QuillstoneTheme
