#include "features/profile/screens/pending_profile_host.h"

#include <QTimer>
#include <QVBoxLayout>

#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/profile/pending_profile.h"

namespace talemo::profile {

PendingProfileHost::PendingProfileHost(QWidget* child, Open open, QWidget* parent)
    : ui::Screen(parent), open_(std::move(open)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
    bindWhenPlaced();
}

void PendingProfileHost::bind() {
    state::ProviderContainer& graph = container();
    subscriptions_.push_back(graph.listen(
        pendingProfileProvider, [this](const std::optional<QString>*, const std::optional<QString>& next) {
            if (next) tryShow();
        }));
    subscriptions_.push_back(graph.listen(
        net::gatewayConnectionProvider,
        [this](const net::GatewayConnectionState* previous, const net::GatewayConnectionState& next) {
            if (next.connected && !(previous && previous->connected)) tryShow();
        }));
    QPointer<PendingProfileHost> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->tryShow();
    });
}

PendingProfileHost::~PendingProfileHost() {
    // A subscription is not closed by its destructor (copies share it).
    for (auto& subscription : subscriptions_) subscription.close();
}

void PendingProfileHost::tryShow() {
    if (busy_ || !open_) return;
    if (!bound()) return;
    if (!container().read(net::gatewayConnectionProvider).connected) return;  // stays pending
    const auto id = container().read(pendingProfileProvider.notifier()).take();
    if (!id) return;
    busy_ = true;
    auto show = [](QPointer<PendingProfileHost> host, Open open, QString userId) -> QCoro::Task<> {
        try {
            auto opened = open(userId);
            co_await std::move(opened);
        } catch (...) {
            if (host) host->busy_ = false;
            throw;
        }
        if (!host) co_return;
        host->busy_ = false;
        host->tryShow();
    };
    state::spawn(show(QPointer<PendingProfileHost>(this), open_, *id),
                 QStringLiteral("profiles pending.open"));
}

}  // namespace talemo::profile
