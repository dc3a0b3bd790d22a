/*
 * Reads palette and scale from the view model on every call, so a rebuild picks up current values.
 */
#include "sheets/ViewModelSheet.h"

#include "viewmodel/VaultViewModel.h"

namespace quillstone {

ViewModelSheet::ViewModelSheet(VaultViewModel& vm, QWidget* parent)
    : SheetDialog(parent)
    , vm_(vm)
{
    // Scheduling instead of rebuilding directly merges several changes made in one event.
    const auto follow = [this] { scheduleRebuild(); };
    connect(&vm_, &VaultViewModel::appearanceModeChanged, this, follow);
    connect(&vm_, &VaultViewModel::uiScaleChanged, this, follow);
    connect(&vm_, &VaultViewModel::languageChanged, this, follow);
}

QuillstonePalette ViewModelSheet::sheetPalette() const
{
    return vm_.palette();
}

double ViewModelSheet::sheetScale() const
{
    return cappedScale(vm_.uiScale());
}

} // namespace quillstone
