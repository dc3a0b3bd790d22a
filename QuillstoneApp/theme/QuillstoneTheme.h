#pragma once

#include "theme/QuillstoneAppearanceMode.h"

#include <QColor>
#include <QPalette>

class QApplication;

namespace quillstone {

struct QuillstonePalette;

// Fixed colours shared across views, and the application-wide look.
namespace QuillstoneTheme {

// Amber of the viewer's highlight boxes (alpha 0.34) and their lower rule (0.55).
const QColor& evidenceHighlightFillColor();
const QColor& evidenceHighlightRuleColor();
// Notice of a refused query: light pair in editorialLight, dark pair in graphiteDark.
const QColor& restrictedInkLight();
const QColor& restrictedInkDark();
const QColor& restrictedBgLight();
const QColor& restrictedBgDark();
const QColor& restrictedInk(QuillstoneAppearanceMode mode);
const QColor& restrictedBg(QuillstoneAppearanceMode mode);

// The QPalette of a mode for the Fusion style: windows, bases, buttons, text
// and highlights taken from the QuillstonePalette of that mode.
QPalette applicationPalette(QuillstoneAppearanceMode mode);
// Fusion style plus applicationPalette(mode), application-wide. Widgets that
// paint with QuillstonePalette colours still rebuild themselves on a change.
void applyAppearance(QApplication& app, QuillstoneAppearanceMode mode);

} // namespace QuillstoneTheme
} // namespace quillstone
