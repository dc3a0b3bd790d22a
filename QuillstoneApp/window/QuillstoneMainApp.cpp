/*
 * Owns the main window and keeps the view model, the stored settings and the look of the windows
 * in step. After construction, launch() applies the stored appearance, passes the stored
 * preferences to the model and only then shows the window. Later, a language change in the model
 * retitles the menus, and an appearance change is written to the settings and applied to the
 * top-level windows. Menu items call the model, the window or, for the reading size, the cockpit's
 * toolbar.
 */
#include "window/QuillstoneMainApp.h"
#include "theme/UiText.h"

#include "index/L10n.h"
#include "platform/AppIdentity.h"
#include "theme/QuillstoneAssets.h"
#include "theme/QuillstonePalette.h"
#include "theme/QuillstoneTheme.h"
#include "theme/QuillstoneTypography.h"
#include "viewmodel/VaultViewModel.h"
#include "window/MainCockpitView.h"
#include "window/ModelChanges.h"
#include "window/TopToolbarView.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QWindow>

namespace quillstone {

QuillstoneMainApp::QuillstoneMainApp(VaultViewModel& vm, QObject* parent) : QObject(parent), vm_(vm)
{
    window_ = new QMainWindow;
    // Closing only hides the window, so window_ stays valid until the destructor deletes it; it
    // has no parent that would do so.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    // A fixed title, the same in both languages.
    window_->setWindowTitle(QString::fromUtf8(AppIdentity::displayName));
    window_->resize(defaultWidth, defaultHeight);
    window_->setMinimumSize(minimumWidth, minimumHeight);
    cockpit_ = new MainCockpitView(vm_, window_);
    window_->setCentralWidget(cockpit_);
    // Must come before the language connection below, because retitleMenus() uses the menus and
    // actions made here.
    buildMenus();

    connect(&vm_, &VaultViewModel::languageChanged, this, &QuillstoneMainApp::retitleMenus);
    connect(&vm_, &VaultViewModel::appearanceModeChanged, this,
            [this] { applyAppearanceToWindows(ModelChanges::mode(vm_)); });
    // Activity of the application starts and stops the model's sampling.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { vm_.setWindowActive(state == Qt::ApplicationActive); });
    QMainWindow* window = window_;
    // The model keeps this hook with a raw window pointer in it, so the hook must not outlast the
    // window; the destructor clears it.
    vm_.setActivationHook([window] {
        // Already in front: nothing to ask of the window manager.
        if (window->isVisible() && window->isActiveWindow() && !window->isMinimized()) return;
        // Out of the dock or taskbar as it was: a maximised window stays so.
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
    });
}

QuillstoneMainApp::~QuillstoneMainApp()
{
    // With the hook cleared first, the model can't reach a deleted window through it. The model
    // must therefore still exist when this object is destroyed.
    vm_.setActivationHook({});
    delete window_;
}

// Creates menus and actions with empty texts and connects them; retitleMenus() at the end supplies
// the words, so they are written in one place.
void QuillstoneMainApp::buildMenus()
{
    QMenuBar* bar = window_->menuBar();
    fileMenu_ = bar->addMenu(QString());
    // No item opens a second window: the application has exactly one.
    quit_ = fileMenu_->addAction(QString());
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit_->setShortcutContext(Qt::ApplicationShortcut);
    quit_->setMenuRole(QAction::QuitRole);
    // Quitting goes through close(), so the window gets a close event just as when the user closes
    // it by its frame.
    connect(quit_, &QAction::triggered, window_, &QMainWindow::close);

    viewMenu_ = bar->addMenu(QString());
    increase_ = viewMenu_->addAction(QString());
    increase_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus));
    // On many keyboards plus is typed with Shift on the equals key, so this second action lets the
    // shortcut work without Shift.
    increaseEquals_ = viewMenu_->addAction(QString());
    increaseEquals_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal));
    decrease_ = viewMenu_->addAction(QString());
    decrease_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    reset_ = viewMenu_->addAction(QString());
    reset_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    viewMenu_->addSeparator();
    for (QAction* action : {increase_, increaseEquals_, decrease_, reset_}) {
        // The shortcuts also work while another window of the application, such as a dialog, has
        // the focus.
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    connect(increase_, &QAction::triggered, this, &QuillstoneMainApp::increaseReadingSize);
    connect(increaseEquals_, &QAction::triggered, this, &QuillstoneMainApp::increaseReadingSize);
    connect(decrease_, &QAction::triggered, this, &QuillstoneMainApp::decreaseReadingSize);
    connect(reset_, &QAction::triggered, this, &QuillstoneMainApp::resetReadingSize);

    helpMenu_ = bar->addMenu(QString());
    about_ = helpMenu_->addAction(QString());
    about_->setMenuRole(QAction::AboutRole);
    connect(about_, &QAction::triggered, this, [this] { vm_.setShowAboutSheet(true); });
    helpMenu_->addSeparator();
    diagnostics_ = helpMenu_->addAction(QString());
    connect(diagnostics_, &QAction::triggered, this, [this] { vm_.setShowDiagnosticsSheet(true); });
    helpMenu_->addSeparator();
    guide_ = helpMenu_->addAction(QString());
    connect(guide_, &QAction::triggered, this, [this] { vm_.setShowHowItWorks(true); });
    retitleMenus();
}

