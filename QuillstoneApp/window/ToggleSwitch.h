#pragma once

#include <QAbstractButton>
#include <QColor>

namespace quillstone {

// A small on/off switch: a pill with a round knob, tinted when on. The
// checked state is the value; clicking emits toggled() like a check box.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    void setColours(const QColor& onTrack, const QColor& offTrack, const QColor& knob, const QColor& outline);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor onTrack_ = Qt::black;
    QColor offTrack_ = Qt::lightGray;
    QColor knob_ = Qt::white;
    QColor outline_ = Qt::gray;
};

} // namespace quillstone
