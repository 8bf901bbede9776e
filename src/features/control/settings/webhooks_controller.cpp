#include "features/control/settings/webhooks_controller.h"

#include <nlohmann/json.hpp>

#include "core/contracts/webhook.gen.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/net_providers.h"
#include "core/net/ops/webhook_ops.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/settings/control_settings_rules.h"

namespace talemo::control {

const state::NotifierProvider<WebhooksController> webhooksControllerProvider("webhooksControllerProvider");

namespace {

bool servesWebhooks(const net::GatewayConnectionState& g) {
    return g.features.contains(QStringLiteral("webhooks"));
}

}  // namespace

WebhooksState WebhooksController::build() {
    gateway_.attach(ref());
    asked_.clear();
    WebhooksState initial;
    initial.served = servesWebhooks(ref().read(net::gatewayConnectionProvider));
    ref().listen(net::gatewayConnectionProvider,
                 [this](const net::GatewayConnectionState* before, const net::GatewayConnectionState& next) {
                     const bool served = servesWebhooks(next);
                     if (served != state().served) {
                         WebhooksState s = state();
                         s.served = served;
                         setState(std::move(s));
                     }
                     const bool was = before && before->connected && servesWebhooks(*before);
                     if (served && next.connected && !was)
                         for (const auto& [target, list] : state().lists) {
                             const state::Owner owner(aliveToken());
                             state::spawnFor(owner)(load(target), QStringLiteral("webhooks reload"));
                         }
                 });
    gateway_.on("webhooks:changed", [this](const Json& payload) {
        if (!payload.is_object()) return;
        QString target;
        if (const auto c = payload.find("controlId"); c != payload.end() && c->is_string())
            target = webhookTargetOfControl(QString::fromStdString(c->get<std::string>()));
        else if (const auto ch = payload.find("channelId"); ch != payload.end() && ch->is_string())
            target = webhookTargetOfChannel(QString::fromStdString(ch->get<std::string>()));
        if (target.isEmpty() || !state().lists.contains(target)) return;
        {
            const state::Owner owner(aliveToken());
            state::spawnFor(owner)(load(target), QStringLiteral("webhooks reload"));
        }
    });
    return initial;
}

QCoro::Task<> WebhooksController::load(QString target) {
    const quint64 number = ++loads_;
    asked_[target] = number;
    const WebhookTargetIds ids = webhookTargetIds(target);
    net::WebhookOps ops = ref().read(net::webhookOpsProvider);
    try {
        auto listing = state::owned(
            aliveToken(),
            ops.listWebhooks(net::WebhookTarget{.controlId = ids.controlId, .channelId = ids.channelId}));
        contracts::WebhookListPayload list = co_await listing;
        // Overtaken by a newer load of the same target.
        if (asked_[target] != number) co_return;
        WebhooksState s = state();
        s.lists[target] = std::move(list);
        s.errors.erase(target);
        setState(std::move(s));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        if (asked_[target] != number) co_return;
        WebhooksState s = state();
        s.errors[target] = net::refusalCode(std::current_exception(), QStringLiteral("webhooks_error"));
        setState(std::move(s));
    }
}

namespace {

net::WebhookTarget opsTarget(const QString& target) {
    const WebhookTargetIds ids = webhookTargetIds(target);
    return {.controlId = ids.controlId, .channelId = ids.channelId};
}

}  // namespace

QCoro::Task<contracts::WebhookWithLink> WebhooksController::create(QString target, QString name) {
    net::WebhookOps ops = ref().read(net::webhookOpsProvider);
    auto creating = state::owned(aliveToken(), ops.createWebhook(opsTarget(target), std::move(name)));
    contracts::WebhookWithLink made = co_await creating;
    co_await load(target);
    co_return made;
}

QCoro::Task<> WebhooksController::rename(QString target, QString id, QString name) {
    net::WebhookOps ops = ref().read(net::webhookOpsProvider);
    auto renaming = state::owned(aliveToken(), ops.renameWebhook(std::move(id), std::move(name)));
    co_await renaming;
    co_await load(target);
}

QCoro::Task<contracts::WebhookWithLink> WebhooksController::reset(QString target, QString id) {
    net::WebhookOps ops = ref().read(net::webhookOpsProvider);
    auto resetting = state::owned(aliveToken(), ops.resetWebhook(std::move(id)));
    contracts::WebhookWithLink fresh = co_await resetting;
    co_await load(target);
    co_return fresh;
}

QCoro::Task<> WebhooksController::remove(QString target, QString id) {
    net::WebhookOps ops = ref().read(net::webhookOpsProvider);
    auto deleting = state::owned(aliveToken(), ops.deleteWebhook(std::move(id)));
    co_await deleting;
    co_await load(target);
}

QCoro::Task<QString> WebhooksController::link(QString id) {
    net::WebhookOps ops = ref().read(net::webhookOpsProvider);
    auto asking = ops.webhookLink(std::move(id));
    co_return co_await std::move(asking);
}

QCoro::Task<contracts::WebhookTestResult> WebhooksController::test(QString id, Json body) {
    net::WebhookOps ops = ref().read(net::webhookOpsProvider);
    auto testing = ops.testWebhook(std::move(id), std::move(body));
    co_return co_await std::move(testing);
}

}  // namespace talemo::control
