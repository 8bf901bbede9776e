// Webhook operations of a control or a plain channel.
#include "core/net/ops/webhook_ops.h"

#include "core/contracts/webhook.gen.h"
#include "core/net/gateway/gateway_ops.h"

namespace talemo::net {

using namespace std::chrono_literals;
using namespace contracts;
using ops::Payload;

const state::Provider<WebhookOps> webhookOpsProvider = ops::areaProvider<WebhookOps>("webhookOpsProvider");

WebhookTarget WebhookOps::targetOf(const QString& target) {
    const qsizetype colon = target.indexOf(u':');
    const QString id = colon < 0 ? QString() : target.mid(colon + 1);
    if (target.startsWith(u"control:")) return {.controlId = id, .channelId = std::nullopt};
    return {.controlId = std::nullopt, .channelId = id};
}

QCoro::Task<WebhookListPayload> WebhookOps::listWebhooks(WebhookTarget target) const {
    return request(
        QStringLiteral("webhooks:list"),
        Payload().putIfGiven("controlId", target.controlId).putIfGiven("channelId", target.channelId),
        &ops::readRecord<WebhookListPayload>);
}

QCoro::Task<WebhookWithLink> WebhookOps::createWebhook(WebhookTarget target, QString name) const {
    return request(QStringLiteral("webhook:create"),
                   Payload()
                       .putIfGiven("controlId", target.controlId)
                       .putIfGiven("channelId", target.channelId)
                       .put("name", name),
                   &ops::readRecord<WebhookWithLink>);
}

QCoro::Task<WebhookPayload> WebhookOps::renameWebhook(QString id, QString name) const {
    return request(QStringLiteral("webhook:update"), Payload().put("id", id).put("name", name),
                   &ops::readRecordAt<WebhookPayload, "webhook">);
}

QCoro::Task<WebhookWithLink> WebhookOps::resetWebhook(QString id) const {
    return request(QStringLiteral("webhook:reset"), Payload().put("id", id),
                   &ops::readRecord<WebhookWithLink>);
}

QCoro::Task<QString> WebhookOps::webhookLink(QString id) const {
    return request(QStringLiteral("webhook:link"), Payload().put("id", id), &ops::requiredTextAt<"url">);
}

QCoro::Task<WebhookTestResult> WebhookOps::testWebhook(QString id, Json body) const {
    return request(QStringLiteral("webhook:test"), Payload().put("id", id).put("body", body),
                   &ops::readRecord<WebhookTestResult>, 15s);
}

QCoro::Task<Json> WebhookOps::deleteWebhook(QString id) const {
    return request(QStringLiteral("webhook:delete"), Payload().put("id", id), &ops::readAsIs);
}

}  // namespace talemo::net
