/*
 * Supplies the folder dialog and the clipboard writer to a view model. fillIn() stores pointers to
 * static functions and leaves pieces already set alone, so no object has to outlive the call.
 */
#include "viewmodel/DesktopSeams.h"

#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QFileDialog>
#include <QMimeData>

namespace quillstone {

namespace {

// Clipboard managers (Klipper among them) do not keep a text marked so.
constexpr const char* kSecretHintFormat = "x-kde-passwordManagerHint";

} // namespace

void DesktopSeams::fillIn(VaultViewModel::Seams& seams)
{
    if (!seams.chooseFolder) seams.chooseFolder = &DesktopSeams::chooseFolder;
    if (!seams.clipboard) seams.clipboard = &DesktopSeams::putOnClipboard;
}

std::optional<QString> DesktopSeams::chooseFolder(const QString& title, const QString& acceptLabel)
{
    QFileDialog dialog(QApplication::activeWindow(), title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::ReadOnly, true);
    dialog.setLabelText(QFileDialog::Accept, acceptLabel);
    // exec() blocks until the dialog closes. Accepting with nothing selected counts as a cancel,
    // which also keeps constFirst() off an empty list.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        return dialog.selectedFiles().constFirst();
    return std::nullopt;
}

void DesktopSeams::putOnClipboard(const QString& text, bool secret)
{
    auto* data = new QMimeData;
    data->setText(text);
    // The hint travels beside the plain text, which can still be pasted. It is set before the
    // hand-over below, where the clipboard takes ownership of the data.
    if (secret) data->setData(QLatin1String(kSecretHintFormat), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace quillstone
