/*
 * Opens the application's folder chooser and save dialog as modal Qt dialogs and compares their
 * texts with a table for Spanish and English. Each round clicks a language button on a toolbar,
 * waits for the change to settle and opens both dialogs in turn. Since opening a modal dialog
 * blocks the caller, a timer started beforehand reads the texts from inside the dialog's own event
 * loop and then cancels it. The result comes back as a DialogTexts value, the same type the table
 * uses, so both sides are compared field by field.
 */
#include "app/support/WidgetShots.h"
#include "app/support/WindowModelFixture.h"

#include "sheets/SavePanel.h"
#include "theme/QuillstoneTheme.h"
#include "theme/QuillstoneTypography.h"
#include "viewmodel/DesktopSeams.h"
#include "window/TopToolbarView.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace quillstone;
using quillstone::test::WindowModelFixture;

namespace {

// What a file dialog shows of Qt's own texts.
struct DialogTexts {
    // A field whose label or button was not found stays empty and so fails against the table,
    // where no text is empty. Mnemonic marks are part of the text, as in "&Save".
    QString title, lookIn, fileName, fileType, accept, cancel;
};

// Runs `open` (which shows a modal file dialog), reads the dialog's texts,
// saves a picture of it and cancels it.
DialogTexts readModalFileDialog(const std::function<void()>& open, const QString& shotName)
{
    DialogTexts seen;
    // Tells a dialog that never appeared from one that appeared with empty texts.
    bool found = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Before the dialog is up there is no active modal widget, or it is of another type; the
        // cast then gives null and the next tick, 10 ms later, tries again.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        // Stopped before the reading starts, so that no further tick can enter this handler if
        // taking the picture runs events.
        poll.stop();
        found = true;
        // Finds Qt's labels by the object names they have inside QFileDialog; a name that is not
        // found gives an empty text.
        const auto label = [dialog](const char* name) {
            auto* widget = dialog->findChild<QLabel*>(QString::fromLatin1(name));
            return widget ? widget->text() : QString();
        };
        seen.title = dialog->windowTitle();
        seen.lookIn = label("lookInLabel");
        seen.fileName = label("fileNameLabel");
        seen.fileType = label("fileTypeLabel");
        if (auto* box = dialog->findChild<QDialogButtonBox*>()) {
            // Whatever does not have the accept role is stored as cancel, which fits a box with
            // one button of each kind.
            for (QAbstractButton* button : box->buttons()) {
                (box->buttonRole(button) == QDialogButtonBox::AcceptRole ? seen.accept : seen.cancel) = button->text();
            }
        }
        dialog->resize(760, 460);
        test::saveWidgetShot(*dialog, shotName);
        // Ends the dialog's event loop, which lets open() return below without a choice made.
        dialog->reject();
    });
    // Has to run before open(), which does not return until the dialog is closed.
    poll.start();
    open();
    // If no dialog came up, the timer is still running here.
    poll.stop();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(found) << shotName.toStdString();
    return seen;
}

} // namespace

// The folder chooser and the save dialog are Qt's own: their labels and
// buttons speak the window's language and follow its language buttons.
TEST(QtDialogLanguage, FileDialogsFollowTheLanguageButtons)
{
    QuillstoneTypography::registerFonts();
    WindowModelFixture fixture;
    VaultViewModel& vm = fixture.vm();
    TopToolbarView toolbar(vm);
    toolbar.resize(1440, 60);
    toolbar.show();

    struct Expected {
        AppLanguage language;
        DialogTexts folder;
        DialogTexts save;
    };
    // The loop below picks rows by index: 0 is Spanish and 1 is English, so the order here
    // matters.
    const Expected rows[] = {
        {AppLanguage::spanish,
         {"Vincular Carpeta Madre (Solo lectura)", "Ver en:", "Directorio:", "Ficheros de tipo:",
          "Vincular en Solo Lectura", "Cancelar"},
         {"Guardar como", "Ver en:", "&Nombre de fichero:", "Ficheros de tipo:", "&Guardar", "Cancelar"}},
        {AppLanguage::english,
         {"Mount Master Folder (Read-Only)", "Look in:", "Directory:", "Files of type:", "Mount Read-Only", "Cancel"},
         {"Save As", "Look in:", "File &name:", "Files of type:", "&Save", "Cancel"}},
    };
    // English first, so Spanish is shown after a switch back, not only at start.
    for (const char* mode : {"editorial_light", "graphite_dark"}) {
        // The result of fromRawValue is dereferenced directly, so both strings in the loop have to
        // be raw values it knows.
        QuillstoneTheme::applyAppearance(*qApp, *QuillstoneAppearanceModes::fromRawValue(QString::fromLatin1(mode)));
        for (int i : {1, 0}) {
            const Expected& row = rows[i];
            // A real click instead of vm.setLanguage(), so the button's connection to the model is
            // tested too.
            QTest::mouseClick(toolbar.languageButton(row.language), Qt::LeftButton);
            WindowModelFixture::settle();
            // Stops here if the click had no effect; otherwise the text checks would all fail for
            // that one reason.
            ASSERT_EQ(vm.language(), row.language);
            const QString suffix = QStringLiteral("%1-%2").arg(
                QString::fromStdString(AppLanguages::rawValue(row.language)), QString::fromLatin1(mode));

            // The title and the accept button are ours (the model's); the rest is Qt's.
            const DialogTexts folder = readModalFileDialog(
                [&row] { DesktopSeams::chooseFolder(row.folder.title, row.folder.accept); },
                QStringLiteral("qt-dialog-folder-") + suffix);
            const DialogTexts save = readModalFileDialog(
                [] {
                    // Only the filter, suffix and file name are set. The request is given no title
                    // or button text here, yet both are expected in the current language.
                    SavePanel::Request request;
                    request.nameFilter = QStringLiteral("JSON (*.json)");
                    request.defaultSuffix = QStringLiteral("json");
                    request.suggestedName = QStringLiteral("Quillstone_Diagnostics.json");
                    SavePanel::chooseLocation(nullptr, request);
                },
                QStringLiteral("qt-dialog-save-") + suffix);

            for (const auto& [seen, expected] : {std::pair{folder, row.folder}, std::pair{save, row.save}}) {
                // The same six checks run for both dialogs, so the trace adds language, appearance
                // and expected title to tell failures apart.
                SCOPED_TRACE(suffix.toStdString() + " " + expected.title.toStdString());
                EXPECT_EQ(seen.title.toStdString(), expected.title.toStdString());
                EXPECT_EQ(seen.lookIn.toStdString(), expected.lookIn.toStdString());
                EXPECT_EQ(seen.fileName.toStdString(), expected.fileName.toStdString());
                EXPECT_EQ(seen.fileType.toStdString(), expected.fileType.toStdString());
                EXPECT_EQ(seen.accept.toStdString(), expected.accept.toStdString());
                EXPECT_EQ(seen.cancel.toStdString(), expected.cancel.toStdString());
            }
        }
    }
}
