/*
 * Shows a diagnostics record as formatted JSON in a read-only box and saves that same text to a
 * file on request. Each build turns the current record into text and keeps it in a member, and
 * both the box and the export read that member. New inputs only replace the record and schedule a
 * build, so the text changes together with the view. The outcome of a failed save is kept in the
 * sheet and handed to the next build, which shows it.
 */
#include "sheets/DiagnosticsSheet.h"

#include "index/L10n.h"
#include "platform/JsonText.h"
#include "sheets/SheetBox.h"
#include "theme/QuillstoneTheme.h"
#include "theme/QuillstoneTypography.h"
#include "theme/SoberButton.h"
#include "theme/UiText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <exception>

namespace quillstone {

using UiText::localized;

DiagnosticsSheet::DiagnosticsSheet(const SystemDiagnostics& diagnostics, const QuillstonePalette& palette,
                                   double uiScale, QWidget* parent)
    : SheetDialog(parent)
    , diagnostics_(diagnostics)
    , palette_(palette)
    , uiScale_(uiScale)
{
    setObjectName(QStringLiteral("DiagnosticsSheet"));
    setSheetWidth(fixedWidth);
    rebuild();
}

// Leaves the stored text alone: until the scheduled build runs, the sheet still shows the old
// record, and an export in between writes that old text too.
void DiagnosticsSheet::setInputs(const SystemDiagnostics& diagnostics, const QuillstonePalette& palette,
                                 double uiScale)
{
    diagnostics_ = diagnostics;
    palette_ = palette;
    uiScale_ = uiScale;
    scheduleRebuild();
}

std::string DiagnosticsSheet::jsonText(const SystemDiagnostics& diagnostics)
{
    // Both the conversion to JSON and the printing sit inside the try, so a failure in either one
    // yields an empty object and the sheet can still be built.
    try {
        return JsonText::pretty(nlohmann::json(diagnostics));
    } catch (const std::exception&) {
        return "{}";
    }
}

SavePanel::Outcome DiagnosticsSheet::exportDiagnostics()
{
    SavePanel::Request request;
    request.nameFilter = QStringLiteral("JSON (*.json)");
    request.defaultSuffix = QStringLiteral("json");
    request.suggestedName = QStringLiteral("Quillstone_Diagnostics.json");
    // Passes the stored text and not a fresh conversion of the record, which is what keeps file
    // and display the same.
    return saveFromSheet(request, text_, failure_);
}

QString DiagnosticsSheet::sheetTitle() const
{
    return localized("Diagnóstico del Sistema (Sin Datos de Documentos)", "System Diagnostics (Zero Document Data)");
}

QWidget* DiagnosticsSheet::buildContent()
{
    const QuillstonePalette colours = palette_;
    const double k = sheetScale();
    // Has to run before the text is put into the box below, since this member is the single source
    // for display and export.
    text_ = jsonText(diagnostics_);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* box = new SheetBox(colours.sidebarBg(), colours.hairlineBorder(), 7, content);
    box->setObjectName(QStringLiteral("jsonBox"));
    auto* pad = new QVBoxLayout(box);
    pad->setContentsMargins(14, 14, 14, 14);
    auto* text = new QPlainTextEdit(box);
    text->setObjectName(QStringLiteral("jsonText"));
    text->setReadOnly(true);
    // Comes after setReadOnly(), which sets interaction flags of its own and would drop the
    // keyboard selection asked for here.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFrameShape(QFrame::NoFrame);
    text->setFont(QuillstoneTypography::metadataMono(k));
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->document()->setDocumentMargin(0);
    QPalette ink = text->palette();
    // The editor's own background takes the colour of the surrounding box, so the two look like
    // one surface.
    ink.setColor(QPalette::Base, colours.sidebarBg());
    ink.setColor(QPalette::Text, colours.inkPrimary());
    text->setPalette(ink);
    text->setPlainText(QString::fromStdString(text_));
    text->setFixedHeight(textHeight);
    text->setAccessibleName(localized("Diagnóstico en JSON", "Diagnostics as JSON"));
    pad->addWidget(text);
    column->addWidget(box);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* exportButton = new SoberButton(localized("Exportar Diagnóstico", "Export Diagnostics"),
                                         SoberAccentButtonStyle{colours, k}, content);
    exportButton->setObjectName(QStringLiteral("exportDiagnostics"));
    connect(exportButton, &QPushButton::clicked, this, [this] { exportDiagnostics(); });
    row->addWidget(exportButton, 0, Qt::AlignVCenter);
    column->addLayout(row);

    addSaveError(column, failure_, colours, k, content);
    return content;
}

} // namespace quillstone
