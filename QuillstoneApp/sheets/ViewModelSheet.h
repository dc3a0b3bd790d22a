#pragma once

#include "sheets/SheetDialog.h"

namespace quillstone {

class VaultViewModel;

// A sheet drawn from the view model: the model's palette and reading size,
// and a rebuild whenever the appearance, reading size or language changes.
class ViewModelSheet : public SheetDialog {
    Q_OBJECT

public:
    QuillstonePalette sheetPalette() const override;
    double sheetScale() const override;

protected:
    ViewModelSheet(VaultViewModel& vm, QWidget* parent);

    VaultViewModel& vm_;
};

} // namespace quillstone
