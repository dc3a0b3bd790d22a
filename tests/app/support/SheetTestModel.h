#pragma once

#include "index/L10n.h"
#include "support/PortalCorpus.h"
#include "viewmodel/VaultViewModel.h"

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

    std::unique_ptr<PortalCorpus> corpus;
    QTemporaryDir settingsDir;
    std::unique_ptr<VaultViewModel> vm;
};

} // namespace quillstone::test
