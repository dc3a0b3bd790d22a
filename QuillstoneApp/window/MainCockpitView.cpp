/*
 * Stacks the toolbar above a row whose three panes are placed by hand, and slides the sidebar in
 * and out. The view model's visibility flag is the source of truth: the shortcut only flips it,
 * and its change signal starts the animation. Each animation step updates sidebarShare_ (0 hidden,
 * 1 fully shown) and calls layoutPanes(), which also runs on row resizes and appearance changes.
 * The toast floats outside the layout, so it is repositioned separately.
 */
#include "window/MainCockpitView.h"

#include "theme/QuillstonePalette.h"
#include "viewmodel/VaultViewModel.h"
#include "window/ModelChanges.h"
#include "window/PanelCenterConsoleView.h"
#include "window/PanelLeftVaultsView.h"
#include "window/PanelRightViewerView.h"
#include "window/ToastView.h"
#include "window/TopToolbarView.h"

#include <QEvent>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quillstone {

MainCockpitView::MainCockpitView(VaultViewModel& vm, QWidget* parent) : QWidget(parent), vm_(vm)
{
    setObjectName(QStringLiteral("MainCockpitView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_ = new TopToolbarView(vm_, this);
    column->addWidget(toolbar_);
    row_ = new QWidget(this);
    // The row has no layout of its own, so its resize events are what trigger layoutPanes().
    row_->installEventFilter(this);
    column->addWidget(row_, 1);

    sidebar_ = new PanelLeftVaultsView(vm_, row_);
    console_ = new PanelCenterConsoleView(vm_, row_);
    viewer_ = new PanelRightViewerView(vm_, row_);
    leftDivider_ = new QWidget(row_);
    centreDivider_ = new QWidget(row_);
    for (QWidget* divider : {leftDivider_, centreDivider_}) {
        // The dividers lie on top of the panes, so mouse events must pass through them.
        divider->setAttribute(Qt::WA_TransparentForMouseEvents);
        divider->setAutoFillBackground(true);
    }

    toast_ = new ToastView(vm_, this);

    auto* sidebarShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backslash), this);
    sidebarShortcut->setContext(Qt::WindowShortcut);
    connect(sidebarShortcut, &QShortcut::activated, this, &MainCockpitView::toggleSidebar);

    sidebarShare_ = vm_.isSidebarVisible() ? 1.0 : 0.0;
    sidebarAnimation_ = new QVariantAnimation(this);
    sidebarAnimation_->setDuration(sidebarAnimationMs);
    sidebarAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(sidebarAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        sidebarShare_ = value.toDouble();
        layoutPanes();
    });
    // The last step is still laid out as running; this pass, with the animation stopped, settles
    // on the exact target widths.
    connect(sidebarAnimation_, &QVariantAnimation::finished, this, &MainCockpitView::layoutPanes);
    connect(&vm_, &VaultViewModel::isSidebarVisibleChanged, this, &MainCockpitView::onSidebarFlagChanged);
    connect(&vm_, &VaultViewModel::appearanceModeChanged, this, [this] {
        layoutPanes();
        update();
    });
    connect(&vm_, &VaultViewModel::toastMessageChanged, toast_, &ToastView::reposition);
    layoutPanes();
}

void MainCockpitView::toggleSidebar()
{
    vm_.setIsSidebarVisible(!vm_.isSidebarVisible());
}

bool MainCockpitView::isSidebarAnimating() const
{
    return sidebarAnimation_->state() == QAbstractAnimation::Running;
}

void MainCockpitView::onSidebarFlagChanged()
{
    const double target = vm_.isSidebarVisible() ? 1.0 : 0.0;
    // Already at rest in the wanted state. While a slide is running the share may match by chance,
    // so that case goes on.
    if (sidebarShare_ == target && !isSidebarAnimating()) {
        return;
    }
    sidebarAnimation_->stop();
    if (!isVisible()) {
        sidebarShare_ = target;
        layoutPanes();
        return;
    }
    // Starting from the current share lets a toggle in mid-slide turn back from where the sidebar
    // is, without a jump.
    sidebarAnimation_->setStartValue(sidebarShare_);
    sidebarAnimation_->setEndValue(target);
    sidebarAnimation_->start();
}

void MainCockpitView::layoutPanes()
{
    const int width = row_->width();
    const int height = row_->height();
    // The sidebar's open width is needed even when it is closing or hidden, as the base for the
    // share and the slide offset.
    const PaneWidths full = PaneWidths::forWidth(width, true);
    const PaneWidths target = PaneWidths::forWidth(width, vm_.isSidebarVisible());
    PaneWidths now = target;
    if (isSidebarAnimating()) {
        now.left = static_cast<int>(std::lround(full.left * sidebarShare_));
        // The centre takes what the sides leave, but at least 265, and rows narrower than 780 are
        // laid out as if 780 wide. At width 700 with right 300 and left 200, the centre gets 780 -
        // 500 = 280.
        now.centre = std::max(static_cast<int>(std::max(width, 780)) - now.right - now.left, 265);
    }
    shown_ = now;

    // The sidebar keeps its full width and slides under the window's edge,
    // so its content is never squeezed while it moves.
    sidebar_->setVisible(now.left > 0);
    // With a full width of 240 and 120 showing, x is -120.
    sidebar_->setGeometry(now.left - full.left, 0, full.left, height);
    console_->setGeometry(now.left, 0, now.centre, height);
    viewer_->setGeometry(now.left + now.centre, 0, now.right, height);

    // Set on every pass, which is how the dividers pick up a new appearance mode.
    const QColor hairline = QuillstonePalette::forMode(ModelChanges::mode(vm_)).hairlineBorder();
    for (QWidget* divider : {leftDivider_, centreDivider_}) {
        QPalette palette = divider->palette();
        palette.setColor(QPalette::Window, hairline);
        divider->setPalette(palette);
    }
    leftDivider_->setVisible(now.left > 0);
    // Covers the sidebar's last pixel column, so the divider takes no width from the panes.
    leftDivider_->setGeometry(now.left - 1, 0, 1, height);
    centreDivider_->setGeometry(now.left + now.centre - 1, 0, 1, height);
    leftDivider_->raise();
    centreDivider_->raise();
}

bool MainCockpitView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == row_ && event->type() == QEvent::Resize) {
        layoutPanes();
    }
    // The event is only observed; passing it on lets the row handle its own resize.
    return QWidget::eventFilter(watched, event);
}

void MainCockpitView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    toast_->reposition();
    // Kept above the toolbar and the row, which are its siblings.
    toast_->raise();
}

void MainCockpitView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QuillstonePalette::forMode(ModelChanges::mode(vm_)).windowBg());
}

} // namespace quillstone
