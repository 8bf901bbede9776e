#include "shared/widgets/kit/pending_host.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"

namespace talemo::ui {

PendingHost::PendingHost(QWidget* child, Pending pending, QWidget* parent)
    : Screen(parent), pending_(std::move(pending)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { quitting_ = true; });
    bindWhenPlaced();
}

void PendingHost::bind() {
    state::ProviderContainer& graph = container();
    QPointer<PendingHost> self(this);
    if (pending_.watch) {
        subscriptions_.push_back(pending_.watch(graph, [self] {
            if (self) self->tryShow();
        }));
    }
    subscriptions_.push_back(graph.listen(
        net::gatewayConnectionProvider,
        [this](const net::GatewayConnectionState* previous, const net::GatewayConnectionState& next) {
            if (next.connected && !(previous && previous->connected)) tryShow();
        }));
    QTimer::singleShot(0, this, [self] {
        if (self) self->tryShow();
    });
}

PendingHost::~PendingHost() {
    // A subscription is not closed by its destructor (copies share it).
    for (auto& subscription : subscriptions_) subscription.close();
}

void PendingHost::tryShow() {
    if (busy_ || !pending_.open || !pending_.take) return;
    if (!bound()) return;
    if (!container().read(net::gatewayConnectionProvider).connected) return;  // stays pending
    const auto value = pending_.take(container());
    if (!value) return;
    busy_ = true;
    auto show = [](QPointer<PendingHost> host, Pending pending, QString taken) -> QCoro::Task<> {
        try {
            auto opened = pending.open(taken);
            co_await std::move(opened);
        } catch (...) {
            if (host) host->busy_ = false;
            throw;
        }
        if (!host || host->quitting_ || QCoreApplication::closingDown()) co_return;
        host->busy_ = false;
        if (pending.closed) pending.closed(host->container(), taken);
        host->tryShow();
    };
    state::spawn(show(QPointer<PendingHost>(this), pending_, *value), pending_.logLine);
}

}  // namespace talemo::ui
