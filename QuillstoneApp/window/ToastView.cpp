/*
 * Shows the model's current toast message in a framed box at the bottom right of its parent, with
 * buttons to undo and to close. The model holds the state: the buttons only call it, and refresh()
 * shows or hides the box from what it finds there. refresh() ends with reposition(), since a new
 * text or scale changes the size.
 */
#include "window/ToastView.h"

#include "index/L10n.h"
#include "theme/QuillstonePalette.h"
#include "theme/SoberButton.h"
#include "theme/QuillstoneSymbols.h"
#include "theme/QuillstoneTypography.h"
#include "viewmodel/VaultViewModel.h"
#include "window/ModelChanges.h"
#include "window/WindowStyle.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace quillstone {

ToastView::ToastView(VaultViewModel& vm, QWidget* parent) : QFrame(parent), vm_(vm)
{
    setObjectName(QStringLiteral("toast"));
    message_ = new QLabel(this);
    message_->setTextFormat(Qt::PlainText);
    message_->setAccessibleDescription(QStringLiteral("toast-message"));
    undo_ = new SoberButton(this);
    connect(undo_, &QPushButton::clicked, this, [this] { vm_.undoLastUnlink(); });
    close_ = new QPushButton(this);
    close_->setFlat(true);
    close_->setCursor(Qt::PointingHandCursor);
    // Closing hides the message only; the undo stays until the toast's timer.
    connect(close_, &QPushButton::clicked, this, [this] { vm_.setToastMessage(std::nullopt); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(10);
    row->addWidget(message_);
    row->addWidget(undo_);
    row->addWidget(close_);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    // An alpha of 0.14 is 35.7 of 255, rounded to 36.
    shadow->setColor(QColor(0, 0, 0, qRound(0.14 * 255)));
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 6);
    setGraphicsEffect(shadow);
    ModelChanges::connectAll(vm_, this);
    refresh();
}

void ToastView::scheduleRefresh()
{
    refreshLater_.schedule();
}

void ToastView::refresh()
{
    using WindowStyle::css;
    const QuillstonePalette& p = QuillstonePalette::forMode(ModelChanges::mode(vm_));
    const double s = vm_.uiScale();
    const auto message = vm_.toastMessage();
    // Without a message the box is hidden and its old texts stay in place; they are replaced
    // before the next show().
    if (!message) {
        hide();
        return;
    }
    setStyleSheet(QStringLiteral("QFrame#toast { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(css(p.elevatedBgHex), css(p.strongBorderHex)));
    // Shown verbatim: the toast keeps the language it was made in.
    message_->setText(*message);
    message_->setAccessibleName(message_->text());
    message_->setFont(QuillstoneTypography::font(12 * s, QFont::Medium));
    message_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(p.inkPrimaryHex)));

    // The undo button depends on its own model value, so a toast can appear without it.
    undo_->setVisible(vm_.undoVaultCandidate().has_value());
    undo_->setText(QString::fromStdString(L10n::s("Deshacer (5s)", "Undo (5s)")));
    undo_->setAccessibleName(undo_->text());
    undo_->setButtonStyle(SoberAccentButtonStyle{p, s});

    const double closePx = 11.5 * s;
    close_->setIcon(QuillstoneSymbols::icon(QStringLiteral("xmark"), p.inkMuted(), QFont::DemiBold));
    close_->setIconSize(QSize(qRound(closePx), qRound(closePx)));
    close_->setFont(QuillstoneTypography::font(closePx, QFont::DemiBold));
    close_->setMinimumSize(24, 24);
    close_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; }")
                              .arg(css(p.inkMutedHex)));
    WindowStyle::name(close_, QString::fromStdString(L10n::s("Cerrar aviso", "Close notice")));
    show();
    // Lifts the toast above sibling widgets that would otherwise cover it.
    raise();
    reposition();
}

// Fits the box to its content and places it 16 px from the parent's right and bottom edges, at
// most the parent's width less 32 and 400 high. In a parent of 1000 by 600, a toast of 300 by 44
// goes to x = 684, y = 540. The parent's size is read at the moment of the call, so a resized
// parent needs another call.
void ToastView::reposition()
{
    if (parentWidget() == nullptr) {
        return;
    }
    adjustSize();
    const QSize size = sizeHint().boundedTo(QSize(parentWidget()->width() - 32, 400));
    resize(size);
    move(parentWidget()->width() - 16 - size.width(), parentWidget()->height() - 16 - size.height());
}

} // namespace quillstone
