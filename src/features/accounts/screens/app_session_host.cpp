#include "features/accounts/screens/app_session_host.h"

#include <QCoreApplication>
#include <QTimer>
#include <QVBoxLayout>

#include "core/logging/app_logger.h"
#include "core/net/completer.h"
#include "core/state/provider_container.h"
#include "features/accounts/accounts_hub.h"

namespace talemo::accounts {

namespace {
RouteNavigator* navigatorSlot = nullptr;
}

RouteNavigator* rootNavigator() {
    return navigatorSlot;
}

void setRootNavigator(RouteNavigator* navigator) {
    navigatorSlot = navigator;
}

void closeShellRoutesOnSignOut(bool wasSignedIn, bool isSignedIn, RouteNavigator* navigator, bool switched) {
    if (!navigator) return;
    if (!switched && !(wasSignedIn && !isSignedIn)) return;
    const void* previous = nullptr;
    while (true) {
        const void* top = navigator->topRoute();
        if (!top || navigator->isFirstRoute(top) || top == previous) return;
        navigator->removeRoute(top);
        previous = top;
    }
}

QCoro::Task<> afterNextFrame(QPointer<QWidget> widget) {
    if (!QCoreApplication::instance()) co_return;
    if (widget) widget->update();
    auto done = std::make_shared<net::Completer<bool>>();
    // Posted events run after the pending paint events of this turn.
    QTimer::singleShot(0, QCoreApplication::instance(), [done] { done->complete(true); });
    co_await *done;
}

AppSessionHost::AppSessionHost(std::shared_ptr<AccountsHub> hub,
                               std::shared_ptr<state::ProviderContainer> initialGraph, BuildGraph buildGraph,
                               Child child, QWidget* parent)
    : QWidget(parent),
      hub_(std::move(hub)),
      graph_(std::move(initialGraph)),
      buildGraph_(std::move(buildGraph)),
      makeChild_(std::move(child)) {
    setObjectName(QStringLiteral("app-session-host"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    hub_->currentGraph = graph_.get();
    QPointer<AppSessionHost> self(this);
    hub_->swapGraph = [self](StartSession start) -> QCoro::Task<> {
        if (!self) co_return;
        co_await self->swap(std::move(start));
    };
    showChild();
}

AppSessionHost::~AppSessionHost() {
    if (hub_->currentGraph == graph_.get()) hub_->currentGraph = nullptr;
    hub_->swapGraph = nullptr;
    delete child_.data();  // the subtree watches the graph: it goes first
}

void AppSessionHost::setGraphObserver(GraphObserver observer) {
    observer_ = std::move(observer);
    if (observer_) observer_(graph_);
}

void AppSessionHost::showChild() {
    QWidget* next = makeChild_ ? makeChild_(graph_) : new QWidget;
    next->setProperty("generation", generation_);
    layout()->addWidget(next);
    QWidget* old = child_;
    child_ = next;
    if (old) {
        old->hide();
        delete old;
    }
}

QCoro::Task<> AppSessionHost::swap(StartSession start) {
    QPointer<AppSessionHost> self(this);
    const QString kind = startSessionKind(start);
    auto build = buildGraph_;
    std::shared_ptr<state::ProviderContainer> next = co_await build(std::move(start));
    if (!self) {
        next->dispose();
        co_return;
    }
    if (beforeSwap) beforeSwap(child_);
    closeShellRoutesOnSignOut(true, false, rootNavigator());
    auto frame = afterNextFrame(self.data());
    co_await std::move(frame);
    if (!self) {
        next->dispose();
        co_return;
    }
    std::shared_ptr<state::ProviderContainer> old = std::move(graph_);
    hub_->currentGraph = next.get();
    graph_ = std::move(next);
    ++generation_;
    if (observer_) observer_(graph_);
    showChild();
    logging::AppLogger::root().info(QStringLiteral("accounts graph.new #") + QString::number(generation_) +
                                    QLatin1Char(' ') + kind);
    auto nextFrame = afterNextFrame(self.data());
    co_await std::move(nextFrame);
    old->dispose();
}

}  // namespace talemo::accounts
