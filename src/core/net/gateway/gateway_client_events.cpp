// Pushed events of GatewayClient: the registry of subscriptions, which outlives every socket.
#include <algorithm>

#include "core/net/gateway/gateway_client.h"
#include "core/net/gateway/gateway_client_internal.h"

namespace talemo::net {

using socketio::SocketIoSocket;

std::function<void()> GatewayClient::on(const QString& event, EventHandler handler, const void* key) {
    auto it = std::find_if(handlers_.begin(), handlers_.end(),
                           [&](const EventSubscriptions& l) { return l.event == event; });
    if (it == handlers_.end()) {
        handlers_.push_back(EventSubscriptions{event, {}});
        it = std::prev(handlers_.end());
    }
    Subscription entry;
    entry.id = nextSubscriptionId_++;
    entry.key = key;
    entry.handler = std::make_shared<EventHandler>(std::move(handler));
    if (socket_) entry.boundOn = bindHandler(*socket_, event, entry.handler);
    const std::uint64_t id = entry.id;
    it->entries.push_back(std::move(entry));

    const auto alive = alive_.token();
    return [this, alive, event, key, id] {
        if (!alive) return;
        removeSubscription(event, key, id);
    };
}

void GatewayClient::off(const QString& event, const void* key) {
    if (key) removeSubscription(event, key, 0);
}

void GatewayClient::removeSubscription(const QString& event, const void* key, std::uint64_t id) {
    const auto list = std::find_if(handlers_.begin(), handlers_.end(),
                                   [&](const EventSubscriptions& l) { return l.event == event; });
    if (list == handlers_.end()) return;
    // A keyed subscription is one handler however often it was added: remove its first entry. An unkeyed
    // one is removed by its own id only.
    const auto entry = std::find_if(list->entries.begin(), list->entries.end(),
                                    [&](const Subscription& s) { return key ? s.key == key : s.id == id; });
    if (entry == list->entries.end()) return;
    const std::uint64_t bound = entry->boundOn;
    list->entries.erase(entry);
    if (socket_ && bound != 0) socket_->off(bound);
}

void GatewayClient::rebindHandlers(const SocketPtr& socket) {
    for (auto& list : handlers_) {
        for (auto& entry : list.entries) entry.boundOn = bindHandler(*socket, list.event, entry.handler);
    }
}

std::uint64_t GatewayClient::bindHandler(SocketIoSocket& socket, const QString& event,
                                         const std::shared_ptr<EventHandler>& handler) {
    const QString tag = logTag_;
    return socket.on(
        event, [handler, event, tag](const Json& payload) { deliverEvent(tag, event, *handler, payload); });
}

}  // namespace talemo::net
