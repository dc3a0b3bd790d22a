#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace quillstone {

// A container painted as a filled rounded rectangle with an optional
// 1-point outline, the framed boxes of the sheets. Its children go in a
// layout of their own (with the box's padding as contents margins).
class SheetBox : public QWidget {
    Q_OBJECT

public:
    SheetBox(const QColor& fill, std::optional<QColor> outline, double radius, QWidget* parent = nullptr);

    const QColor& fill() const { return fill_; }
    const std::optional<QColor>& outline() const { return outline_; }
    double radius() const { return radius_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    std::optional<QColor> outline_;
    double radius_;
};

} // namespace quillstone
