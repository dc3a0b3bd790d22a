/*
 * Brings the application up in a fixed order: Qt and its identity, fonts, the view model, then the
 * window with its sheets and signal handling. The shell and the sheet presenter hold on to the
 * view model by reference, so it is created before them and released last. If the view model
 * cannot start, the process ends with status 1 before the main window is built.
 */
#include "platform/AppIdentity.h"
#include "sheets/SheetPresenter.h"
#include "theme/QuillstoneTypography.h"
#include "viewmodel/VaultViewModel.h"
#include "window/QuillstoneMainApp.h"
#include "window/QuitSignals.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

#include <memory>

using namespace quillstone;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(AppIdentity::displayName));
    QApplication::setApplicationDisplayName(QString::fromUtf8(AppIdentity::displayName));
    QApplication::setDesktopFileName(QString::fromUtf8(AppIdentity::identifier));
    QApplication::setQuitOnLastWindowClosed(true);
    QuillstoneTypography::registerFonts();
    QApplication::setFont(QuillstoneTypography::font(13, QFont::Normal));

    std::unique_ptr<VaultViewModel> vm;
    try {
        vm = std::make_unique<VaultViewModel>(nullptr, true);
    } catch (const VaultViewModel::StartupError& error) {
        QMessageBox::critical(nullptr, QString::fromUtf8(AppIdentity::displayName), QString::fromUtf8(error.what()));
        return 1;
    }

    // The inner block makes the shell and the signal object go out of scope while the view model
    // still exists; the status is declared outside so it can be returned.
    int status = 0;
    {
        QuillstoneMainApp shell(*vm);
        new SheetPresenter(*vm, shell.window()); // owned by the window
        // Ctrl+C in a terminal or `kill` closes the window like Ctrl+Q.
        QuitSignals quitSignals;
        QObject::connect(&quitSignals, &QuitSignals::quitRequested, shell.window(), &QMainWindow::close);
        shell.launch();
        status = app.exec();
        // Running mounts finish against the index before anything goes.
        vm->prepareForQuit();
    }
    vm.reset();
    return status;
}
