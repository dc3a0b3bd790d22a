/*
 * Presents a finished certificate: a preview decoded from its PNG bytes, a seal line with the
 * hash, and buttons that save the PNG or the PDF. The sheet keeps its own copies of the artifacts
 * and the citation, and both the preview and the saves work from these. A save picks the stored
 * bytes by format and proposes a file name built from the citation. Its failure stays in a member
 * that the next build displays, until a different certificate arrives.
 */
#include "sheets/EvidencePreviewSheet.h"

#include "index/L10n.h"
#include "platform/AppIdentity.h"
#include "sheets/ElidedTextField.h"
#include "sheets/SheetPicture.h"
#include "theme/QuillstoneTheme.h"
#include "theme/QuillstoneTypography.h"
#include "theme/SoberButton.h"
#include "theme/UiText.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string>

namespace quillstone {

using UiText::localized;

namespace {

// Case matters and a removal is not searched again: "a.pdf.pdf" becomes "a", "a.PDF" stays as it
// is, and ".p.pdfdf" becomes ".pdf" because the rest only joins up after the cut.
std::string withoutPdfExtensions(std::string name)
{
    // Every exact ".pdf", anywhere, in one pass from the left.
    static const std::string needle = ".pdf";
    std::string out;
    out.reserve(name.size());
    std::size_t at = 0;
    while (at < name.size()) {
        const std::size_t found = name.find(needle, at);
        if (found == std::string::npos) {
            out.append(name, at, std::string::npos);
            break;
        }
        out.append(name, at, found - at);
        at = found + needle.size();
    }
    return out;
}

} // namespace

EvidencePreviewSheet::EvidencePreviewSheet(const ForensicCertificateArtifacts& artifacts,
                                           const std::optional<CitationHit>& hit, const QuillstonePalette& palette,
                                           double uiScale, QWidget* parent)
    : SheetDialog(parent)
    , artifacts_(artifacts)
    , hit_(hit)
    , palette_(palette)
    , uiScale_(uiScale)
{
    setObjectName(QStringLiteral("EvidencePreviewSheet"));
    setSheetWidth(fixedWidth);
    rebuild();
}

// The comparison has to come before the assignment, or old and new artifacts would be equal every
// time. A change of only palette, scale or citation keeps a shown failure in place.
void EvidencePreviewSheet::setInputs(const ForensicCertificateArtifacts& artifacts,
                                     const std::optional<CitationHit>& hit, const QuillstonePalette& palette,
                                     double uiScale)
{
    if (!(artifacts == artifacts_)) failure_.reset(); // a new certificate starts clean
    artifacts_ = artifacts;
    hit_ = hit;
    palette_ = palette;
    uiScale_ = uiScale;
    scheduleRebuild();
}

QString EvidencePreviewSheet::suggestedFileName(const std::optional<CitationHit>& hit, const QString& extension)
{
    // For a document "Contrato A/B.pdf" on page 3 with extension "png" the result is
    // "Certificado_Contrato A_B_Pag3.png": the extension goes first, then the slash becomes an
    // underscore.
    const std::string base = hit ? withoutPdfExtensions(hit->doc) : std::string(AppIdentity::displayName);
    const std::int64_t page = hit ? hit->page : 1;
    // A document name comes from someone else's disk: line breaks, other controls and slashes in it
    // would make a file name no one can type or one that points into another folder.
    QString name = QString::fromStdString(base);
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        // Covers the control ranges below 0x20 and from 0x7f to 0x9f, plus the Unicode line and
        // paragraph separators. Each hit is replaced one for one, so the length stays the same,
        // and surrogate pairs lie outside these ranges and pass through whole.
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029 || u == u'/') c = QLatin1Char('_');
    }
    return QStringLiteral("Certificado_") + name + QStringLiteral("_Pag") + QString::number(page) +
           QStringLiteral(".") + extension;
}

