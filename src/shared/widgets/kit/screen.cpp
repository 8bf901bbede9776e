#include "shared/widgets/kit/screen.h"

#include <QCoreApplication>
#include <QEvent>

#include "shared/widgets/kit/env.h"

namespace talemo::ui {

namespace {
const QEvent::Type kRefreshEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}

Screen::Screen(QWidget* parent) : QWidget(parent) {}

Screen::~Screen() {
    for (auto& subscription : subscriptions_) subscription.close();
}

state::ProviderContainer& Screen::container() const {
    return envOf(this).requireContainer();
}

void Screen::markDirty() {
    if (dirty_) return;
    dirty_ = true;
    // Posted: every change of this turn lands before the one refresh.
    QCoreApplication::postEvent(this, new QEvent(kRefreshEvent));
}

bool Screen::event(QEvent* event) {
    if (event->type() == kRefreshEvent) {
        if (dirty_) {
            dirty_ = false;
            ++refreshes_;
            refresh();
        }
        return true;
    }
    return QWidget::event(event);
}

}  // namespace talemo::ui
