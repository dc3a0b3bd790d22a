#pragma once

#include "window/CoalescedRefresh.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace quillstone {
class SoberButton;
}

namespace quillstone {

class VaultViewModel;

// The one-line toast in the window's bottom-right corner: the message, an
// undo button after a vault was unlinked, and a close symbol. It shows
// while the view model holds a message and hides with it.
class ToastView : public QFrame {
    Q_OBJECT

public:
    explicit ToastView(VaultViewModel& vm, QWidget* parent = nullptr);

    void refresh();

public Q_SLOTS:
    void scheduleRefresh();

public:
    // Places the toast in the parent's bottom-right corner (16 points in).
    void reposition();

    QLabel* messageLabel() const { return message_; }
    SoberButton* undoButton() const { return undo_; }
    QPushButton* closeButton() const { return close_; }

private:
    VaultViewModel& vm_;
    QLabel* message_ = nullptr;
    SoberButton* undo_ = nullptr;
    CoalescedRefresh refreshLater_{this, [this] { refresh(); }};
    QPushButton* close_ = nullptr;
};

} // namespace quillstone
