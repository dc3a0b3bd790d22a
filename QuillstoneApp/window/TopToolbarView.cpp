/*
 * Builds the top bar once and restyles it in place from the view model. The constructor creates
 * the controls, groups and layouts, and refresh() then sets their texts, fonts, sizes and colours
 * from the current palette, language and scale. Clicks go the other way: each changes the model,
 * and the appearance and reading-size actions also write the result to the model's settings.
 * Showing the bar reads the stored appearance back into the model. The buttons keep no selected
 * state of their own, so a change shows only after a refresh.
 */
#include "window/TopToolbarView.h"
#include "theme/UiText.h"

#include "index/L10n.h"
#include "platform/AppIdentity.h"
#include "theme/QuillstoneAssets.h"
#include "theme/QuillstonePalette.h"
#include "theme/QuillstoneSymbols.h"
#include "theme/QuillstoneTypography.h"
#include "viewmodel/VaultViewModel.h"
#include "window/ModelChanges.h"
#include "window/WindowStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace quillstone {

namespace {

// Moves the buttons out of the toolbar into a new frame, which becomes their Qt parent and deletes
// them with itself. They are laid out in list order. The fixed horizontal policy keeps the frame
// at its hint, so spare width in the bar does not stretch the segments.
QFrame* segmentGroup(QWidget* parent, std::initializer_list<QPushButton*> buttons)
{
    auto* frame = new QFrame(parent);
    // The group style sheet in refresh() selects on this object name; with another name the frame
    // would lose its background and border.
    frame->setObjectName(QStringLiteral("segmentGroup"));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    for (QPushButton* button : buttons) {
        button->setParent(frame);
        row->addWidget(button);
    }
    frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return frame;
}

// Common base for the toolbar's buttons. Colours, fonts and sizes are left to refresh(), since
// they depend on the palette and scale.
QPushButton* plainButton(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // Tab reaches the button but a mouse click does not move the focus to it, so the keyboard
    // focus stays where the user was working.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

// All controls must exist before the last two lines, because refresh() uses every one of them
// without a null check. A control added here also needs its styling there, or it keeps the default
// look.
TopToolbarView::TopToolbarView(VaultViewModel& vm, QWidget* parent) : QWidget(parent), vm_(vm)
{
    setObjectName(QStringLiteral("TopToolbarView"));
    // The bar's background comes from paintEvent, not from a style sheet.
    setAttribute(Qt::WA_StyledBackground, false);

    sidebarButton_ = plainButton(this);
    connect(sidebarButton_, &QPushButton::clicked, this, &TopToolbarView::toggleSidebarAction);
    brand_ = new QLabel(this);
    title_ = new QLabel(QString::fromUtf8(AppIdentity::displayName), this);
    subtitle_ = new QLabel(this);

    lightButton_ = plainButton(this);
    graphiteButton_ = plainButton(this);
    connect(lightButton_, &QPushButton::clicked, this,
            [this] { selectAppearanceAction(QuillstoneAppearanceMode::editorialLight); });
    connect(graphiteButton_, &QPushButton::clicked, this,
            [this] { selectAppearanceAction(QuillstoneAppearanceMode::graphiteDark); });
    // The buttons were created as children of the toolbar; from here on the frame owns them, while
    // the member pointers stay valid for refresh().
    appearanceGroup_ = segmentGroup(this, {lightButton_, graphiteButton_});

    decreaseButton_ = plainButton(this);
    decreaseButton_->setText(QStringLiteral("A-"));
    percentageButton_ = plainButton(this);
    increaseButton_ = plainButton(this);
    increaseButton_->setText(QStringLiteral("A+"));
    connect(decreaseButton_, &QPushButton::clicked, this, &TopToolbarView::decreaseReadingSizeAction);
    connect(percentageButton_, &QPushButton::clicked, this, &TopToolbarView::resetReadingSizeAction);
    connect(increaseButton_, &QPushButton::clicked, this, &TopToolbarView::increaseReadingSizeAction);
    sizeGroup_ = segmentGroup(this, {decreaseButton_, percentageButton_, increaseButton_});

    spanishButton_ = plainButton(this);
    englishButton_ = plainButton(this);
    spanishButton_->setText(QStringLiteral("ES"));
    englishButton_->setText(QStringLiteral("EN"));
    connect(spanishButton_, &QPushButton::clicked, this, [this] { selectLanguageAction(AppLanguage::spanish); });
    connect(englishButton_, &QPushButton::clicked, this, [this] { selectLanguageAction(AppLanguage::english); });
    languageGroup_ = segmentGroup(this, {spanishButton_, englishButton_});

    officeButton_ = plainButton(this);
    connect(officeButton_, &QPushButton::clicked, this, [this] { vm_.openOfficeQRModal(); });
    guideButton_ = plainButton(this);
    connect(guideButton_, &QPushButton::clicked, this, [this] { vm_.setShowHowItWorks(true); });

    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(14, 8, 14, 8);
    bar->setSpacing(10);
    auto* left = new QHBoxLayout;
    left->setSpacing(8);
    left->addWidget(sidebarButton_);
    left->addWidget(brand_);
    left->addWidget(title_);
    left->addWidget(subtitle_);
    bar->addLayout(left);
    // The stretch takes the spare width, which holds one cluster at the left edge and the other at
    // the right. The spacing after it keeps a gap when there is no spare width.
    bar->addStretch(1);
    bar->addSpacing(10);
    auto* right = new QHBoxLayout;
    right->setSpacing(7);
    right->addWidget(appearanceGroup_);
    right->addWidget(sizeGroup_);
    right->addWidget(languageGroup_);
    right->addWidget(officeButton_);
    right->addWidget(guideButton_);
    bar->addLayout(right);

    ModelChanges::connectAll(vm_, this);
    // Called directly so that the controls have their texts and sizes before the first model
    // change.
    refresh();
}

// Factor for the bar's own sizes. A reading scale of 0.95 is used as it is, while 1.30 gives 1.18,
// so the bar stops growing although the documents' scale goes on.
double TopToolbarView::scale() const
{
    return std::min(vm_.uiScale(), scaleCap);
}

// Passes the request to refreshLater_, whose callback is refresh(). Code that needs the controls
// up to date at once calls refresh() itself.
void TopToolbarView::scheduleRefresh()
{
    refreshLater_.schedule();
}

// Any mode other than graphiteDark maps to the light button, so a new mode would need its own case
// here as well as in the loop in refresh().
QPushButton* TopToolbarView::appearanceButton(QuillstoneAppearanceMode mode) const
{
    return mode == QuillstoneAppearanceMode::graphiteDark ? graphiteButton_ : lightButton_;
}

// Spanish is the fallback for any language that is not English.
QPushButton* TopToolbarView::languageButton(AppLanguage language) const
{
    return language == AppLanguage::english ? englishButton_ : spanishButton_;
}

QColor TopToolbarView::percentageColour() const
{
    const QuillstonePalette& p = QuillstonePalette::forMode(ModelChanges::mode(vm_));
    // A tolerance is used because the scale is a double that may not be exactly 1. At 1.01 the
    // percentage is muted, as at the default size; at 1.05 it takes the primary ink.
    return QuillstonePalette::color(std::abs(vm_.uiScale() - 1.0) < 0.02 ? p.inkMutedHex : p.inkPrimaryHex);
}

// Sets absolute values each time, so it can run repeatedly without anything adding up. Two scales
// are in use: s, capped, sizes the bar's own parts, and u, uncapped, drives the percentage text
// and the limits of the step buttons.
void TopToolbarView::refresh()
{
    using WindowStyle::css;
    const QuillstonePalette& p = QuillstonePalette::forMode(ModelChanges::mode(vm_));
    const double s = scale();
    const double u = vm_.uiScale();
    // Rounded up so that the row is never a fraction short: at the cap, 48 * 1.18 = 56.64 gives
    // 57.
    setMinimumHeight(static_cast<int>(std::ceil(48 * s)));

    // Sidebar toggle: a framed square with the sidebar symbol.
    sidebarButton_->setIcon(QuillstoneSymbols::icon(QStringLiteral("sidebar.left"), p.inkSecondary()));
    sidebarButton_->setIconSize(QSize(qRound(15 * s), qRound(15 * s)));
    sidebarButton_->setFixedSize(qRound(30 * s), qRound(28 * s));
    sidebarButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 6px; }"
                                                 "QPushButton:hover { background: %3; }")
                                      .arg(css(p.elevatedBgHex), css(p.hairlineBorderHex), css(p.activeRowBgHex)));
    const QString sidebarTip = UiText::localized("Mostrar u ocultar expedientes (Ctrl+\\)", "Toggle vaults sidebar (Ctrl+\\)");
    sidebarButton_->setToolTip(sidebarTip);
    WindowStyle::name(sidebarButton_, UiText::localized("Mostrar u ocultar expedientes", "Toggle vaults sidebar"));

    // Brand: the image when there is one, else the shield symbol.
    const int brandSide = qRound(22 * s);
    const QImage brandImage = QuillstoneAssets::loadImage(QStringLiteral("QuillstoneBrandIcon"));
    if (!brandImage.isNull()) {
        const qreal dpr = devicePixelRatioF();
        // Scaled to device pixels for a sharp image: a side of 22 at a ratio of 2 becomes 44
        // pixels. Setting the ratio on the result makes it count as 22 again in the label and the
        // painter.
        QPixmap scaled = QPixmap::fromImage(brandImage.scaled(QSize(brandSide, brandSide) * dpr, Qt::KeepAspectRatio,
                                                              Qt::SmoothTransformation));
        scaled.setDevicePixelRatio(dpr);
        QPixmap rounded(scaled.size());
        rounded.setDevicePixelRatio(dpr);
        // A new pixmap has undefined contents, so it is cleared first; the corners outside the
        // clip then stay transparent.
        rounded.fill(Qt::transparent);
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, brandSide, brandSide), 5, 5);
        painter.setClipPath(clip);
        painter.drawPixmap(0, 0, scaled);
        // Painting ends before the label receives the pixmap, so no painter is still open on it
        // while it is shared.
        painter.end();
        brand_->setPixmap(rounded);
    } else {
        brand_->setPixmap(QuillstoneSymbols::pixmap(QStringLiteral("lock.shield"), p.inkPrimary(), 15 * s, QFont::DemiBold,
                                                    devicePixelRatioF()));
    }
    // The same square for the image and the symbol, so the title does not shift with the branch
    // taken.
    brand_->setFixedSize(brandSide, brandSide);
    brand_->setAccessibleName(QString::fromUtf8(AppIdentity::displayName));

    title_->setFont(QuillstoneTypography::font(14 * s, QFont::DemiBold));
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(css(p.inkPrimaryHex)));
    // Keeps the label at the width of its text, so the stretch in the middle of the bar takes the
    // spare room instead.
    title_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    subtitle_->setText(UiText::localized("Solo lectura \u00B7 100% en este equipo", "Read-only \u00B7 100% on this computer"));
    subtitle_->setFont(QuillstoneTypography::font(11.5 * s, QFont::Normal));
    subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(css(p.inkMutedHex)));
    subtitle_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    // A sheet set on a frame also applies to its children. The type and name selector limits the
    // border and background to the frame itself and leaves the buttons inside alone.
    const QString groupSheet = QStringLiteral("QFrame#segmentGroup { background: %1; border: 1px solid %2; border-radius: 6px; }")
                                   .arg(css(p.elevatedBgHex), css(p.hairlineBorderHex));
    appearanceGroup_->setStyleSheet(groupSheet);
    sizeGroup_->setStyleSheet(groupSheet);
    languageGroup_->setStyleSheet(groupSheet);

    // Styles one choice of a group. The selected one has the accent background at rest and under
    // the pointer, so hovering over it changes nothing. The first arg() call fills %1 and %2
    // together, and the next two fill %3 and %4, so their order must match the numbering.
    auto segment = [&](QPushButton* button, bool selected, int hpad, const QFont& font) {
        button->setFont(font);
        button->setMinimumHeight(qRound(24 * s));
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 5px;"
                                             " padding: 0px %3px; }"
                                             "QPushButton:hover { background: %4; }")
                                  .arg(css(selected ? p.accentFgHex : p.inkSecondaryHex),
                                       selected ? css(p.accentBgHex) : QStringLiteral("transparent"))
                                  .arg(hpad)
                                  .arg(selected ? css(p.accentBgHex) : css(p.activeRowBgHex)));
    };
    const AppLanguage language = vm_.language();
    const QuillstoneAppearanceMode mode = ModelChanges::mode(vm_);
    for (QuillstoneAppearanceMode m : {QuillstoneAppearanceMode::editorialLight, QuillstoneAppearanceMode::graphiteDark}) {
        QPushButton* button = appearanceButton(m);
        button->setText(QuillstoneAppearanceModes::label(m, language));
        segment(button, m == mode, 9, QuillstoneTypography::font(12 * s, QFont::Medium));
        // Read back from the button after setText, so the accessible name follows the language.
        // The name would lag one language behind if it were set first.
        button->setAccessibleName(button->text());
    }
    // Only the styling changes here; the ES and EN captions are the same in both languages and are
    // set in the constructor.
    for (AppLanguage l : AppLanguages::allCases) {
        segment(languageButton(l), l == language, 7, QuillstoneTypography::font(11.5 * s, QFont::Normal));
    }

    // Reading size: the two steps and the percentage that resets.
    auto step = [&](QPushButton* button, bool disabled) {
        button->setFont(QuillstoneTypography::font(11.5 * s, QFont::Normal));
        button->setMinimumHeight(qRound(24 * s));
        button->setEnabled(!disabled);
        // The hover rule is limited to enabled buttons, so a step that has reached its limit does
        // not light up under the pointer.
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                             " border-radius: 5px; padding: 0px 7px; }"
                                             "QPushButton:hover:enabled { background: %2; }")
                                  .arg(disabled ? css(p.inkMutedHex, 0.45) : css(p.inkSecondaryHex),
                                       css(p.activeRowBgHex)));
    };
    // The limits test u, because the capped s never exceeds 1.18 and could not reach 1.44. The
    // margins leave room for rounding in the stored double: 0.9000001 still disables the decrease
    // and 1.4499999 the increase.
    step(decreaseButton_, u <= 0.91);
    step(increaseButton_, u >= 1.44);
    decreaseButton_->setToolTip(UiText::localized("Reducir tamaño de lectura (Ctrl+-)", "Decrease reading size (Ctrl+-)"));
    increaseButton_->setToolTip(UiText::localized("Aumentar tamaño de lectura (Ctrl++)", "Increase reading size (Ctrl++)"));
    WindowStyle::name(decreaseButton_, UiText::localized("Reducir tamaño de lectura", "Decrease reading size"));
    WindowStyle::name(increaseButton_, UiText::localized("Aumentar tamaño de lectura", "Increase reading size"));
    percentageButton_->setText(QuillstoneTypography::percentageString(u));
    percentageButton_->setFont(QuillstoneTypography::font(11.5 * s, QFont::Normal, true));
    percentageButton_->setMinimumHeight(qRound(24 * s));
    percentageButton_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                                    " border-radius: 5px; padding: 0px 5px; }"
                                                    "QPushButton:hover { background: %2; }")
                                         .arg(percentageColour().name(), css(p.activeRowBgHex)));
    percentageButton_->setToolTip(UiText::localized("Restablecer tamaño 100% (Ctrl+0)", "Reset size 100% (Ctrl+0)"));
    // The name follows the shown percentage, so the description gives a constant text to find the
    // button by.
    WindowStyle::name(percentageButton_, percentageButton_->text(),
                      QStringLiteral("reading-size"));

    // Office network and guide: framed text buttons.
    const QString framed = QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 6px;"
                                          " padding: 0px 9px; }"
                                          "QPushButton:hover { background: %4; }")
                               .arg(css(p.inkPrimaryHex), css(p.elevatedBgHex), css(p.hairlineBorderHex),
                                    css(p.activeRowBgHex));
    officeButton_->setText(UiText::localized("Red Oficina (QR)", "Office Wi-Fi (QR)"));
    // The icon is made anew on each refresh because its ink is drawn into it and a style sheet
    // would not recolour it.
    officeButton_->setIcon(QuillstoneSymbols::icon(QStringLiteral("qrcode"), p.inkPrimary(), QFont::Medium));
    officeButton_->setIconSize(QSize(qRound(13 * s), qRound(13 * s)));
    officeButton_->setFont(QuillstoneTypography::font(12 * s, QFont::Medium));
    officeButton_->setMinimumHeight(qRound(28 * s));
    officeButton_->setStyleSheet(framed);
    officeButton_->setAccessibleName(officeButton_->text());
    guideButton_->setText(UiText::localized("Guía", "Guide"));
    guideButton_->setFont(QuillstoneTypography::font(12 * s, QFont::Medium));
    guideButton_->setMinimumHeight(qRound(28 * s));
    guideButton_->setStyleSheet(framed);
    guideButton_->setAccessibleName(guideButton_->text());
    // The palette may have changed, and the bar's own background and bottom line are drawn in
    // paintEvent, so a repaint is requested for them too.
    update();
}

