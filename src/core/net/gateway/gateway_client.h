#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/json/json_fwd.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/gateway/gateway_port.h"
#include "core/state/alive_token.h"

namespace talemo::state {
class Clock;
class ClockTimer;
}  // namespace talemo::state

namespace talemo::contracts {
struct ReadySnapshot;
}

namespace talemo::net::socketio {
class SocketIoSocket;
}

namespace talemo::net {

class TokenSource;
class NetworkWatch;
class ReconnectPolicy;
class WakeWatch;
class PendingCalls;
struct NetworkChange;

// How a GatewayClient is made.
struct GatewayClientOptions {
    bool active = true;                         // the account is in the foreground
    QString logTag = QStringLiteral("socket");  // first word of every log line
    state::Clock* clock = nullptr;              // systemClock() when null
    NetworkWatch* networkWatch = nullptr;       // NetworkWatch::instance() when null
};

// The realtime link of one signed-in account to the gateway: one Socket.IO socket at a time, dialled and
// supervised by the client itself (the socket's own reconnection is off). It carries acknowledged
// operations, delivers pushed events to subscribers whose subscriptions survive socket rebuilds, and
// reconnects with its own back-off, probes, wake and network nudges.
//
// The typed operations live in per-area clients (core/net/ops/<area>_ops.h) over its GatewayPort side,
// handed out by the container's providers; the client itself knows none of them.
//
// A change notifier: listeners hear every change of the connection state. Everything runs on the UI
// thread.
class GatewayClient final : public GatewayPort {
public:
    using Listener = std::function<void()>;
    using ListenerId = std::uint64_t;

    using Options = GatewayClientOptions;
    template <typename T>
    using AckOptions = GatewayAckOptions<T>;

    explicit GatewayClient(std::shared_ptr<TokenSource> rest, Options options = {});
    ~GatewayClient() override;
    GatewayClient(const GatewayClient&) = delete;
    GatewayClient& operator=(const GatewayClient&) = delete;

    // ---- connection
    // Makes a new socket carrying `accessToken` in its handshake and dials it.
    void connect(const QString& accessToken);
    // Ends the connection for good; the client is no longer wanted.
    void disconnect();
    // Called when the owner goes away: stops everything, settles every pending call, cancels every timer.
    // Sends no notification. The destructor disposes a client that was not disposed yet.
    void dispose();

    // Connected now; a disposed client never is.
    bool connected() const override { return connected_ && !disposed_; }
    bool wanted() const { return wanted_; }
    bool ready() const { return ready_; }
    bool everConnected() const { return everConnected_; }
    bool halted() const { return halted_; }
    bool disposed() const { return disposed_; }
    const QSet<QString>& features() const { return features_; }
    bool active() const { return active_; }
    bool hasFeature(const QString& name) const override { return features_.contains(name); }
    const QString& logTag() const override { return logTag_; }
    state::AliveToken aliveToken() const override { return alive_.token(); }

    // Called with a reason when the gateway ends the account's session; assigned by the account's owner.
    std::function<void(const QString& reason)> onSessionLost;

    // ---- change notifier
    ListenerId addListener(Listener listener);
    void removeListener(ListenerId id);

    // ---- supervisor
    // Asks for a probe when connected, or for an immediate fresh dial when not.
    void nudge(const QString& reason);
    // The account moved to the foreground (true) or the background.
    void setActive(bool value);

    // ---- pushed events
    // Subscribes `handler` to `event` on the current socket and every later one; returns a function that
    // removes exactly this subscription. Subscriptions given the same `key` count as the same handler:
    // `off` with that key removes one of them. A handler that throws is logged; the others still run.
    using GatewayPort::on;  // the typed form
    std::function<void()> on(const QString& event, EventHandler handler, const void* key = nullptr) override;
    // Removes one subscription of `event` made with `key`.
    void off(const QString& event, const void* key);

    // ---- calls (GatewayPort)
    // An oversized payload fails the call alone; without a connection the call waits for one (20 s, and a
    // dial is asked for) unless it fails fast.
    void startCall(QString event, const Json& payload, GatewayCallFlags flags,
                   std::shared_ptr<GatewayAck> ack) override;
    void emit(const QString& event, const Json& payload) override;

    // ---- operations owned by the connection
    // "bootstrap:ready": the ready snapshot.
    QCoro::Task<contracts::ReadySnapshot> bootstrapReady();
    // "push:register": registers a push token; the optional keys are sent only when given.
    QCoro::Task<> registerPush(QString provider, QString token, QString platform,
                               std::optional<QString> apnsEnv = std::nullopt,
                               std::optional<QStringList> accounts = std::nullopt,
                               std::optional<QString> appVersion = std::nullopt);

private:
    friend struct GatewayClientTestPeer;

    using SocketPtr = std::shared_ptr<socketio::SocketIoSocket>;

    struct Attempt;
    struct Waiter;
    struct PingState;
    struct RefreshRace;
    struct Subscription {
        std::uint64_t id = 0;
        const void* key = nullptr;
        std::shared_ptr<EventHandler> handler;
        std::uint64_t boundOn = 0;  // the listener id on the current socket; 0 when not bound
    };
    struct EventSubscriptions {
        QString event;
        std::vector<Subscription> entries;
    };

