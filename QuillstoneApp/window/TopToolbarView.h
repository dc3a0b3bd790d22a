#pragma once

#include "index/AppLanguage.h"
#include "theme/QuillstoneAppearanceMode.h"
#include "window/CoalescedRefresh.h"

#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

namespace quillstone {

class VaultViewModel;

// The bar across the top of the main window: sidebar toggle, brand, title
// and subtitle on the left; appearance, reading size, language, office
// network and guide on the right. Its scale stops growing at 1.18.
class TopToolbarView : public QWidget {
    Q_OBJECT

public:
    static constexpr double scaleCap = 1.18;

    explicit TopToolbarView(VaultViewModel& vm, QWidget* parent = nullptr);

    void toggleSidebarAction();
    void selectAppearanceAction(QuillstoneAppearanceMode mode);
    void decreaseReadingSizeAction();
    void resetReadingSizeAction();
    void increaseReadingSizeAction();
    void selectLanguageAction(AppLanguage language);
    void syncStoredAppearance();

    // Applies the view model's current state to every control.
    void refresh();

    // The controls, for the window's tests and its accessibility names.
    QPushButton* sidebarButton() const { return sidebarButton_; }
    QPushButton* appearanceButton(QuillstoneAppearanceMode mode) const;
    QPushButton* decreaseButton() const { return decreaseButton_; }
    QPushButton* percentageButton() const { return percentageButton_; }
    QPushButton* increaseButton() const { return increaseButton_; }
    QPushButton* languageButton(AppLanguage language) const;
    QPushButton* officeButton() const { return officeButton_; }
    QPushButton* guideButton() const { return guideButton_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    // The colour the percentage is drawn in now.
    QColor percentageColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

public Q_SLOTS:
    void scheduleRefresh();

private:
    double scale() const;

    VaultViewModel& vm_;
    CoalescedRefresh refreshLater_{this, [this] { refresh(); }};

    QPushButton* sidebarButton_ = nullptr;
    QLabel* brand_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QFrame* appearanceGroup_ = nullptr;
    QPushButton* lightButton_ = nullptr;
    QPushButton* graphiteButton_ = nullptr;
    QFrame* sizeGroup_ = nullptr;
    QPushButton* decreaseButton_ = nullptr;
    QPushButton* percentageButton_ = nullptr;
    QPushButton* increaseButton_ = nullptr;
    QFrame* languageGroup_ = nullptr;
    QPushButton* spanishButton_ = nullptr;
    QPushButton* englishButton_ = nullptr;
    QPushButton* officeButton_ = nullptr;
    QPushButton* guideButton_ = nullptr;
};

} // namespace quillstone
