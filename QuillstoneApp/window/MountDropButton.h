#pragma once

#include <QPushButton>
#include <QStringList>

#include <functional>

namespace quillstone {

// The sidebar's mount button, which is also where folders are dropped: a
// dashed frame that darkens while a drag of local files hovers over it.
// Each dropped folder is handed to `onFolder` on its own; files, missing
// paths and anything that is not a local file are skipped silently.
class MountDropButton : public QPushButton {
    Q_OBJECT

public:
    explicit MountDropButton(QWidget* parent = nullptr);

    void setOnFolder(std::function<void(const QString& folderPath)> onFolder) { onFolder_ = std::move(onFolder); }
    bool isDropTargeted() const { return dropTargeted_; }
    void setFrameColours(const QColor& idleFill, const QColor& targetedFill, const QColor& idleDash,
                         const QColor& targetedDash);

    // The folders among dropped URLs, in their order.
    static QStringList foldersAmong(const QList<QUrl>& urls);

Q_SIGNALS:
    void dropTargetedChanged(bool targeted);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setDropTargeted(bool targeted);

    std::function<void(const QString&)> onFolder_;
    bool dropTargeted_ = false;
    QColor idleFill_, targetedFill_, idleDash_, targetedDash_;
};

} // namespace quillstone
