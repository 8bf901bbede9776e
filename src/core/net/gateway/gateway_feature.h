#pragma once

// What a feature's controller keeps of the gateway: its pushed-event subscriptions and the retry of its
// initial load, both tied to the controller's build.
//
//   FriendsState FriendsController::build() {
//       gateway_.attach(ref());  // ends what the last build subscribed; ends again when this build ends
//       gateway_.on("friend:accepted", [this](const Json& p) { onFriendAccepted(p); });
//       gateway_.on<contracts::UserPayload>("user:updated", [this](const auto& user) { ... });
//       // the fallback load runs in runBootstrap's retry; a snapshot or a reset cancels it
//       bootstrap::loadOnBootstrap(ref(), gateway_, aliveToken(), [this] { return load(); },
//                                  [this](const contracts::ReadySnapshot& s) { takeSnapshot(s); });
//   }
//
// Each handler is guarded on its own: one that throws is logged as "<tag> event.error: <event> <error>"
// and the other subscribers of the event still get it. The typed forms read the payload through the port's
// typed `on<T>` (an unreadable payload is logged by the port and skips the handler).

#include <QString>
#include <functional>
#include <memory>
#include <utility>

#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/rest/bootstrap_retry.h"
#include "core/state/alive_token.h"
#include "core/state/ref.h"

namespace talemo::net {

class GatewayFeature {
public:
    using EventHandler = GatewayPort::EventHandler;
    using Attempt = BootstrapRetry::Attempt;

    // `tag` starts the feature's log lines ("friends"); `level` is the level of a handler's failure.
    explicit GatewayFeature(QString tag, logging::Level level = logging::Level::warning);
    ~GatewayFeature();
    GatewayFeature(const GatewayFeature&) = delete;
    GatewayFeature& operator=(const GatewayFeature&) = delete;

    const QString& tag() const { return tag_; }

    // Starts a build: ends the subscriptions and the retry of the last build, takes the container's gateway
    // port, and ends everything again when the build of `ref` ends (rebuild or disposal). Without a port
    // (a container that has none) the subscriptions below do nothing.
    void attach(const state::Ref& ref);
    // Ends the subscriptions and cancels the retry.
    void end();

    // Subscribes a guarded handler of the raw payload.
    void on(const QString& event, EventHandler handler);
    void on(const char* event, EventHandler handler) { on(QString::fromLatin1(event), std::move(handler)); }

    // Subscribes a guarded handler of the payload read into a T (`T::fromJson`, or `read`).
    template <typename T, typename Handler>
    void on(const QString& event, Handler handler) {
        if (!port_) return;
        keep(port_->on<T>(event, guarded<T>(event, std::move(handler))));
    }
    template <typename T, typename Read, typename Handler>
    void on(const QString& event, Read read, Handler handler) {
        if (!port_) return;
        keep(port_->on<T>(event, std::move(read), guarded<T>(event, std::move(handler))));
    }

    // Runs `attempt` until it reports success, pausing longer after each failure, while `alive` lives and
    // the gateway stays connected; a newer run or cancelBootstrap() ends the loop. Started with
    // state::spawn as "<tag> bootstrap".
    void runBootstrap(state::AliveToken alive, Attempt attempt);
    void cancelBootstrap();

private:
    template <typename T, typename Handler>
    auto guarded(const QString& event, Handler handler) const {
        return [guard = guardOf(event), handler = std::move(handler)](const T& value) mutable {
            guard([&] { handler(value); });
        };
    }
    // Runs a call and logs what it throws.
    std::function<void(const std::function<void()>&)> guardOf(const QString& event) const;
    void keep(GatewaySubscription subscription);

    struct Build;
    QString tag_;
    logging::Level level_;
    std::shared_ptr<GatewayPort> port_;
    std::shared_ptr<Build> build_;
    BootstrapRetry retry_;
};

}  // namespace talemo::net
