/*
 * Uses Qt's run-time method table to connect the model's plain change signals to a view's refresh
 * slot, and holds two small helpers for the view's appearance.
 */
#include "window/ModelChanges.h"

#include "viewmodel/VaultViewModel.h"

#include <QMetaMethod>
#include <QSet>
#include <QWidget>

namespace quillstone::ModelChanges {

void connectAll(VaultViewModel& vm, QObject* receiver, int reads)
{
    static const QSet<QByteArray> unseen{"residentMBChanged", "cpuPercentChanged", "isWindowActiveChanged",
                                         "isIndexingChanged", "jumpLatencyMsChanged"};
    static const QSet<QByteArray> figures{"searchQueryChanged", "searchLatencyMsChanged", "corpusStatsChanged",
                                          "isFailClosedBlockedChanged", "failClosedMessageChanged"};
    static const QSet<QByteArray> hits{"hitsChanged", "selectedHitIdChanged", "jumpTokenChanged"};
    const QMetaObject* meta = vm.metaObject();
    // The slot is found by its exact signature, so a receiver must declare scheduleRefresh() as a
    // slot without parameters.
    const int slotIndex = receiver->metaObject()->indexOfSlot("scheduleRefresh()");
    Q_ASSERT(slotIndex >= 0);
    const QMetaMethod slot = receiver->metaObject()->method(slotIndex);
    // Starting at methodOffset() leaves out what the model inherits, such as QObject's
    // destroyed().
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // With reads set to searchHits, hitsChanged is connected while searchQueryChanged is still
        // skipped. A new argument-free signal ending in Changed is connected to every receiver
        // unless it is added to a set above.
        if (method.methodType() != QMetaMethod::Signal || method.parameterCount() != 0 ||
            !method.name().endsWith("Changed") || unseen.contains(method.name()) ||
            (!(reads & searchFigures) && figures.contains(method.name())) ||
            (!(reads & searchHits) && hits.contains(method.name()))) {
            continue;
        }
        QObject::connect(&vm, method, receiver, slot);
    }
}

QuillstoneAppearanceMode mode(const VaultViewModel& vm)
{
    return vm.appearanceMode();
}

void setSheet(QWidget* widget, const QString& sheet)
{
    if (widget->styleSheet() != sheet) {
        widget->setStyleSheet(sheet);
    }
}

} // namespace quillstone::ModelChanges
