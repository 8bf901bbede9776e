#include "core/net/gateway/gateway_feature.h"

#include <exception>
#include <optional>
#include <vector>

#include "core/net/net_providers.h"
#include "core/state/error_text.h"
#include "core/state/spawn.h"

namespace talemo::net {

// One build's subscriptions and its handle on the container.
struct GatewayFeature::Build {
    GatewayFeature* owner = nullptr;
    std::optional<state::Ref> ref;
    std::vector<GatewaySubscription> subscriptions;
};

GatewayFeature::GatewayFeature(QString tag, logging::Level level)
    : tag_(std::move(tag)), level_(level), retry_(tag_) {}

GatewayFeature::~GatewayFeature() {
    end();
}

void GatewayFeature::attach(const state::Ref& ref) {
    end();
    build_ = std::make_shared<Build>();
    build_->owner = this;
    build_->ref = ref;
    port_ = ref.read(gatewayPortProvider);
    std::weak_ptr<Build> weak = build_;
    ref.onDispose([weak] {
        // Held only by its feature: a build that still locks is the feature's current one.
        if (auto build = weak.lock()) build->owner->end();
    });
}

void GatewayFeature::end() {
    retry_.cancel();
    port_.reset();  // the port is the container's: this does not keep it
    if (!build_) return;
    // Ending a subscription may run code that attaches again: end a list no longer reachable from here.
    auto ending = std::exchange(build_, nullptr);
    auto subscriptions = std::move(ending->subscriptions);
    subscriptions.clear();
}

void GatewayFeature::keep(GatewaySubscription subscription) {
    if (build_) {
        build_->subscriptions.push_back(std::move(subscription));
    }
}

void GatewayFeature::on(const QString& event, EventHandler handler) {
    if (!port_) return;
    keep(GatewaySubscription(
        port_->on(event, [guard = guardOf(event), handler = std::move(handler)](const Json& payload) {
            guard([&] { handler(payload); });
        })));
}

std::function<void(const std::function<void()>&)> GatewayFeature::guardOf(const QString& event) const {
    return [prefix = tag_ + QStringLiteral(" event.error: ") + event + u' ',
            level = level_](const std::function<void()>& run) {
        try {
            run();
        } catch (...) {
            logging::AppLogger::root().log(level, prefix + state::errorText(std::current_exception()));
        }
    };
}

void GatewayFeature::runBootstrap(state::AliveToken alive, Attempt attempt) {
    std::weak_ptr<Build> weak = build_;
    auto allowed = [alive, weak] {
        if (!alive) return false;
        const auto build = weak.lock();
        return build && build->ref && build->ref->mounted() &&
               build->ref->read(gatewayConnectionProvider).connected;
    };
    state::spawn(retry_.run(std::move(attempt), std::move(allowed)), tag_ + QStringLiteral(" bootstrap"));
}

void GatewayFeature::cancelBootstrap() {
    retry_.cancel();
}

}  // namespace talemo::net
