#pragma once

// The webhook operations of a control or a plain channel: listing, creating, renaming, resetting, getting
// the full address, test calls and deleting. A webhook's full address lets anyone call it: it is handed to
// the caller and never logged.

#include <QString>
#include <optional>

#include "core/net/gateway/gateway_area.h"
#include "core/state/provider.h"

namespace talemo::contracts {
struct WebhookListPayload;
struct WebhookWithLink;
struct WebhookPayload;
struct WebhookTestResult;
}  // namespace talemo::contracts

namespace talemo::net {

// The owner of a list of webhooks: a control or a plain channel (exactly one of the two).
struct WebhookTarget {
    std::optional<QString> controlId;
    std::optional<QString> channelId;
    bool operator==(const WebhookTarget&) const = default;
};

class WebhookOps : public GatewayArea {
public:
    using GatewayArea::GatewayArea;

    // The ids a target text names: "control:" followed by an id is a control; any other text is a channel,
    // whose id is the text after the first ":" (empty without one).
    static WebhookTarget targetOf(const QString& target);

    QCoro::Task<contracts::WebhookListPayload> listWebhooks(WebhookTarget target) const;
    QCoro::Task<contracts::WebhookWithLink> createWebhook(WebhookTarget target, QString name) const;
    QCoro::Task<contracts::WebhookPayload> renameWebhook(QString id, QString name) const;
    // A new address; the old one stops working.
    QCoro::Task<contracts::WebhookWithLink> resetWebhook(QString id) const;
    // The full address.
    QCoro::Task<QString> webhookLink(QString id) const;
    // `body`: the test message, the JSON value the user entered. 15 s.
    QCoro::Task<contracts::WebhookTestResult> testWebhook(QString id, Json body) const;
    // The acknowledged data as it came; callers ignore it.
    QCoro::Task<Json> deleteWebhook(QString id) const;
};

// The area on the container's gateway port.
extern const state::Provider<WebhookOps> webhookOpsProvider;

}  // namespace talemo::net
