#include "app/app_session_host.h"

#include <QTimer>
#include <QVBoxLayout>

#include "app/boot/accounts_boot.h"
#include "app/root_navigator.h"
#include "core/logging/app_logger.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"

namespace talemo::app {

AppSessionHost::AppSessionHost(std::shared_ptr<AccountsHub> hub,
                               std::shared_ptr<state::ProviderContainer> first, ContainerBuilder builder,
                               ChildBuilder child, QWidget* parent)
    : QWidget(parent),
      hub_(std::move(hub)),
      container_(std::move(first)),
      builder_(std::move(builder)),
      childBuilder_(std::move(child)) {
    setObjectName(QStringLiteral("AppSessionHost"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    showChild();
    if (hub_) {
        hub_->setSessionHost([this, alive = lifetime_.token()](StartSession session) {
            if (alive) state::spawn(enterSession(std::move(session)), QStringLiteral("accounts enter"));
        });
    }
}

AppSessionHost::~AppSessionHost() {
    if (hub_) hub_->setSessionHost({});
    delete child_;  // the view goes before its container
    child_ = nullptr;
}

void AppSessionHost::setContainerObserver(ContainerObserver observer) {
    observer_ = std::move(observer);
    if (observer_) observer_(container_);
}

void AppSessionHost::showChild() {
    child_ = childBuilder_(container_);
    layout()->addWidget(child_);
}

QCoro::Task<> AppSessionHost::enterSession(StartSession session) {
    const state::AliveToken alive = lifetime_.token();
    QCoro::Task<std::shared_ptr<state::ProviderContainer>> building = builder_(session);
    std::shared_ptr<state::ProviderContainer> next = co_await std::move(building);
    if (!alive) co_return;
    if (auto* navigator = child_ ? child_->findChild<RootNavigator*>() : nullptr) navigator->popAll();
    std::shared_ptr<state::ProviderContainer> previous = std::move(container_);
    QWidget* previousChild = child_;
    container_ = std::move(next);
    if (observer_) observer_(container_);
    showChild();
    ++swaps_;
    logging::AppLogger::root().info(
        QStringLiteral("accounts graph.new #%1 %2").arg(swaps_).arg(startSessionKind(session)));
    // The old view and its container go after the next frame.
    previousChild->hide();
    QTimer::singleShot(0, this, [previousChild, previous] {
        delete previousChild;
        previous->dispose();
    });
}

}  // namespace talemo::app
