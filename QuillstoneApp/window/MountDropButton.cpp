/*
 * Draws a dashed button that doubles as a drop target for folders. A drag holding URLs turns the
 * targeted state on, and leaving or dropping turns it off. Both go through one setter that
 * repaints and emits the change. A drop is then filtered down to folders, which are passed one by
 * one to the stored callback.
 */
#include "window/MountDropButton.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace quillstone {

MountDropButton::MountDropButton(QWidget* parent) : QPushButton(parent)
{
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
}

void MountDropButton::setFrameColours(const QColor& idleFill, const QColor& targetedFill, const QColor& idleDash,
                                      const QColor& targetedDash)
{
    idleFill_ = idleFill;
    targetedFill_ = targetedFill;
    idleDash_ = idleDash;
    targetedDash_ = targetedDash;
    update();
}

// Existence is checked on disk at the moment of the call. Given a web link, a PDF and a folder,
// the result holds just the folder's absolute path.
QStringList MountDropButton::foldersAmong(const QList<QUrl>& urls)
{
    QStringList folders;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            continue;
        }
        const QFileInfo info(url.toLocalFile());
        if (info.exists() && info.isDir()) {
            folders.append(info.absoluteFilePath());
        }
    }
    return folders;
}

void MountDropButton::setDropTargeted(bool targeted)
{
    // Without this check a repeated call with the same value would emit the signal again.
    if (dropTargeted_ == targeted) {
        return;
    }
    dropTargeted_ = targeted;
    update();
    Q_EMIT dropTargetedChanged(targeted);
}

void MountDropButton::dragEnterEvent(QDragEnterEvent* event)
{
    // Only the presence of URLs is tested here, so a drag of plain files also lights the frame;
    // folders are sorted out on the drop.
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        setDropTargeted(true);
    } else {
        event->ignore();
    }
}

void MountDropButton::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropTargeted(false);
    QPushButton::dragLeaveEvent(event);
}

void MountDropButton::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight has to be cleared here.
    setDropTargeted(false);
    // Accepted whatever it holds; only folders are mounted, each on its own.
    event->acceptProposedAction();
    const QStringList folders = foldersAmong(event->mimeData()->urls());
    for (const QString& folder : folders) {
        if (onFolder_) {
            onFolder_(folder);
        }
    }
}

void MountDropButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset puts the one pixel wide outline on whole pixels and keeps it inside
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 7, 7);
    // Pressing the button borrows the targeted fill, while the dash colour changes for a drag
    // alone.
    painter.fillPath(shape, dropTargeted_ || isDown() ? targetedFill_ : idleFill_);
    QPen dash(dropTargeted_ ? targetedDash_ : idleDash_, 1);
    dash.setDashPattern({4, 3});
    dash.setCapStyle(Qt::FlatCap);
    painter.setPen(dash);
    painter.drawPath(shape);
    // Qt allows one active painter per widget, so this one must end before the style painter
    // opens.
    painter.end();

    // Symbol and text as the push button lays them out, left aligned.
    QStylePainter content(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.features |= QStyleOptionButton::Flat;
    option.state &= ~(QStyle::State_Sunken | QStyle::State_On);
    const int pad = 11;
    const QRect area = rect().adjusted(pad, 0, -pad, 0);
    int x = area.left();
    if (!icon().isNull()) {
        const QSize size = iconSize();
        icon().paint(&content, QRect(x, area.center().y() - size.height() / 2, size.width(), size.height()));
        x += size.width() + 8;
    }
    content.setPen(palette().color(QPalette::ButtonText));
    content.setFont(font());
    const QRect textRect(x, area.top(), area.right() - x, area.height());
    content.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    if (hasFocus()) {
        QPen focus(palette().color(QPalette::ButtonText), 1);
        content.setPen(focus);
        content.setBrush(Qt::NoBrush);
        content.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    }
}

} // namespace quillstone
