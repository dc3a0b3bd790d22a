#pragma once

#include "theme/QuillstonePalette.h"

#include <optional>
#include <QAbstractButton>

namespace quillstone {

// A whole card that is one tap target (a hit row): it paints the editorial
// card and sizes itself from the layout of its content.
class CardButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit CardButton(QWidget* parent = nullptr);

    void setCard(const QuillstonePalette& palette, bool active);
    bool isActive() const { return active_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QuillstonePalette> palette_;
    bool active_ = false;
};

} // namespace quillstone
