#include "shared/widgets/kit/screen.h"

#include <QCoreApplication>
#include <QEvent>

#include "shared/widgets/kit/env.h"

namespace talemo::ui {

namespace {
const QEvent::Type kRefreshEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}

Screen::Screen(QWidget* parent) : QWidget(parent) {}

Screen::Screen(OpenedFrom from, QWidget* parent)
    : QWidget(parent), context_(const_cast<QWidget*>(from.context)) {}

Screen::~Screen() {
    for (auto& subscription : subscriptions_) subscription.close();
}

state::ProviderContainer* Screen::placedContainer() const {
    if (const Env* env = findEnv(this); env && env->container()) return env->container();
    if (context_) {
        if (const Env* env = findEnv(context_); env && env->container()) return env->container();
        // Opened from a screen still being made (a block of a dialog not yet in its layer): its opener's.
        for (const QWidget* w = context_; w; w = w->parentWidget())
            if (const auto* opener = dynamic_cast<const Screen*>(w); opener && opener != this)
                return opener->placedContainer();
    }
    return nullptr;
}

state::ProviderContainer& Screen::container() const {
    if (bound_) return *bound_;
    if (state::ProviderContainer* placed = placedContainer()) return *placed;
    return envOf(this).requireContainer();  // throws: no container
}

bool Screen::bindWhenPlaced() {
    if (bound_) return true;
    bindWanted_ = true;
    state::ProviderContainer* placed = placedContainer();
    if (!placed) {
        if (Env* env = findEnv(this); env && !envWatch_) {
            envWatch_ = QObject::connect(env, &Env::containerChanged, this, [this] { bindWhenPlaced(); });
        }
        return false;
    }
    if (envWatch_) QObject::disconnect(envWatch_);
    bound_ = placed;
    bind();
    return true;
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
    if (bindWanted_ && !bound_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        bindWhenPlaced();
    }
    return QWidget::event(event);
}

void bindPlacedScreens(QWidget* root) {
    if (!root) return;
    std::vector<QPointer<Screen>> waiting;
    if (auto* screen = dynamic_cast<Screen*>(root)) waiting.emplace_back(screen);
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (auto* screen = dynamic_cast<Screen*>(child)) waiting.emplace_back(screen);
    }
    // Outer screens first (findChildren lists parents before their children); a bind may make or delete
    // screens, hence the guards.
    for (const QPointer<Screen>& screen : waiting) {
        if (screen && screen->bindWanted_ && !screen->bound_) screen->bindWhenPlaced();
    }
}

}  // namespace talemo::ui
