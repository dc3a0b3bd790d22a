#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace quillstone {

class AboutQuillstoneSheet;
class DiagnosticsSheet;
class EvidencePreviewSheet;
class HowItWorksSheet;
class MCPSetupSheet;
class OfficeLANQRSheet;
class SheetDialog;
class VaultViewModel;

// Presents the six sheets over the main window from the view model's state:
// a sheet opens (window-modal) when its flag turns true, or the evidence
// sheet when a certificate is set, and however it closes, the flag (or the
// certificate) is cleared. Clearing the state from elsewhere closes the sheet.
class SheetPresenter : public QObject {
    Q_OBJECT

public:
    SheetPresenter(VaultViewModel& vm, QWidget* window);
    ~SheetPresenter() override;

    // The sheet shown now, if any.
    HowItWorksSheet* guideSheet() const;
    MCPSetupSheet* mcpSetupSheet() const;
    OfficeLANQRSheet* officeSheet() const;
    AboutQuillstoneSheet* aboutSheet() const;
    EvidencePreviewSheet* evidenceSheet() const;
    DiagnosticsSheet* diagnosticsSheet() const;

private:
    void syncGuide();
    void syncMCPSetup();
    void syncOffice();
    void syncAbout();
    void syncEvidence();
    void syncDiagnostics();
    void refreshEvidenceInputs();
    void refreshDiagnosticsInputs();

    // Opens `sheet` window-modally; `clear` runs once it has closed.
    void present(SheetDialog* sheet, std::function<void()> clear);
    static void dismiss(SheetDialog* sheet);

    VaultViewModel& vm_;
    QPointer<QWidget> window_;
    QPointer<HowItWorksSheet> guide_;
    QPointer<MCPSetupSheet> mcp_;
    QPointer<OfficeLANQRSheet> office_;
    QPointer<AboutQuillstoneSheet> about_;
    QPointer<EvidencePreviewSheet> evidence_;
    QPointer<DiagnosticsSheet> diagnostics_;
};

} // namespace quillstone
