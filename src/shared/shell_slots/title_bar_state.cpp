#include "shared/shell_slots/title_bar_state.h"

#include <QApplication>
#include <QEvent>
#include <algorithm>

#include "core/state/provider_container.h"
#include "shared/widgets/kit/layers.h"

namespace talemo::shell_slots {

void TitleBarController::attachScope(QWidget* scope) {
    scope_ = scope;
}

bool TitleBarController::inScope(const QWidget* widget) const {
    return widget && scope_ && (widget == scope_ || scope_->isAncestorOf(widget));
}

void TitleBarController::rememberReturn() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) {
        returnTarget_ = nullptr;
        return;
    }
    if (inScope(focus)) return;
    returnTarget_ = focus;
}

void TitleBarController::enter() {
    rememberReturn();
    if (!scope_ || !scope_->isVisible()) return;
    // The first control of the title bar in focus order (the scope's own remembered child is not asked).
    QWidget* first = nullptr;
    for (QWidget* w = scope_->nextInFocusChain(); w && w != scope_; w = w->nextInFocusChain()) {
        if (!scope_->isAncestorOf(w)) continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible()) {
            first = w;
            break;
        }
    }
    if (first && first != scope_) first->setFocus(Qt::ShortcutFocusReason);
}

void TitleBarController::leave() {
    QPointer<QWidget> target = returnTarget_;
    returnTarget_ = nullptr;
    if (target && target->isVisible() && target->isEnabled() && target->focusPolicy() != Qt::NoFocus) {
        target->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    if (QWidget* focus = QApplication::focusWidget(); inScope(focus)) focus->clearFocus();
}

bool TitleBarController::hasFocus() const {
    return inScope(QApplication::focusWidget());
}

void TitleBarController::openSearch() {
    Q_EMIT command(TitleBarCommand::openSearch);
}

void TitleBarController::dispose() {
    scope_ = nullptr;
    returnTarget_ = nullptr;
    disconnect();
}

const state::Provider<std::shared_ptr<TitleBarController>> titleBarControllerProvider(
    "titleBarControllerProvider", [](state::Ref& ref) {
        auto controller = std::make_shared<TitleBarController>();
        ref.onDispose([controller] { controller->dispose(); });
        return controller;
    });

RootOverlayKind RootRouteWatch::kindOf(const std::vector<Route>& routes) {
    if (routes.size() <= 1) return RootOverlayKind::none;
    const QString& name = routes.back().name;
    if (name == QLatin1String("adaptive-menu")) return RootOverlayKind::menu;
    if (name == QLatin1String("settings")) return RootOverlayKind::settings;
    return RootOverlayKind::dialog;
}

void RootRouteWatch::adopt(const void* navigator) {
    if (navigator == navigator_) return;
    navigator_ = navigator;
    routes_.clear();
}

void RootRouteWatch::changed() {
    // Listeners run synchronously; the screens that follow the kind refresh in the next turn, so the kind
    // never changes in the middle of their refresh.
    setState(kindOf(routes_));
}

void RootRouteWatch::didPush(const void* navigator, Route route) {
    adopt(navigator);
    routes_.push_back(std::move(route));
    changed();
}

void RootRouteWatch::didPop(const void* navigator, quintptr routeId) {
    didRemove(navigator, routeId);
}

void RootRouteWatch::didRemove(const void* navigator, quintptr routeId) {
    adopt(navigator);
    std::erase_if(routes_, [routeId](const Route& r) { return r.id == routeId; });
    changed();
}

void RootRouteWatch::didReplace(const void* navigator, std::optional<quintptr> oldId, Route route) {
    adopt(navigator);
    auto at =
        oldId ? std::find_if(routes_.begin(), routes_.end(), [&](const Route& r) { return r.id == *oldId; })
              : routes_.end();
    if (at == routes_.end()) {
        routes_.push_back(std::move(route));
    } else {
        *at = std::move(route);
    }
    changed();
}

const state::NotifierProvider<RootRouteWatch> rootRouteWatchProvider("rootRouteWatchProvider");

namespace {

// Tells the watch about the layers that open and close on one layer stack.
class LayerStackFeed : public QObject {
public:
    LayerStackFeed(QWidget* host, state::ProviderContainer& container, QObject* owner)
        : QObject(owner),
          host_(host),
          watch_(&container.read(rootRouteWatchProvider.notifier())),
          alive_(watch_->aliveToken()) {
        host->installEventFilter(this);
        RootRouteWatch& watch = *watch_;
        watch.didPush(host, {0, QStringLiteral("root")});
        for (QObject* child : host->children()) {
            if (auto* layer = qobject_cast<ui::Layer*>(child))
                watch.didPush(host, {reinterpret_cast<quintptr>(layer), layer->name()});
        }
        QPointer<QWidget> target = host;
        watch.maybePop = [target] {
            auto* layers = qobject_cast<ui::LayerHost*>(target.data());
            if (!layers) return;
            if (ui::Layer* top = layers->top(); top && top->name() == QLatin1String("adaptive-menu"))
                top->close();
        };
    }

    ~LayerStackFeed() override {
        if (host_) host_->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != host_ || !alive_.alive()) return false;
        if (event->type() == QEvent::ChildAdded) {
            if (auto* layer = qobject_cast<ui::Layer*>(static_cast<QChildEvent*>(event)->child()))
                watch().didPush(host_, {reinterpret_cast<quintptr>(layer), layer->name()});
        } else if (event->type() == QEvent::ChildRemoved) {
            // The child may be half destroyed already: only its address is used.
            watch().didRemove(host_, reinterpret_cast<quintptr>(static_cast<QChildEvent*>(event)->child()));
        }
        return false;
    }

private:
    RootRouteWatch& watch() { return *watch_; }

    QPointer<QWidget> host_;
    RootRouteWatch* watch_;
    state::AliveToken alive_;
};

}  // namespace

void watchLayerStack(QWidget* layerHost, state::ProviderContainer& container, QObject* owner) {
    new LayerStackFeed(layerHost, container, owner);
}

int DesktopShellPresence::build() {
    ref().onDispose([this] { disposed_ = true; });
    return 0;
}

void DesktopShellPresence::enter() {
    if (disposed_ || !mounted()) return;
    setState(state() + 1);
}

void DesktopShellPresence::leave() {
    if (disposed_ || !mounted()) return;
    setState(std::max(0, state() - 1));
}

const state::NotifierProvider<IncomingRingCover> incomingRingCoverProvider("incomingRingCoverProvider");
const state::NotifierProvider<DesktopShellPresence> desktopShellPresenceProvider(
    "desktopShellPresenceProvider");

}  // namespace talemo::shell_slots
