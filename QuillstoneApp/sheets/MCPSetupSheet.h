#pragma once

#include "sheets/ViewModelSheet.h"

#include <QStringList>

#include <filesystem>
#include <functional>
#include <string>

namespace quillstone {

// The AI-connect setup: registers quillstone-mcp with Claude Desktop,
// Cursor and Antigravity in one press, or copies the configuration for a
// client set up by hand. Every file is written by the core's configurator.
class MCPSetupSheet : public ViewModelSheet {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 660;

    // Finds the server program to register; the core's lookup unless a test
    // gives another.
    using CommandPathResolver = std::function<std::string()>;

    explicit MCPSetupSheet(VaultViewModel& vm, QWidget* parent = nullptr);
    MCPSetupSheet(VaultViewModel& vm, CommandPathResolver resolver, QWidget* parent = nullptr);

    // Registers `commandPath` with every client under `home`, whether the
    // client is installed or not; one line per client, in target order.
    static QStringList connectLines(const std::filesystem::path& home, const std::string& commandPath);
    // True when `path` is a file the user may run.
    static bool isExecutableFile(const std::string& path);

    // The one-press registration and the copy, as the buttons run them.
    void connectClients();
    void copyConfiguration();

    const QStringList& installLogs() const { return installLogs_; }

    QString sheetTitle() const override;

protected:
    QWidget* buildContent() override;

private:
    CommandPathResolver resolver_;
    QStringList installLogs_;
};

} // namespace quillstone
