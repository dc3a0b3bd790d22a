#pragma once

#include "theme/QuillstonePalette.h"

#include <QAbstractButton>

namespace quillstone {

// The round close button of a sheet's header: a 28 x 28 circle in
// elevatedBg with a hairline outline and a semibold cross of 12 x scale
// points in inkSecondary. The circle keeps its size at every scale.
class SheetCloseButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int diameter = 28;
    static constexpr double symbolBasePoints = 12;

    SheetCloseButton(const QuillstonePalette& palette, double scale, QWidget* parent = nullptr);

    double symbolPoints() const { return symbolBasePoints * scale_; }
    const QuillstonePalette& sheetPalette() const { return palette_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QuillstonePalette palette_;
    double scale_;
};

// The label of the header's close button (the button itself, drawn as the
// label describes).
SheetCloseButton* sheetCloseButtonLabel(const QuillstonePalette& palette, double scale, QWidget* parent = nullptr);

} // namespace quillstone
