#pragma once

#include <QString>

class QWidget;

namespace quillstone::test {

// Saves a grab of the widget as <name>.png in $QUILLSTONE_SHOT_DIR, when
// that variable is set; returns the file written, or an empty text.
QString saveWidgetShot(QWidget& widget, const QString& name);

} // namespace quillstone::test
