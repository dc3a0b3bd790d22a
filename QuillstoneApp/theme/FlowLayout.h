#pragma once

#include <QLayout>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <vector>

namespace quillstone {

// Items left to right in their order, wrapped into rows top to bottom.
// A height-for-width layout: a parent layout asks heightForWidth() for the
// rows at its width. Contents margins are 0 unless set.
//
//   auto* chips = new FlowLayout(8, 8);
//   chips->addWidget(button);   // each item at its size hint
class FlowLayout : public QLayout {
    Q_OBJECT

public:
    // The size of an item when offered a width (infinity: no width offered).
    using Measure = std::function<QSizeF(double proposedWidth)>;

    explicit FlowLayout(double horizontalSpacing = 8, double verticalSpacing = 8);
    explicit FlowLayout(QWidget* parent, double horizontalSpacing = 8, double verticalSpacing = 8);
    ~FlowLayout() override;

    double horizontalSpacing() const { return horizontalSpacing_; }
    double verticalSpacing() const { return verticalSpacing_; }
    void setHorizontalSpacing(double spacing);
    void setVerticalSpacing(double spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

    // The two rules on measured items. Measuring: the width is the proposal
    // when finite (else the widest row), a row wraps when the item does not
    // fit and the row is not empty. Placing allows half a point of overflow.
    static QSizeF sizeThatFits(const std::vector<Measure>& items, double proposedWidth, double horizontalSpacing,
                               double verticalSpacing);
    static std::vector<QRectF> placeSubviews(const std::vector<Measure>& items, const QRectF& bounds,
                                             double horizontalSpacing, double verticalSpacing);

private:
    std::vector<Measure> measures() const;

    QList<QLayoutItem*> items_;
    double horizontalSpacing_;
    double verticalSpacing_;
    mutable int cachedWidth_ = -1;
    mutable int cachedHeight_ = 0;
};

} // namespace quillstone
