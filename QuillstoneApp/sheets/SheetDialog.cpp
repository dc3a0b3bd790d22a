/*
 * Frames a sheet as a window-modal dialog with a header above the content that a subclass supplies
 * through buildContent(). rebuild() replaces header and content together, then fits the dialog to
 * its fixed width and the height this needs. scheduleRebuild() joins requests into one later pass,
 * and a hold puts rebuilds off; both rely on rebuildPending_. saveFromSheet() holds rebuilds while
 * the save panel is open, then closes the sheet or keeps the failure for a later build to show.
 */
#include "sheets/SheetDialog.h"
#include "theme/UiText.h"

#include "index/L10n.h"
#include "sheets/SheetHeader.h"
#include "theme/QuillstoneTheme.h"
#include "theme/QuillstoneTypography.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillstone {

double SheetDialog::cappedScale(double uiScale)
{
    return std::min(uiScale, maximumScale);
}

SheetDialog::SheetDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setSizeGripEnabled(false);
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
}

void SheetDialog::rebuild()
{
    // A request during a hold is only remembered; releaseRebuilds() schedules it when the last
    // hold ends.
    if (holds_ > 0) {
        rebuildPending_ = true;
        return;
    }
    rebuildPending_ = false;
    const QuillstonePalette colours = sheetPalette();
    const QString title = sheetTitle();

    // The platform controls inside (scroll bars, selections) follow the
    // sheet's own appearance, whatever the rest of the application shows.
    QPalette scheme = QuillstoneTheme::applicationPalette(colours.mode);
    scheme.setColor(QPalette::Window, colours.windowBg());
    setPalette(scheme);
    setAutoFillBackground(true);
    setWindowTitle(title);
    setAccessibleName(title);

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = sheetHeader(title, colours, [this] { reject(); }, sheetScale(), body);
    column->addWidget(header_);
    content_ = buildContent();
    content_->setParent(body);
    column->addWidget(content_, 1);

    if (body_) {
        // The old widgets may be the sender of the signal that got us here.
        body_->hide();
        // Leaving the dialog also takes the old body out of root_, so fitSize() measures the new
        // one alone.
        body_->setParent(nullptr);
        body_->deleteLater();
    }
    body_ = body;
    root_->addWidget(body_);
    // Children made after the dialog was shown start hidden.
    body_->show();
    fitSize();
}

void SheetDialog::scheduleRebuild()
{
    if (rebuildPending_) return;
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // A direct rebuild() may have run since the timer was set and cleared the flag; building
        // again would be wasted work.
        if (rebuildPending_) rebuild();
    });
}

void SheetDialog::holdRebuilds()
{
    ++holds_;
}

void SheetDialog::releaseRebuilds()
{
    if (holds_ > 0 && --holds_ == 0 && rebuildPending_) {
        // Cleared first, because scheduleRebuild() returns at once while the flag is set. Holds
        // nest: after two holds, only the second release gets here.
        rebuildPending_ = false;
        scheduleRebuild();
    }
}

SavePanel::Outcome SheetDialog::saveFromSheet(const SavePanel::Request& request, std::string_view bytes,
                                              std::optional<SavePanel::Outcome>& failure)
{
    // The modal dialog runs its own event loop, in which a waiting rebuild could replace the
    // sheet's widgets in the middle of the save.
    holdRebuilds();
    const SavePanel::Outcome outcome = SavePanel::save(this, request, bytes);
    releaseRebuilds();
    switch (outcome.result) {
    case SavePanel::Result::cancelled:
        break;
    case SavePanel::Result::saved:
        failure.reset();
        accept();
        break;
    case SavePanel::Result::failed:
        failure = outcome;
        scheduleRebuild();
        break;
    }
    return outcome;
}

void SheetDialog::addSaveError(QVBoxLayout* column, const std::optional<SavePanel::Outcome>& failure,
                               const QuillstonePalette& colours, double k, QWidget* parent)
{
    if (!failure) {
        return;
    }
    auto* label = makeLabel(failure->errorText(), QuillstoneTypography::metadata(k),
                            QuillstoneTheme::restrictedInk(colours.mode), true, parent);
    label->setObjectName(QStringLiteral("saveError"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(label);
}

int SheetDialog::heightForSheetWidth(int width) const
{
    // Drops cached size hints so that the height comes from the current content.
    root_->invalidate();
    root_->activate();
    // Wrapped labels get taller as the width shrinks, so the plain size hint serves only when
    // nothing depends on width.
    if (root_->hasHeightForWidth()) return root_->totalHeightForWidth(width);
    return root_->totalSizeHint().height();
}

void SheetDialog::fitSize()
{
    setFixedWidth(sheetWidth_);
    setFixedHeight(heightForSheetWidth(sheetWidth_));
}

QLabel* SheetDialog::makeLabel(const QString& text, const QFont& font, const QColor& ink, bool wrap, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Keeps markup in the text from being interpreted: "<b>" is shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, ink);
    colours.setColor(QPalette::Text, ink);
    label->setPalette(colours);
    label->setWordWrap(wrap);
    return label;
}

QLabel* SheetDialog::makeSpacedLabel(const QString& text, const QFont& font, const QColor& ink, double lineSpacing,
                                     QWidget* parent)
{
    auto* label = makeLabel(QString(), font, ink, true, parent);
    label->setTextFormat(Qt::RichText);
    const QString spacing = QString::number(lineSpacing, 'f', 1);
    // The text is escaped because this label does read markup. Both values go into one arg() call,
    // so a "%1" inside the text is not taken for a placeholder.
    label->setText(QStringLiteral("<p style=\"margin:0; -qt-line-height-type:line-distance; line-height:%1px;\">%2</p>")
                       .arg(spacing, text.toHtmlEscaped()));
    // Gives screen readers the plain text instead of the markup.
    label->setAccessibleName(text);
    return label;
}

} // namespace quillstone