// Changes only the texts of existing objects, so shortcuts and connections survive a change of
// language. The & marks the letter used for keyboard access to a menu.
void QuillstoneMainApp::retitleMenus()
{
    fileMenu_->setTitle(UiText::localized("&Archivo", "&File"));
    viewMenu_->setTitle(UiText::localized("&Ver", "&View"));
    helpMenu_->setTitle(UiText::localized("Ay&uda", "&Help"));
    quit_->setText(UiText::localized("Salir de Quillstone", "Quit Quillstone"));
    increase_->setText(UiText::localized("Aumentar tamaño de lectura (+15%)", "Increase Reading Size (+15%)"));
    increaseEquals_->setText(UiText::localized("Aumentar tamaño de lectura (=)", "Increase Reading Size (=)"));
    decrease_->setText(UiText::localized("Reducir tamaño de lectura (-15%)", "Decrease Reading Size (-15%)"));
    reset_->setText(UiText::localized("Restablecer tamaño de lectura (100%)", "Reset Reading Size (100%)"));
    about_->setText(UiText::localized("Acerca de Quillstone\u2026", "About Quillstone\u2026"));
    diagnostics_->setText(UiText::localized("Exportar Diagnóstico del Sistema\u2026", "Export System Diagnostics\u2026"));
    guide_->setText(UiText::localized("Guía Operativa", "Operations Guide"));
}

void QuillstoneMainApp::launch()
{
    const QImage brand = QuillstoneAssets::loadImage(QStringLiteral("QuillstoneBrandIcon"));
    if (!brand.isNull()) {
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(brand)));
    }
    // At launch an unknown stored text counts as light.
    const QString raw = vm_.settings().value(QLatin1String(StoredPreferences::appearanceModeKey)).toString();
    const QuillstoneAppearanceMode mode =
        QuillstoneAppearanceModes::fromRawValue(raw).value_or(QuillstoneAppearanceMode::editorialLight);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QuillstoneTheme::applyAppearance(*app, mode);
    }
    // Runs before show(), so the window first appears with the stored reading size already in the
    // model.
    syncStoredPreferences();
    window_->show();
}

void QuillstoneMainApp::storeUIScale(double value)
{
    vm_.settings().setValue(QLatin1String(StoredPreferences::uiScaleKey), value);
}

// A stored scale that isn't a number, such as the text abc, clears ok and counts as 1.0, as does a
// missing entry. The clamped value is written back, so settings and model receive the same number.
// An appearance text that isn't recognised leaves the model's mode alone.
void QuillstoneMainApp::syncStoredPreferences()
{
    bool ok = false;
    const double stored = vm_.settings().value(QLatin1String(StoredPreferences::uiScaleKey), 1.0).toDouble(&ok);
    const double clamped = QuillstoneTypography::clampedScale(ok ? stored : 1.0);
    storeUIScale(clamped);
    vm_.setUIScale(clamped);
    const QString raw = vm_.settings().value(QLatin1String(StoredPreferences::appearanceModeKey)).toString();
    if (const auto mode = QuillstoneAppearanceModes::fromRawValue(raw)) {
        vm_.setAppearanceMode(*mode);
    }
}

void QuillstoneMainApp::applyAppearanceToWindows(QuillstoneAppearanceMode mode)
{
    // Saved here, so a mode change signalled by the model is remembered for the next launch.
    vm_.settings().setValue(QLatin1String(StoredPreferences::appearanceModeKey),
                            QuillstoneAppearanceModes::rawValue(mode));
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QuillstoneTheme::applyAppearance(*app, mode);
    }
    const QColor background = QuillstonePalette::forMode(mode).windowBg();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Only the Window role is replaced; the other roles stay as each widget has them after the
        // theme was applied. Hidden top-level widgets are included, but one created later isn't
        // reached by this loop.
        QPalette palette = top->palette();
        palette.setColor(QPalette::Window, background);
        top->setPalette(palette);
        top->update();
    }
}

// The menu items do exactly what the toolbar's size buttons do.
void QuillstoneMainApp::increaseReadingSize() { cockpit_->toolbar()->increaseReadingSizeAction(); }

void QuillstoneMainApp::decreaseReadingSize() { cockpit_->toolbar()->decreaseReadingSizeAction(); }

void QuillstoneMainApp::resetReadingSize() { cockpit_->toolbar()->resetReadingSizeAction(); }

} // namespace quillstone
