#pragma once

#include <QLineEdit>

namespace quillstone {

// One line of read-only text cut in its middle when it does not fit, so its
// beginning and end stay visible. Clicking into it shows the whole text to
// select and copy; leaving it cuts it again.
class ElidedTextField : public QLineEdit {
    Q_OBJECT

public:
    explicit ElidedTextField(const QString& text, QWidget* parent = nullptr);

    const QString& fullText() const { return full_; }
    void setFullText(const QString& text);
    // True while the shown text is shorter than the whole one.
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showFitted();

    QString full_;
};

} // namespace quillstone
