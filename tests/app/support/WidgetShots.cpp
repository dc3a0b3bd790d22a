/*
 * Renders a widget to a PNG on request, creating the folder first; a failed save gives the same
 * empty result as an unset variable.
 */
#include "app/support/WidgetShots.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace quillstone::test {

QString saveWidgetShot(QWidget& widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("QUILLSTONE_SHOT_DIR");
    if (dir.isEmpty()) {
        return {};
    }
    QDir().mkpath(dir);
    const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
    if (!widget.grab().save(file, "PNG")) {
        return {};
    }
    return file;
}

} // namespace quillstone::test
