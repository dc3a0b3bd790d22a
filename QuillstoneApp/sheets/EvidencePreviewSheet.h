#pragma once

#include "sheets/SheetDialog.h"
#include "sheets/SavePanel.h"

#include "index/CitationHit.h"
#include "reading/ForensicCertificateArtifacts.h"

#include <optional>

class QLabel;

namespace quillstone {

// A freshly made evidence certificate: its PNG rendering, the integrity
// seal of the original file, and Save PNG / Save PDF under a name made from
// the cited document and page. A save that fails says why and keeps the
// sheet open; a confirmed save closes it.
class EvidencePreviewSheet : public SheetDialog {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 720;
    static constexpr int maximumPreviewHeight = 470;

    EvidencePreviewSheet(const ForensicCertificateArtifacts& artifacts, const std::optional<CitationHit>& hit,
                         const QuillstonePalette& palette, double uiScale, QWidget* parent = nullptr);

    // New inputs (the main window hands them over on every change); rebuilds.
    void setInputs(const ForensicCertificateArtifacts& artifacts, const std::optional<CitationHit>& hit,
                   const QuillstonePalette& palette, double uiScale);

    // "Certificado_" + the document without any ".pdf" + "_Pag" + page + "." +
    // extension; "Quillstone" and page 1 without a hit.
    static QString suggestedFileName(const std::optional<CitationHit>& hit, const QString& extension);

    enum class Format { png, pdf };
    // The save flow of one button.
    SavePanel::Outcome save(Format format);

    const ForensicCertificateArtifacts& artifacts() const { return artifacts_; }
    // The last failure shown in the sheet; empty when none.
    QString errorText() const { return failure_ ? failure_->errorText() : QString(); }

    QString sheetTitle() const override;
    QuillstonePalette sheetPalette() const override { return palette_; }
    double sheetScale() const override { return cappedScale(uiScale_); }

protected:
    QWidget* buildContent() override;

private:
    ForensicCertificateArtifacts artifacts_;
    std::optional<CitationHit> hit_;
    QuillstonePalette palette_;
    double uiScale_;
    std::optional<SavePanel::Outcome> failure_;
};

} // namespace quillstone
