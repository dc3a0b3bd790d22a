/*
 * Asks the user for a location, writes the bytes there and reports the result as an Outcome.
 * save() runs chooseLocation() and then writeTo(), and stops with a default Outcome, which means
 * cancelled, when there is no location. chooseLocation() prefers the function stored by
 * setChooser() over the modal dialog.
 */
#include "sheets/SavePanel.h"

#include "index/L10n.h"
#include "platform/AtomicFile.h"
#include "viewmodel/ErrorText.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include <exception>

namespace quillstone {
namespace {

// One chooser shared by the whole process, made empty on first use; an empty one means the dialog
// is used.
SavePanel::Chooser& installedChooser()
{
    static SavePanel::Chooser chooser;
    return chooser;
}

std::optional<QString> runDialog(QWidget* parent, const SavePanel::Request& request)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(request.nameFilter);
    dialog.setDefaultSuffix(request.defaultSuffix);
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents folder may be unknown or not exist yet, so the home folder stands in.
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    dialog.setDirectory(folder);
    dialog.selectFile(request.suggestedName);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
    return files.first();
}

} // namespace

std::optional<QString> SavePanel::chooseLocation(QWidget* parent, const Request& request)
{
    if (installedChooser()) return installedChooser()(parent, request);
    return runDialog(parent, request);
}

SavePanel::Outcome SavePanel::save(QWidget* parent, const Request& request, std::string_view bytes)
{
    const auto location = chooseLocation(parent, request);
    if (!location) return {};
    return writeTo(*location, bytes);
}

SavePanel::Outcome SavePanel::writeTo(const QString& path, std::string_view bytes)
{
    Outcome outcome;
    // Set before the attempt, so that errorText() can name the target after a failure.
    outcome.path = path;
    try {
        AtomicFile::write(std::filesystem::path(path.toStdString()), bytes, std::nullopt);
        outcome.result = Result::saved;
    } catch (const std::system_error& error) {
        outcome.result = Result::failed;
        outcome.reason = error.code();
    } catch (const std::exception&) {
        outcome.result = Result::failed;
    }
    return outcome;
}

QString SavePanel::Outcome::errorText() const
{
    if (result != Result::failed) return {};
    const std::string target = path.toStdString();
    return QString::fromStdString(L10n::s("No se pudo guardar el archivo en " + target + ": ",
                                          "The file could not be saved to " + target + ": ") +
                                  ErrorText::systemReason(reason) + ".");
}

void SavePanel::setChooser(Chooser chooser)
{
    installedChooser() = std::move(chooser);
}

} // namespace quillstone
