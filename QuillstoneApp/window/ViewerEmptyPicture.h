#pragma once

#include "theme/QuillstonePalette.h"

#include <QPixmap>
#include <QWidget>

class QPainter;

namespace quillstone {

// The picture of the viewer's empty state: a paper card with a shadow, the
// document symbol, "QUILLSTONE · ARCHIVO" and an amber highlight bar. Its
// inks on the paper are fixed; only the paper and its outline follow the
// appearance. It does not grow with the reading size.
class ViewerEmptyPicture : public QWidget {
    Q_OBJECT

public:
    explicit ViewerEmptyPicture(QWidget* parent = nullptr);

    void setPalette(const QuillstonePalette& palette);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void draw(QPainter& painter) const;

    QuillstonePalette palette_ = QuillstonePalette::editorialLight();
    // The shadow and the symbol cost milliseconds to draw, and the panel
    // around the picture is repainted with every search answer.
    QPixmap drawn_;
};

} // namespace quillstone
