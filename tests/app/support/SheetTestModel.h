#pragma once

#include "index/L10n.h"
#include "support/PortalCorpus.h"
#include "viewmodel/VaultViewModel.h"

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

namespace quillstone::test {

// A view model over the small office corpus (real PDFs, memory-only index),
// with its preferences in a scratch file and the portal on any free port.
struct SheetTestModel {
    SheetTestModel()
        : corpus(makePortalCorpus())
    {
        VaultViewModel::Seams seams;
        seams.settingsFile = settingsDir.filePath(QStringLiteral("prefs.ini"));
        seams.portalPort = 0;
        vm = std::make_unique<VaultViewModel>(corpus->index, false, seams);
    }
    ~SheetTestModel()
    {
        if (vm->lanEnabled()) vm->toggleLANPortal(false);
        vm->prepareForQuit();
        L10n::setActiveLanguage(AppLanguage::spanish);
    }

    // Runs pending events and deletes what a closed sheet left behind.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    std::unique_ptr<PortalCorpus> corpus;
    QTemporaryDir settingsDir;
    std::unique_ptr<VaultViewModel> vm;
};

} // namespace quillstone::test
