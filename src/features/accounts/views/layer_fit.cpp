#include "features/accounts/views/layer_fit.h"

#include <QCoreApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QShowEvent>

#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/layers.h"

namespace talemo::accounts {

void refitLayerOf(QWidget* content) {
    ui::Layer* layer = nullptr;
    for (QWidget* w = content; w && !layer; w = w->parentWidget()) layer = dynamic_cast<ui::Layer*>(w);
    if (!layer || layer->isClosed()) return;
    // Once the current event is over, so the content's layout has settled.
    QPointer<ui::Layer> target = layer;
    QMetaObject::invokeMethod(
        layer,
        [target] {
            if (!target || target->isClosed() || !target->isVisible()) return;
            if (dynamic_cast<ui::MenuHost*>(target.data())) {
                // A menu measures its card when shown.
                QShowEvent shown;
                QCoreApplication::sendEvent(target, &shown);
                return;
            }
            QResizeEvent again(target->size(), target->size());
            QCoreApplication::sendEvent(target, &again);
        },
        Qt::QueuedConnection);
}

}  // namespace talemo::accounts
