#pragma once

#include "viewmodel/VaultViewModel.h"

#include <QString>

#include <optional>

namespace quillstone {

// The real behaviour behind the view model's replaceable pieces that reach
// the desktop: the folder dialog and the system clipboard.
class DesktopSeams {
public:
    // Gives every one of those pieces left empty its real behaviour.
    static void fillIn(VaultViewModel::Seams& seams);

    // A modal dialog for a folder, read-only; nothing on cancel.
    static std::optional<QString> chooseFolder(const QString& title, const QString& acceptLabel);
    // `secret` asks clipboard managers not to keep the text.
    static void putOnClipboard(const QString& text, bool secret);
};

} // namespace quillstone