SavePanel::Outcome EvidencePreviewSheet::save(Format format)
{
    const bool png = format == Format::png;
    SavePanel::Request request;
    request.nameFilter = png ? QStringLiteral("PNG (*.png)") : QStringLiteral("PDF (*.pdf)");
    request.defaultSuffix = png ? QStringLiteral("png") : QStringLiteral("pdf");
    // The name takes its extension from the default suffix set just above, so that suffix must be
    // filled in first.
    request.suggestedName = suggestedFileName(hit_, request.defaultSuffix);
    const auto& bytes = png ? artifacts_.pngData : artifacts_.pdfData;
    // The view points straight into the stored artifacts and copies nothing; those bytes must stay
    // in place for as long as the view is read.
    return saveFromSheet(request, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                         failure_);
}

QString EvidencePreviewSheet::sheetTitle() const
{
    return localized("Certificado de Evidencia Documental", "Documentary Evidence Certificate");
}

QWidget* EvidencePreviewSheet::buildContent()
{
    const QuillstonePalette colours = palette_;
    const double k = sheetScale();

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    QImage preview;
    preview.loadFromData(artifacts_.pngData.data(), static_cast<int>(artifacts_.pngData.size()), "PNG");
    // Bytes that do not decode leave a null image, and the sheet then appears without a preview
    // but with its seal and both buttons. The height test also protects the division below.
    if (!preview.isNull() && preview.width() > 0 && preview.height() > 0) {
        // Fit into the content width and at most 470 points high.
        const double available = fixedWidth - 40;
        const double ratio = double(preview.width()) / preview.height();
        // The height is limited first and the width follows from it, which keeps the proportions.
        // With 680 available, a 1000 by 2000 image has ratio 0.5, so 1360 is cut to 470 and the
        // width is 235; a 2000 by 1000 image becomes 680 by 340. Small images are enlarged by the
        // same rule.
        double h = std::min<double>(maximumPreviewHeight, available / ratio);
        double w = h * ratio;
        auto* picture = new SheetPicture(content);
        picture->setObjectName(QStringLiteral("certificatePreview"));
        picture->setImage(preview);
        picture->setMode(SheetPicture::Mode::stretch);
        picture->setCornerRadius(6);
        picture->setOutline(colours.strongBorder());
        picture->setFixedSize(int(std::lround(w)), int(std::lround(h)));
        picture->setAccessibleName(localized("Vista previa del certificado", "Certificate preview"));
        auto* shadow = new QGraphicsDropShadowEffect(picture);
        // An opacity of 0.16 becomes an alpha of 41 out of 255.
        shadow->setColor(QColor(0, 0, 0, int(std::lround(0.16 * 255))));
        shadow->setBlurRadius(24);
        shadow->setOffset(0, 4);
        picture->setGraphicsEffect(shadow);
        column->addWidget(picture, 0, Qt::AlignHCenter);
    }

    auto* sealRow = new QHBoxLayout;
    sealRow->setSpacing(10);
    const QString seal = localized("Sello Digital de Integridad: ", "Digital Integrity Seal: ") +
                         QString::fromStdString(artifacts_.computedSHA256);
    auto* sealText = new ElidedTextField(seal, content);
    sealText->setObjectName(QStringLiteral("sealText"));
    sealText->setFont(QuillstoneTypography::metadataMono(k));
    QPalette ink = sealText->palette();
    ink.setColor(QPalette::Text, colours.inkMuted());
    sealText->setPalette(ink);
    // Assistive tools get the whole seal, even while the visible text is cut in its middle.
    sealText->setAccessibleName(seal);
    sealRow->addWidget(sealText, 1, Qt::AlignVCenter);
    auto* savePng = new SoberButton(localized("Guardar PNG", "Save PNG"), SoberSecondaryButtonStyle{colours, k}, content);
    savePng->setObjectName(QStringLiteral("savePNG"));
    auto* savePdf = new SoberButton(localized("Guardar PDF", "Save PDF"), SoberAccentButtonStyle{colours, k}, content);
    savePdf->setObjectName(QStringLiteral("savePDF"));
    // The returned outcome is dropped here because a failure reaches the user through the stored
    // member.
    connect(savePng, &QPushButton::clicked, this, [this] { save(Format::png); });
    connect(savePdf, &QPushButton::clicked, this, [this] { save(Format::pdf); });
    sealRow->addWidget(savePng, 0, Qt::AlignVCenter);
    sealRow->addWidget(savePdf, 0, Qt::AlignVCenter);
    column->addLayout(sealRow);

    addSaveError(column, failure_, colours, k, content);
    return content;
}

} // namespace quillstone
