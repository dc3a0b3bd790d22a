/*
 * Declares a sheet that reads its look from a view model it does not own and remembers whether its
 * opening size has been set.
 */
#pragma once

#include "sheets/SheetDialog.h"

#include <QString>

#include <vector>

namespace quillstone {

class VaultViewModel;

// The operations guide: three illustrated steps side by side.
class HowItWorksSheet : public SheetDialog {
    Q_OBJECT

public:
    struct StepCard {
        QString imageName;
        QString title;
        QString text;
    };

    static constexpr int minimumWidth = 880;
    static constexpr int idealWidth = 960;
    static constexpr int maximumWidth = 1120;
    static constexpr int minimumHeight = 440;
    static constexpr int pictureHeight = 150;

    explicit HowItWorksSheet(VaultViewModel& vm, QWidget* parent = nullptr);

    // The three steps in the current language.
    static std::vector<StepCard> stepCards();

    QString sheetTitle() const override;
    QuillstonePalette sheetPalette() const override;
    double sheetScale() const override;

protected:
    QWidget* buildContent() override;
    void fitSize() override;

private:
    QWidget* stepCard(const StepCard& step, const QuillstonePalette& palette, double scale);

    // Held by reference and read on each build, so the view model must outlive the sheet.
    VaultViewModel& vm_;
    // Turns true on the first fitSize() call and is not set back; later calls only renew the
    // limits.
    bool sized_ = false;
};

} // namespace quillstone
