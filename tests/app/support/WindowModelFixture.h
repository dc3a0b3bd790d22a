#pragma once

#include "index/L10n.h"
#include "support/InMemoryVaultKeychain.h"
#include "viewmodel/VaultViewModel.h"

#include "app/support/ViewModelFixtures.h" // waitFor

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace quillstone::test {

// A real view model for the window's tests: its own HOME (support folder,
// store), an INI preferences file, a keychain in memory, no folder chooser
// and no system clipboard. The model is made on demand so a test can store
// preferences first.
class WindowModelFixture {
public:
    WindowModelFixture()
    {
        oldHome_ = qgetenv("HOME");
        qputenv("HOME", home_.path().toUtf8());
        L10n::setActiveLanguage(AppLanguage::spanish);
    }

    ~WindowModelFixture()
    {
        if (vm_) {
            vm_->prepareForQuit();
            vm_.reset();
        }
        qputenv("HOME", oldHome_);
        L10n::setActiveLanguage(AppLanguage::spanish);
    }

    QString settingsFile() const { return home_.filePath(QStringLiteral("prefs.ini")); }
    QString path(const QString& name) const { return home_.filePath(name); }

    VaultViewModel& vm()
    {
        if (!vm_) {
            VaultViewModel::Seams seams;
            seams.settingsFile = settingsFile();
            seams.keychain = std::make_shared<InMemoryVaultKeychain>();
            seams.portalPort = 0;
            seams.chooseFolder = [this](const QString&, const QString&) -> std::optional<QString> {
                ++folderPrompts;
                return std::nullopt;
            };
            seams.clipboard = [this](const QString& text, bool) { clipboard.append(text); };
            seams.beforeSearch = [this](const std::string& query) {
                if (beforeSearch) beforeSearch(query);
            };
            vm_ = std::make_unique<VaultViewModel>(nullptr, true, seams);
        }
        return *vm_;
    }

    // Lets the views' coalesced refreshes run: a few turns of posted events.
    static void settle()
    {
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // Waits (bounded) until `done` holds, then lets the views catch up once.
    static bool waitFor(const std::function<bool()>& done, int timeoutMs = 120000)
    {
        const bool held = test::waitFor(done, timeoutMs);
        QCoreApplication::processEvents();
        return held;
    }

    // The three sample contracts, mounted as the user's button would.
    bool installSample()
    {
        vm().installSampleCorpus(true);
        return waitFor([this] { return !vm().vaults().empty() && !vm().isIndexing() && !vm().isSearching(); });
    }

    int folderPrompts = 0;
    QStringList clipboard;
    // Runs on the search thread before each search; set it while no search runs.
    std::function<void(const std::string& query)> beforeSearch;

private:
    QTemporaryDir home_;
    QByteArray oldHome_;
    std::unique_ptr<VaultViewModel> vm_;
};

} // namespace quillstone::test
