#include "shared/widgets/surface_tap_group.h"

#include <QApplication>
#include <QWidget>

namespace talemo::ui::surface_tap_group {

namespace {
constexpr const char* kProperty = "talemoTapGroup";
}

void open(QWidget* surface, const QByteArray& id) {
    surface->setProperty(kProperty, id);
}

QByteArray groupOf(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        const QVariant id = w->property(kProperty);
        if (id.isValid() && !id.toByteArray().isEmpty()) return id.toByteArray();
    }
    return {};
}

QByteArray wrap(QWidget* popup, const QWidget* context) {
    const QByteArray id = groupOf(context);
    if (!id.isEmpty()) popup->setProperty(kProperty, id);
    return id;
}

bool containsTap(const QWidget* surface, QPoint globalPos) {
    const auto hits = [&](const QWidget* w) {
        return w->isVisible() && w->rect().contains(w->mapFromGlobal(globalPos));
    };
    if (hits(surface)) return true;
    const QByteArray id = groupOf(surface);
    if (id.isEmpty()) return false;
    for (QWidget* w : QApplication::allWidgets()) {
        if (w == surface || w->property(kProperty).toByteArray() != id) continue;
        if (hits(w)) return true;
    }
    return false;
}

}  // namespace talemo::ui::surface_tap_group
