#pragma once

#include "theme/SoberAccentButtonStyle.h"
#include "theme/SoberButtonLook.h"
#include "theme/SoberSecondaryButtonStyle.h"

#include <QPushButton>

namespace quillstone {

// A push button painted in one of the two sober styles: label (optional
// symbol, then text) centred, padding and height floor from the style.
// Rebuild or call setButtonStyle again when the palette or scale changes.
//
//   auto* b = new SoberButton(L10n text, SoberAccentButtonStyle{palette, s}, parent);
//   b->setSymbol("square.on.square", 13 * s);   // symbol left of the text, tinted
//   connect(b, &QPushButton::clicked, ...);
class SoberButton : public QPushButton {
    Q_OBJECT

public:
    explicit SoberButton(QWidget* parent = nullptr);
    SoberButton(const QString& text, const SoberAccentButtonStyle& style, QWidget* parent = nullptr);
    SoberButton(const QString& text, const SoberSecondaryButtonStyle& style, QWidget* parent = nullptr);

    void setButtonStyle(const SoberAccentButtonStyle& style);
    void setButtonStyle(const SoberSecondaryButtonStyle& style);
    void setLook(const SoberButtonLook& look);
    const SoberButtonLook& look() const { return look_; }

    // A symbol drawn before the text in the foreground ink; an empty name removes it.
    void setSymbol(const QString& name, double points, QFont::Weight weight = QFont::Normal, double spacing = 7);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSizeF labelSize() const;

    SoberButtonLook look_;
    QString symbol_;
    double symbolPoints_ = 0;
    QFont::Weight symbolWeight_ = QFont::Normal;
    double symbolSpacing_ = 7;
};

} // namespace quillstone
