/*
 * Keeps six sheets in step with the view model. A change signal runs the matching sync method,
 * which compares the model's state with a tracked pointer and then creates, leaves or rejects the
 * sheet. Every close, by the user or by the model, ends in the finished handler set up by
 * present(), which drops the pointer and then clears the state. Four sheets read the view model
 * themselves; evidence and diagnostics are handed values, so they also need the refresh methods.
 */
#include "sheets/SheetPresenter.h"

#include "sheets/AboutQuillstoneSheet.h"
#include "sheets/DiagnosticsSheet.h"
#include "sheets/EvidencePreviewSheet.h"
#include "sheets/HowItWorksSheet.h"
#include "sheets/MCPSetupSheet.h"
#include "sheets/OfficeLANQRSheet.h"
#include "viewmodel/VaultViewModel.h"

namespace quillstone {
namespace {

QuillstonePalette paletteOf(const VaultViewModel& vm)
{
    return vm.palette();
}

} // namespace

// The window is the QObject parent and so owns the presenter. The view model is held by reference
// and must outlive it.
SheetPresenter::SheetPresenter(VaultViewModel& vm, QWidget* window)
    : QObject(window)
    , vm_(vm)
    , window_(window)
{
    // Connected before the first sync calls at the end, so a change made while a sheet is being
    // opened is not missed.
    connect(&vm_, &VaultViewModel::showHowItWorksChanged, this, &SheetPresenter::syncGuide);
    connect(&vm_, &VaultViewModel::showMCPSetupChanged, this, &SheetPresenter::syncMCPSetup);
    connect(&vm_, &VaultViewModel::showLANQRModalChanged, this, &SheetPresenter::syncOffice);
    connect(&vm_, &VaultViewModel::showAboutSheetChanged, this, &SheetPresenter::syncAbout);
    connect(&vm_, &VaultViewModel::previewEvidenceArtifactsChanged, this, &SheetPresenter::syncEvidence);
    connect(&vm_, &VaultViewModel::showDiagnosticsSheetChanged, this, &SheetPresenter::syncDiagnostics);

    // The two sheets that take their inputs from the main window get them
    // afresh whenever what they show may have changed.
    for (auto signal : {&VaultViewModel::appearanceModeChanged, &VaultViewModel::uiScaleChanged,
                        &VaultViewModel::languageChanged}) {
        // Both refresh methods return early when their sheet is not on show, so one handler can
        // serve all three signals.
        connect(&vm_, signal, this, [this] {
            refreshEvidenceInputs();
            refreshDiagnosticsInputs();
        });
    }
    for (auto signal : {&VaultViewModel::hitsChanged, &VaultViewModel::selectedHitIdChanged}) {
        connect(&vm_, signal, this, &SheetPresenter::refreshEvidenceInputs);
    }
    // Not on every metrics tick: the record would be rebuilt under the reader's
    // selection every two seconds.
    connect(&vm_, &VaultViewModel::vaultsChanged, this, &SheetPresenter::refreshDiagnosticsInputs);

    // A flag already set when the window appears shows its sheet.
    syncGuide();
    syncMCPSetup();
    syncOffice();
    syncAbout();
    syncEvidence();
    syncDiagnostics();
}

SheetPresenter::~SheetPresenter()
{
    // The sheets are children of the window; they must not call back into a
    // presenter that is gone.
    for (SheetDialog* sheet : std::initializer_list<SheetDialog*>{guide_, mcp_, office_, about_, evidence_, diagnostics_}) {
        // A QPointer turns null once its sheet is destroyed, so only sheets that still exist are
        // touched.
        if (sheet) sheet->disconnect(this);
    }
}

// These bodies need the full sheet types, because QPointer casts from QObject, and the header only
// forward-declares them. Each returns null once its sheet has finished, even if the object still
// awaits deletion.
HowItWorksSheet* SheetPresenter::guideSheet() const { return guide_; }
MCPSetupSheet* SheetPresenter::mcpSetupSheet() const { return mcp_; }
OfficeLANQRSheet* SheetPresenter::officeSheet() const { return office_; }
AboutQuillstoneSheet* SheetPresenter::aboutSheet() const { return about_; }
EvidencePreviewSheet* SheetPresenter::evidenceSheet() const { return evidence_; }
DiagnosticsSheet* SheetPresenter::diagnosticsSheet() const { return diagnostics_; }

void SheetPresenter::present(SheetDialog* sheet, std::function<void()> clear)
{
    // Deletion belongs to the finished handler alone; closing must not also delete the sheet.
    sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    connect(sheet, &QDialog::finished, this, [sheet, clear = std::move(clear)] {
        // finished is emitted from inside the sheet's own code, so deleting it at once would
        // destroy an object still in use. deleteLater() waits for the event loop, and clear() runs
        // before that.
        sheet->deleteLater();
        clear();
    });
    // open() returns at once, so the handler above must already be connected and the result
    // arrives through finished.
    sheet->open();
}

void SheetPresenter::dismiss(SheetDialog* sheet)
{
    // reject() leads to finished, so closing from the model shares the cleanup of a user's close.
    // The checks make a second call, or one without a sheet, do nothing.
    if (sheet && sheet->isVisible()) sheet->reject();
}

void SheetPresenter::syncGuide()
{
    // If the flag is set and a sheet is already up, neither branch runs, so repeated signals never
    // stack a second sheet.
    if (vm_.showHowItWorks() && !guide_) {
        guide_ = new HowItWorksSheet(vm_, window_);
        present(guide_, [this] {
            // The pointer goes first: if the setter signals back into syncGuide(), it finds no
            // sheet to dismiss, and a flag raised again can open a new sheet while the old one
            // awaits deletion.
            guide_.clear();
            vm_.setShowHowItWorks(false);
        });
    } else if (!vm_.showHowItWorks()) {
        dismiss(guide_);
    }
}

void SheetPresenter::syncMCPSetup()
{
    if (vm_.showMCPSetup() && !mcp_) {
        mcp_ = new MCPSetupSheet(vm_, window_);
        present(mcp_, [this] {
            mcp_.clear();
            vm_.setShowMCPSetup(false);
        });
    } else if (!vm_.showMCPSetup()) {
        dismiss(mcp_);
    }
}

void SheetPresenter::syncOffice()
{
    if (vm_.showLANQRModal() && !office_) {
        office_ = new OfficeLANQRSheet(vm_, window_);
        present(office_, [this] {
            office_.clear();
            vm_.setShowLANQRModal(false);
        });
    } else if (!vm_.showLANQRModal()) {
        dismiss(office_);
    }
}

void SheetPresenter::syncAbout()
{
    if (vm_.showAboutSheet() && !about_) {
        about_ = new AboutQuillstoneSheet(vm_, window_);
        present(about_, [this] {
            about_.clear();
            vm_.setShowAboutSheet(false);
        });
    } else if (!vm_.showAboutSheet()) {
        dismiss(about_);
    }
}

void SheetPresenter::syncEvidence()
{
    const auto& artifacts = vm_.previewEvidenceArtifacts();
    if (!artifacts) {
        dismiss(evidence_);
        return;
    }
    if (evidence_) {
        // A new certificate while the sheet is up: show that one.
        refreshEvidenceInputs();
        return;
    }
    // Inputs are passed as they stand now; later changes reach this sheet only through
    // refreshEvidenceInputs().
    evidence_ = new EvidencePreviewSheet(*artifacts, vm_.activeHit(), paletteOf(vm_), vm_.uiScale(), window_);
    present(evidence_, [this] {
            evidence_.clear();
            vm_.setPreviewEvidenceArtifacts(std::nullopt);
        });
}

void SheetPresenter::syncDiagnostics()
{
    if (vm_.showDiagnosticsSheet() && !diagnostics_) {
        diagnostics_ = new DiagnosticsSheet(vm_.generateAnonymousDiagnostics(), paletteOf(vm_), vm_.uiScale(), window_);
        present(diagnostics_, [this] {
            diagnostics_.clear();
            vm_.setShowDiagnosticsSheet(false);
        });
    } else if (!vm_.showDiagnosticsSheet()) {
        dismiss(diagnostics_);
    }
}

void SheetPresenter::refreshEvidenceInputs()
{
    // The artifacts are tested before the dereference below because they may be cleared while the
    // sheet is still on its way out.
    if (!evidence_ || !evidence_->isVisible() || !vm_.previewEvidenceArtifacts()) return;
    evidence_->setInputs(*vm_.previewEvidenceArtifacts(), vm_.activeHit(), paletteOf(vm_), vm_.uiScale());
}

void SheetPresenter::refreshDiagnosticsInputs()
{
    // Checked first so that no report is generated when nobody is looking at one.
    if (!diagnostics_ || !diagnostics_->isVisible()) return;
    diagnostics_->setInputs(vm_.generateAnonymousDiagnostics(), paletteOf(vm_), vm_.uiScale());
}

} // namespace quillstone
