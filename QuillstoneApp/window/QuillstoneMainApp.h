#pragma once

#include "theme/QuillstoneAppearanceMode.h"

#include <QObject>

class QAction;
class QMainWindow;
class QMenu;

namespace quillstone {

class MainCockpitView;
class VaultViewModel;

// The application's frame around the one view model: the main window
// "Quillstone" with its menus and shortcuts, the stored reading size and
// appearance kept in step with the model and the window's colours, and the
// model told when the application becomes active or inactive.
class QuillstoneMainApp : public QObject {
    Q_OBJECT

public:
    static constexpr int defaultWidth = 1440;
    static constexpr int defaultHeight = 860;
    static constexpr int minimumWidth = 1080;
    static constexpr int minimumHeight = 660;

    explicit QuillstoneMainApp(VaultViewModel& vm, QObject* parent = nullptr);
    ~QuillstoneMainApp() override;

    // Dresses the application (icon, look of the stored appearance) and
    // shows the window; the stored preferences reach the model here.
    void launch();

    void syncStoredPreferences();
    void applyAppearanceToWindows(QuillstoneAppearanceMode mode);
    void increaseReadingSize();
    void decreaseReadingSize();
    void resetReadingSize();

    QMainWindow* window() const { return window_; }
    MainCockpitView* cockpit() const { return cockpit_; }

    // The menu items, for tests and for retitling on a language change.
    QAction* aboutAction() const { return about_; }
    QAction* diagnosticsAction() const { return diagnostics_; }
    QAction* guideAction() const { return guide_; }
    QAction* increaseAction() const { return increase_; }
    QAction* increaseEqualsAction() const { return increaseEquals_; }
    QAction* decreaseAction() const { return decrease_; }
    QAction* resetAction() const { return reset_; }
    QAction* quitAction() const { return quit_; }

    // Menus and items take the interface language of this moment.
    void retitleMenus();

private:
    void buildMenus();
    void storeUIScale(double value);

    VaultViewModel& vm_;
    QMainWindow* window_ = nullptr;
    MainCockpitView* cockpit_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    QAction* about_ = nullptr;
    QAction* diagnostics_ = nullptr;
    QAction* guide_ = nullptr;
    QAction* increase_ = nullptr;
    QAction* increaseEquals_ = nullptr;
    QAction* decrease_ = nullptr;
    QAction* reset_ = nullptr;
    QAction* quit_ = nullptr;
};

} // namespace quillstone
