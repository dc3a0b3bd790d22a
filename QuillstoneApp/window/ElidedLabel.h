#pragma once

#include <QLabel>

namespace quillstone {

// A one-line label that cuts its text (at the end, the start or in the
// middle) to the width it is given, instead of asking for more. Its
// accessible name stays the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return fullText_; }
    // The text as drawn at the current width.
    QString shownText() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString fullText_;
    Qt::TextElideMode mode_;
};

} // namespace quillstone
