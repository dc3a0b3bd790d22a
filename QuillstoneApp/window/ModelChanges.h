#pragma once

#include "theme/QuillstoneAppearanceMode.h"

class QObject;
class QWidget;
class QString;

namespace quillstone {

class VaultViewModel;

// How the window's views follow the view model: every change signal of the
// model that a view can show is connected to the receiver's slot
// `scheduleRefresh()`. The process figures (memory, CPU), the window
// activity, the indexing flag and the jump latency are shown by no view and
// are left out. The search's state changes on every keystroke and every
// answer, so only the views that show it follow it.
namespace ModelChanges {

enum Reads {
    general = 0,
    // The query, its latency, the corpus figures and the refusal.
    searchFigures = 1,
    // The hits, the selected one and the jump token.
    searchHits = 2,
};

void connectAll(VaultViewModel& vm, QObject* receiver, int reads = general);

// The model's appearance as a mode (its raw value; anything unknown is light).
QuillstoneAppearanceMode mode(const VaultViewModel& vm);

// Sets a style sheet only when it differs (a new sheet re-polishes).
void setSheet(QWidget* widget, const QString& sheet);

} // namespace ModelChanges
} // namespace quillstone
