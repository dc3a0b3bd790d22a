#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <optional>

namespace quillstone {

// An image in a rounded frame. `fill` crops the image to cover the frame
// (centred), `stretch` draws it into the frame exactly. Smoothing can be
// turned off so a QR code keeps sharp modules. Without an image the frame
// shows the placeholder colour, when one is given.
class SheetPicture : public QWidget {
    Q_OBJECT

public:
    enum class Mode { fill, stretch };

    explicit SheetPicture(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    void setMode(Mode mode);
    void setSmooth(bool smooth);
    void setCornerRadius(double radius);
    void setOutline(std::optional<QColor> outline);
    void setPlaceholder(std::optional<QColor> placeholder);

    const QImage& image() const { return image_; }
    bool smooth() const { return smooth_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    Mode mode_ = Mode::stretch;
    bool smooth_ = true;
    double radius_ = 0;
    std::optional<QColor> outline_;
    std::optional<QColor> placeholder_;
};

} // namespace quillstone
