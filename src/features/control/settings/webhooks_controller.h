#pragma once

// The webhooks of the account's controls and channels, per target ("control:<id>" or "channel:<id>"): the
// last list loaded for each, the code of its last failed load, and whether the server offers webhooks. One
// per account container (webhooksControllerProvider), kept alive while the container lives. Loaded targets
// are loaded again after each (re)connection and on "webhooks:changed"; a target never loaded is not.
//
//   auto& webhooks = container.read(control::webhooksControllerProvider.notifier());
//   state::spawnFor(webhooks.aliveToken())(webhooks.load(webhookTargetOfControl(channelId)));  // never fails

#include <QCoroTask>
#include <QString>
#include <map>

#include "core/contracts/webhook.gen.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::control {

struct WebhooksState {
    std::map<QString, contracts::WebhookListPayload> lists;
    std::map<QString, QString> errors;
    bool served = false;
    bool operator==(const WebhooksState&) const = default;
};

class WebhooksController : public state::Notifier<WebhooksState> {
public:
    WebhooksState build() override;

    // Loads a target's webhooks into the state; a failure is stored under the target, never thrown. When
    // loads of one target overlap, the newest one asked decides.
    QCoro::Task<> load(QString target);

    // The changes, each followed by a load of the target; a failure is thrown and the state stays.
    QCoro::Task<contracts::WebhookWithLink> create(QString target, QString name);
    QCoro::Task<> rename(QString target, QString id, QString name);
    // A new link; the old one stops working.
    QCoro::Task<contracts::WebhookWithLink> reset(QString target, QString id);
    QCoro::Task<> remove(QString target, QString id);
    // The full link, for the clipboard only.
    QCoro::Task<QString> link(QString id);
    // A test call with `body`; no state change.
    QCoro::Task<contracts::WebhookTestResult> test(QString id, Json body);

private:
    net::GatewayFeature gateway_{QStringLiteral("webhooks")};
    // The number of the newest load asked for each target.
    std::map<QString, quint64> asked_;
    quint64 loads_ = 0;
};

extern const state::NotifierProvider<WebhooksController> webhooksControllerProvider;

}  // namespace talemo::control
