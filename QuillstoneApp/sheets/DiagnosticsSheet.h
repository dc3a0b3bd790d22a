#pragma once

#include "sheets/SavePanel.h"
#include "sheets/SheetDialog.h"

#include "sharing/SystemDiagnostics.h"

#include <string>

class QPlainTextEdit;

namespace quillstone {

// The anonymous diagnostics record as JSON, to read and to export. The text
// exported is exactly the text shown. A failed export says why and keeps the
// sheet open.
class DiagnosticsSheet : public SheetDialog {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 600;
    static constexpr int textHeight = 240;

    DiagnosticsSheet(const SystemDiagnostics& diagnostics, const QuillstonePalette& palette, double uiScale,
                     QWidget* parent = nullptr);

    // New inputs (a fresh record on every change of the main window); rebuilds.
    void setInputs(const SystemDiagnostics& diagnostics, const QuillstonePalette& palette, double uiScale);

    // Pretty JSON with sorted keys; "{}" when the record cannot be written.
    static std::string jsonText(const SystemDiagnostics& diagnostics);

    // The export flow of the button.
    SavePanel::Outcome exportDiagnostics();

    // The text of the last build, shown and exported.
    const std::string& shownText() const { return text_; }
    QString errorText() const { return failure_ ? failure_->errorText() : QString(); }

    QString sheetTitle() const override;
    QuillstonePalette sheetPalette() const override { return palette_; }
    double sheetScale() const override { return cappedScale(uiScale_); }

protected:
    QWidget* buildContent() override;

private:
    SystemDiagnostics diagnostics_;
    QuillstonePalette palette_;
    double uiScale_;
    std::string text_;
    std::optional<SavePanel::Outcome> failure_;
};

} // namespace quillstone
