#pragma once

#include "theme/QuillstonePalette.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace quillstone {

class SheetCloseButton;

// The band on top of every sheet: the title on the left, the round close
// button on the right, on sidebarBg with a hairline rule along the bottom.
class SheetHeader : public QWidget {
    Q_OBJECT

public:
    SheetHeader(const QString& title, const QuillstonePalette& palette, std::function<void()> closeAction,
                double scale, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    SheetCloseButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QuillstonePalette palette_;
    QLabel* title_;
    SheetCloseButton* close_;
};

// Builds the header band of a sheet. `scale` is the sheet's reading size,
// already capped by the caller.
SheetHeader* sheetHeader(const QString& title, const QuillstonePalette& palette, std::function<void()> closeAction,
                         double scale, QWidget* parent = nullptr);

} // namespace quillstone
