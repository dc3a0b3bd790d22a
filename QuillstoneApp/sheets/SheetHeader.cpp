/*
 * Lays out a title beside a close button and paints the band behind them. Palette and scale are
 * applied once, at construction, so a changed look needs a new header. A click on the button goes
 * straight to the callback given by the caller; the header does not close anything itself.
 */
#include "sheets/SheetHeader.h"

#include "sheets/SheetCloseButton.h"
#include "theme/QuillstoneTypography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace quillstone {

SheetHeader::SheetHeader(const QString& title, const QuillstonePalette& palette, std::function<void()> closeAction,
                         double scale, QWidget* parent)
    : QWidget(parent)
    , palette_(palette)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 13, 18, 13);
    row->setSpacing(8);

    title_ = new QLabel(title, this);
    title_->setWordWrap(true);
    title_->setFont(QuillstoneTypography::sheetTitle(scale));
    QPalette ink = title_->palette();
    ink.setColor(QPalette::WindowText, palette.inkPrimary());
    title_->setPalette(ink);
    // Expanding, with the stretch of 1 below, gives the title all spare width, so the button stays
    // at the right edge.
    title_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(title_, 1, Qt::AlignVCenter);

    close_ = sheetCloseButtonLabel(palette, scale, this);
    row->addWidget(close_, 0, Qt::AlignVCenter);
    QObject::connect(close_, &QAbstractButton::clicked, this, [action = std::move(closeAction)] {
        // An empty std::function throws when called, so a header without an action ignores the
        // click.
        if (action) action();
    });
}

void SheetHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette_.sidebarBg());
    // Drawn after the fill, over its last row: at height 60 the rule covers y = 59.
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette_.hairlineBorder());
}

SheetHeader* sheetHeader(const QString& title, const QuillstonePalette& palette, std::function<void()> closeAction,
                         double scale, QWidget* parent)
{
    return new SheetHeader(title, palette, std::move(closeAction), scale, parent);
}

} // namespace quillstone
