#pragma once

#include "window/PaneWidths.h"

#include <QWidget>

class QVariantAnimation;

namespace quillstone {

class PanelCenterConsoleView;
class PanelLeftVaultsView;
class PanelRightViewerView;
class ToastView;
class TopToolbarView;
class VaultViewModel;

// The window's content: the toolbar over the three panes (sidebar, console,
// viewer) with widths from the window width, the hidden Ctrl+\ sidebar
// shortcut and the toast in the bottom-right corner. Showing or hiding the
// sidebar slides it in or out over 0.16 s, whoever changed the flag.
class MainCockpitView : public QWidget {
    Q_OBJECT

public:
    static constexpr int sidebarAnimationMs = 160;

    explicit MainCockpitView(VaultViewModel& vm, QWidget* parent = nullptr);

    void toggleSidebar();
    // The widths the panes have now (the sidebar's 0 while hidden).
    PaneWidths paneWidths() const { return shown_; }
    bool isSidebarAnimating() const;

    TopToolbarView* toolbar() const { return toolbar_; }
    PanelLeftVaultsView* sidebar() const { return sidebar_; }
    PanelCenterConsoleView* console() const { return console_; }
    PanelRightViewerView* viewerPanel() const { return viewer_; }
    ToastView* toast() const { return toast_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onSidebarFlagChanged();
    void layoutPanes();

    VaultViewModel& vm_;
    TopToolbarView* toolbar_ = nullptr;
    QWidget* row_ = nullptr;
    PanelLeftVaultsView* sidebar_ = nullptr;
    PanelCenterConsoleView* console_ = nullptr;
    PanelRightViewerView* viewer_ = nullptr;
    QWidget* leftDivider_ = nullptr;
    QWidget* centreDivider_ = nullptr;
    ToastView* toast_ = nullptr;
    QVariantAnimation* sidebarAnimation_ = nullptr;
    // 1 with the sidebar fully shown, 0 hidden; animated in between.
    double sidebarShare_ = 1.0;
    PaneWidths shown_;
};

} // namespace quillstone