void TopToolbarView::paintEvent(QPaintEvent*)
{
    const QuillstonePalette& p = QuillstonePalette::forMode(ModelChanges::mode(vm_));
    QPainter painter(this);
    painter.fillRect(rect(), QuillstonePalette::color(p.windowBgHex));
    // The hairline takes the last pixel row and is painted after the fill, which would otherwise
    // cover it.
    painter.fillRect(QRect(0, height() - 1, width(), 1), QuillstonePalette::color(p.hairlineBorderHex));
}

// Runs at every show, not just the first, so an appearance stored while the bar was hidden can be
// picked up.
void TopToolbarView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    syncStoredAppearance();
}

void TopToolbarView::toggleSidebarAction()
{
    // The main window animates the pane row from the flag (0.16 s).
    vm_.setIsSidebarVisible(!vm_.isSidebarVisible());
}

// Writes the raw value that syncStoredAppearance() later parses with fromRawValue(); both must
// keep using the same key and the same spelling.
void TopToolbarView::selectAppearanceAction(QuillstoneAppearanceMode mode)
{
    vm_.setAppearanceMode(mode);
    vm_.settings().setValue(QLatin1String(StoredPreferences::appearanceModeKey),
                            QuillstoneAppearanceModes::rawValue(mode));
}

void TopToolbarView::decreaseReadingSizeAction()
{
    vm_.stepUIScale(-1);
    // The scale is read back after the step, so the settings get the value the model ended up
    // with, not one computed here.
    vm_.settings().setValue(QLatin1String(StoredPreferences::uiScaleKey), vm_.uiScale());
}

