#pragma once

#include "theme/EditorialCardModifier.h"

#include <QWidget>

namespace quillstone {

// A container widget decorated as a card. Give it a layout with the content
// (and its padding, e.g. setContentsMargins(14, 14, 14, 14)); the card paints
// below the children.
class EditorialCard : public QWidget {
    Q_OBJECT

public:
    explicit EditorialCard(QWidget* parent = nullptr);
    EditorialCard(const QuillstonePalette& palette, bool active, QWidget* parent = nullptr);

    void setCard(const QuillstonePalette& palette, bool active);
    void setActive(bool active);
    const EditorialCardModifier& card() const { return card_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EditorialCardModifier card_;
};

} // namespace quillstone