    // ---- acknowledged calls
    void sendCall(const SocketPtr& socket, const QString& event, const Json& payload, GatewayCallFlags flags,
                  std::shared_ptr<GatewayAck> ack);
    // Waits for `socket` to connect (20 s), asking for a dial; `then` gets the outcome (a Waiter::Outcome).
    void waitForConnected(const SocketPtr& socket, std::function<void(int outcome)> then);
    void finishWait(const std::shared_ptr<Waiter>& waiter, int outcome);
    void failInFlightSends(const socketio::SocketIoSocket* socket);
    // A timed-out call that is no longer kept for its late acknowledgement: its socket drops the handler.
    void forgetAck(const GatewayAck& call);
    void settleEverything();

    // ---- connection
    void bindOwnHandlers(const SocketPtr& socket);
    void dialNow(const SocketPtr& socket, const QString& reason);
    QCoro::Task<> refreshThenDial(SocketPtr socket, std::shared_ptr<Attempt> attempt);
    void startDial(const SocketPtr& socket, const std::shared_ptr<Attempt>& attempt);
    void dial(const SocketPtr& socket);
    void abortDial(const SocketPtr& socket);
    void endAttempt();
    void attemptTimedOut(const SocketPtr& socket, const std::shared_ptr<Attempt>& attempt);
    void attemptFailed(const SocketPtr& socket, const QString& reason, bool timedOut = false);
    void onConnected(const socketio::SocketIoSocket* socket);
    void onReady(const Json& payload);
    void onConnectError(const socketio::SocketIoSocket* socket, const Json& data);
    QCoro::Task<> handleInvalidToken(SocketPtr socket);
    void onDropped(const socketio::SocketIoSocket* socket, const Json& reason);
    void onRevoked(const SocketPtr& socket);
    void setConnected(bool value);
    void resetHandshake();
    void teardownSocket();
    void halt();
    void loseSession(const QString& reason);
    QCoro::Task<bool> refreshAuth();
    QCoro::Task<bool> refreshAuthWithin(Millis limit);
    void notifyListeners();

    // ---- events
    void rebindHandlers(const SocketPtr& socket);
    void removeSubscription(const QString& event, const void* key, std::uint64_t id);
    std::uint64_t bindHandler(socketio::SocketIoSocket& socket, const QString& event,
                              const std::shared_ptr<EventHandler>& handler);

    // ---- supervisor
    void scheduleDial(const SocketPtr& socket, const QString& reason);
    void logStuck();
    void watchReasons();
    void stopSupervisor();
    void stopProbe();
    void scheduleProbe();
    bool quiet() const;
    QCoro::Task<> probe(QString reason);
    QCoro::Task<bool> ping(SocketPtr socket, Millis budget);
    Millis probeBudget(Millis base) const;
    void onNetwork(const NetworkChange& change);
    void onWakeTick();

    void info(const QString& text) const;
    void warning(const QString& text) const;
    void severe(const QString& text, const QString& error) const;
    Millis now() const;

    std::shared_ptr<TokenSource> rest_;
    QString logTag_;
    bool active_;
    state::Clock& clock_;
    NetworkWatch& networkWatch_;
    // Coroutines of this client hold a weak copy and stop when it expired: the client was destroyed while
    // they waited.
    state::Lifetime alive_;

    SocketPtr socket_;
    bool connected_ = false;
    bool everConnected_ = false;
    bool wanted_ = false;
    bool halted_ = false;
    bool ready_ = false;
    bool disposed_ = false;
    QSet<QString> features_;

    std::vector<EventSubscriptions> handlers_;
    std::uint64_t nextSubscriptionId_ = 1;

    std::unique_ptr<PendingCalls> calls_;           // every emitted call not settled yet
    std::vector<std::shared_ptr<Waiter>> waiters_;  // calls waiting for a connection

    std::shared_ptr<Attempt> attempt_;
    std::unique_ptr<ReconnectPolicy> policy_;
    std::unique_ptr<WakeWatch> wake_;
    std::unique_ptr<state::ClockTimer> dialTimer_;
    std::weak_ptr<socketio::SocketIoSocket> dialTarget_;  // what the armed dial timer dials, and why
    QString dialReason_;
    std::unique_ptr<state::ClockTimer> probeTimer_;
    std::unique_ptr<state::ClockTimer> wakeTicker_;
    std::optional<std::uint64_t> networkSub_;
    bool offline_ = false;
    bool probing_ = false;
    std::optional<std::chrono::microseconds> latency_;
    std::optional<Millis> lastProbeOk_;
    std::optional<Millis> downSince_;
    std::set<long long> stuckLogged_;
    std::shared_ptr<PingState> ping_;
    std::vector<std::weak_ptr<RefreshRace>> refreshRaces_;
    // Refresh-and-retry cycles after "Invalid token" in a row, without a connection in between.
    int tokenRefreshCycles_ = 0;

    std::map<ListenerId, Listener> listeners_;
    ListenerId nextListenerId_ = 1;
};

}  // namespace talemo::net