void TopToolbarView::increaseReadingSizeAction()
{
    vm_.stepUIScale(+1);
    vm_.settings().setValue(QLatin1String(StoredPreferences::uiScaleKey), vm_.uiScale());
}

void TopToolbarView::resetReadingSizeAction()
{
    vm_.resetUIScale();
    // Stored like a step, so an earlier size does not remain in the settings after a reset.
    vm_.settings().setValue(QLatin1String(StoredPreferences::uiScaleKey), vm_.uiScale());
}

void TopToolbarView::selectLanguageAction(AppLanguage language)
{
    vm_.setLanguage(language);
    // Takes the language from the model after the change, so L10n follows what the model holds.
    // Swapping the two lines would pass on the previous language.
    L10n::setActiveLanguage(vm_.language());
}

void TopToolbarView::syncStoredAppearance()
{
    const QString raw = vm_.settings().value(QLatin1String(StoredPreferences::appearanceModeKey)).toString();
    const auto mode = QuillstoneAppearanceModes::fromRawValue(raw);
    // The order of the tests matters: syncAppStorageScale() is called only if the stored text gave
    // a mode. If either test fails, the model's appearance stays as it is.
    if (!mode || !vm_.syncAppStorageScale()) {
        return;
    }
    // The model stores what it is given; the store already holds this value.
    vm_.setAppearanceMode(*mode);
}

} // namespace quillstone
