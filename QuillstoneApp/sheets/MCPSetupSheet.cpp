/*
 * Offers two ways to link an AI client to the local server program: writing the entry into the
 * clients' configuration files, or copying a sample configuration to the clipboard. Both ask a
 * resolver for the program's path at the moment of the click. Connecting turns the result for each
 * target into a line of text, stores the lines and schedules a build, which shows them in a log
 * box. Copying leaves the content as it is and reports through a toast, whose wording depends on
 * whether the path leads to an executable file.
 */
#include "sheets/MCPSetupSheet.h"

#include "index/L10n.h"
#include "platform/HomeDirectory.h"
#include "sharing/MCPAutoConfigurator.h"
#include "sheets/SheetBox.h"
#include "theme/QuillstoneTypography.h"
#include "theme/SoberButton.h"
#include "theme/UiText.h"
#include "viewmodel/VaultViewModel.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <exception>

namespace quillstone {

using UiText::localized;

// Passes an empty resolver on purpose; the other constructor replaces it with the default lookup.
MCPSetupSheet::MCPSetupSheet(VaultViewModel& vm, QWidget* parent)
    : MCPSetupSheet(vm, CommandPathResolver(), parent)
{
}

MCPSetupSheet::MCPSetupSheet(VaultViewModel& vm, CommandPathResolver resolver, QWidget* parent)
    : ViewModelSheet(vm, parent)
    , resolver_(resolver ? std::move(resolver) : CommandPathResolver(&MCPAutoConfigurator::resolveMCPExecutablePath))
{
    setObjectName(QStringLiteral("MCPSetupSheet"));
    setSheetWidth(fixedWidth);
    rebuild();
}

// Writes to the configuration of every default target under the given home and returns one line
// per target, in the order of the targets. A target that worked gives "✓ name: path", with the
// backup's file name added when a backup was returned; one that threw gives "! name: message".
QStringList MCPSetupSheet::connectLines(const std::filesystem::path& home, const std::string& commandPath)
{
    QStringList lines;
    for (const auto& target : MCPAutoConfigurator::defaultTargets(home)) {
        const QString name = QString::fromStdString(target.displayName);
        // The try sits inside the loop so that a failure with one client becomes a line in the log
        // and the remaining clients are still handled.
        try {
            const auto backup = MCPAutoConfigurator::installIntoTarget(target.configURL, commandPath);
            QString line = QStringLiteral("✓ ") + name + QStringLiteral(": ") +
                           QString::fromStdString(target.configURL.string());
            if (backup) {
                line += QStringLiteral(" (.bak: ") + QString::fromStdString(backup->filename().string()) +
                        QStringLiteral(")");
            }
            lines << line;
        } catch (const std::exception& error) {
            lines << QStringLiteral("! ") + name + QStringLiteral(": ") + QString::fromStdString(error.what());
        }
    }
    return lines;
}

bool MCPSetupSheet::isExecutableFile(const std::string& path)
{
    const QFileInfo info(QString::fromStdString(path));
    // Both tests are needed: a directory can carry the execute permission, and a plain file can
    // lack it. A path that does not exist fails the first test.
    return info.isFile() && info.isExecutable();
}

void MCPSetupSheet::connectClients()
{
    // Replaces the lines of an earlier attempt instead of adding to them. They live in a member so
    // that they are shown again when the content is built anew, for example after a change of
    // language; lines already stored keep the wording they had.
    installLogs_ = connectLines(HomeDirectory::path(), resolver_());
    scheduleRebuild();
}

void MCPSetupSheet::copyConfiguration()
{
    // Resolved once and used for the copied text, the check and the message, so all three speak of
    // the same path.
    const std::string commandPath = resolver_();
    const QString text = QString::fromStdString(MCPAutoConfigurator::sampleJSONConfig(commandPath));
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
    // A pasted entry pointing at nothing would fail in the client without a
    // word; say so now.
    if (isExecutableFile(commandPath)) {
        vm_.showToast(localized("Configuración copiada al portapapeles.", "Configuration copied to clipboard."), false);
    } else {
        vm_.showToast(QString::fromStdString(L10n::s(
                          "Configuración copiada al portapapeles, pero no se encontró el programa del servidor en " +
                              commandPath + ".",
                          "Configuration copied to clipboard, but the server program was not found at " +
                              commandPath + ".")),
                      false);
    }
}

QString MCPSetupSheet::sheetTitle() const
{
    return localized("Conexión IA en 1 Clic · Privacidad Local", "1-Click AI Connect · Local Privacy");
}

QWidget* MCPSetupSheet::buildContent()
{
    const QuillstonePalette colours = sheetPalette();
    const double s = sheetScale();

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    column->addWidget(makeSpacedLabel(
        localized("Conecta Claude Desktop, Cursor o Antigravity sin exponer carpetas completas. Tus archivos nunca salen de "
            "tu equipo y el asistente solo consulta cláusulas autorizadas en modo solo lectura:",
            "Connect Claude Desktop, Cursor, or Antigravity without exposing full folders. Your files never leave your "
            "computer and the assistant only queries authorized clauses in read-only mode:"),
        QuillstoneTypography::font(13 * s, QFont::Normal), colours.inkSecondary(), 3, content));

    auto* card = new SheetBox(colours.sidebarBg(), colours.hairlineBorder(), 8, content);
    card->setObjectName(QStringLiteral("guarantees"));
    auto* guarantees = new QVBoxLayout(card);
    guarantees->setContentsMargins(14, 14, 14, 14);
    guarantees->setSpacing(6);
    guarantees->addWidget(makeLabel(localized("Garantías de Confidencialidad Local:", "Local Confidentiality Guarantees:"),
                                    QuillstoneTypography::font(12 * s, QFont::Medium), colours.inkPrimary(), true, card));
    // Filled during the build and not kept static, so the bullets follow the language of the
    // current build.
    const QString bullets[] = {
        localized("• Búsqueda puntual de cláusulas sin leer contratos completos",
            "• Targeted clause search without reading entire contracts"),
        localized("• Navegación por capítulos y secciones autorizadas de cada documento",
            "• Navigation across authorized chapters and sections per document"),
        localized("• Lectura acotada exclusivamente a la cláusula citada",
            "• Bounded access strictly limited to the cited clause"),
        localized("• Apertura directa en el visor sobre la página y renglón exacto",
            "• Direct viewer focus on the exact cited page and line"),
    };
    for (const QString& bullet : bullets) {
        guarantees->addWidget(makeLabel(bullet, QuillstoneTypography::font(13 * s, QFont::Normal),
                                        colours.inkSecondary(), true, card));
    }
    column->addWidget(card);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* connectButton =
        new SoberButton(localized("Conectar en 1 Clic (Claude / Cursor / Antigravity)",
                            "1-Click Connect (Claude / Cursor / Antigravity)"),
                        SoberAccentButtonStyle{colours, s}, content);
    connectButton->setObjectName(QStringLiteral("connectButton"));
    auto* copyButton = new SoberButton(localized("Copiar Configuración", "Copy Configuration"),
                                       SoberSecondaryButtonStyle{colours, s}, content);
    copyButton->setObjectName(QStringLiteral("copyButton"));
    // Neither handler touches the widgets built here. Connecting shows its result through the
    // stored lines and a new build, copying through the view model's toast.
    connect(connectButton, &QPushButton::clicked, this, &MCPSetupSheet::connectClients);
    connect(copyButton, &QPushButton::clicked, this, &MCPSetupSheet::copyConfiguration);
    buttons->addWidget(connectButton, 0, Qt::AlignVCenter);
    buttons->addWidget(copyButton, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // The box appears only once there are lines to show, so a sheet that has not yet connected
    // anything has no empty frame under its buttons.
    if (!installLogs_.isEmpty()) {
        auto* log = new SheetBox(colours.sidebarBg(), colours.hairlineBorder(), 7, content);
        log->setObjectName(QStringLiteral("installLog"));
        auto* lines = new QVBoxLayout(log);
        lines->setContentsMargins(12, 12, 12, 12);
        lines->setSpacing(4);
        for (const QString& line : installLogs_) {
            auto* row = makeLabel(line, QuillstoneTypography::font(11.5 * s, QFont::Normal, true),
                                  colours.inkPrimary(), true, log);
            // Makes paths and error messages selectable, so they can be copied out of the log.
            row->setTextInteractionFlags(Qt::TextSelectableByMouse);
            lines->addWidget(row);
        }
        column->addWidget(log);
    }
    // Takes up the spare height at the bottom, which keeps the parts above together at the top.
    column->addStretch(1);
    return content;
}

} // namespace quillstone
