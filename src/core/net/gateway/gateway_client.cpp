// The connection of GatewayClient: socket, handshake, one dial attempt, the socket's own events, connect,
// disconnect and dispose.
#include "core/net/gateway/gateway_client.h"

#include <QUrl>
#include <stdexcept>

#include "core/config/app_config.h"
#include "core/config/app_identity.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_client_internal.h"
#include "core/net/gateway/gateway_handshake.h"
#include "core/net/gateway/reconnect_policy.h"
#include "core/net/network_watch.h"
#include "core/net/rest/token_source.h"
#include "core/net/wake_watch.h"
#include "core/state/error_text.h"
#include "core/state/spawn.h"

namespace talemo::net {

using namespace std::chrono_literals;
using socketio::SocketIoSocket;

namespace {

QString ms(std::chrono::milliseconds d) {
    return QString::number(d.count());
}

// Forwards the outcome of a task into a completer; a failure counts as false.
QCoro::Task<> forwardResult(QCoro::Task<bool> task, std::shared_ptr<Completer<bool>> done) {
    bool ok = false;
    try {
        ok = co_await std::move(task);
    } catch (...) {
        ok = false;
    }
    done->complete(ok);
}

}  // namespace

GatewayClient::GatewayClient(std::shared_ptr<TokenSource> rest, Options options)
    : rest_(std::move(rest)),
      logTag_(std::move(options.logTag)),
      active_(options.active),
      clock_(options.clock ? *options.clock : state::systemClock()),
      networkWatch_(options.networkWatch ? *options.networkWatch : NetworkWatch::instance()),
      alive_(),
      calls_(std::make_unique<PendingCalls>(clock_, logTag_)) {
    if (!rest_) throw std::logic_error("gateway: no token source");
    calls_->onForget = [this](const GatewayAck& call) { forgetAck(call); };
    policy_ = std::make_unique<ReconnectPolicy>(clock_, active_);
    wake_ = std::make_unique<WakeWatch>(clock_);
    dialTimer_ = clock_.createTimer([this] {
        const SocketPtr socket = dialTarget_.lock();
        if (socket) dialNow(socket, dialReason_);
    });
    probeTimer_ = clock_.createTimer(
        [this] { state::spawn(probe(QStringLiteral("tick")), logTag_ + QStringLiteral(" probe")); });
    wakeTicker_ = clock_.createTimer([this] { onWakeTick(); });
}

GatewayClient::~GatewayClient() {
    dispose();
    alive_.end();
}

// ---- logging

void GatewayClient::info(const QString& text) const {
    logging::AppLogger::root().info(logTag_ + text);
}
void GatewayClient::warning(const QString& text) const {
    logging::AppLogger::root().warning(logTag_ + text);
}
void GatewayClient::severe(const QString& text, const QString& error) const {
    logging::AppLogger::root().severe(logTag_ + text, error);
}

GatewayClient::Millis GatewayClient::now() const {
    return clock_.monotonicNow();
}

// ---- change notifier

GatewayClient::ListenerId GatewayClient::addListener(Listener listener) {
    const ListenerId id = nextListenerId_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void GatewayClient::removeListener(ListenerId id) {
    listeners_.erase(id);
}

void GatewayClient::notifyListeners() {
    if (disposed_) return;
    const auto listeners = listeners_;  // a listener may add or remove listeners
    for (const auto& [id, listener] : listeners) {
        if (!listeners_.count(id)) continue;
        try {
            listener();
        } catch (...) {
            severe(QStringLiteral(" listener threw"), state::errorText(std::current_exception()));
        }
    }
}

// ---- connect, disconnect, dispose

void GatewayClient::connect(const QString& accessToken) {
    if (disposed_) throw std::logic_error("gateway: connect on a disposed client");
    wanted_ = true;
    if (socket_) {
        teardownSocket();
        everConnected_ = false;
        resetHandshake();
        connected_ = false;
    }
    notifyListeners();
    halted_ = false;

    const QString endpoint = config::AppConfig::current().gw;
    SocketIoSocket::Options options;
    options.url = QUrl(endpoint);
    options.transports = {QStringLiteral("websocket"), QStringLiteral("polling")};
    options.headers = config::AppIdentity::wireHeaders();
    options.maxFrameBytes = 65536;  // the server's limit; calls are held to a stricter rule (sendCall)
    // Sockets die through the event loop: teardown may run inside one of the socket's own callbacks.
    SocketPtr socket(new SocketIoSocket(options), [](SocketIoSocket* s) { s->deleteLater(); });
    socket->setAuth(handshakeAuth(accessToken));
    socket_ = socket;

    policy_->succeeded();
    tokenRefreshCycles_ = 0;
    info(QStringLiteral(" connecting → ") + endpoint);

    bindOwnHandlers(socket);
    rebindHandlers(socket);
    watchReasons();
    dialNow(socket, QStringLiteral("start"));
}

void GatewayClient::bindOwnHandlers(const SocketPtr& socket) {
    SocketIoSocket* s = socket.get();
    const std::weak_ptr<SocketIoSocket> weak = socket;
    s->on(QStringLiteral("connect"), [this, s](const Json&) { onConnected(s); });
    s->on(QStringLiteral("disconnect"), [this, s](const Json& reason) { onDropped(s, reason); });
    s->on(QStringLiteral("gateway:ready"), [this, s](const Json& payload) {
        if (s == socket_.get()) onReady(payload);
    });
    s->on(QStringLiteral("connect_error"), [this, s](const Json& data) { onConnectError(s, data); });
    s->on(QStringLiteral("session:revoked"), [this, weak](const Json&) {
        if (const SocketPtr bound = weak.lock()) onRevoked(bound);
    });
}

void GatewayClient::disconnect() {
    info(QStringLiteral(" disconnect (teardown)"));
    wanted_ = false;
    everConnected_ = false;
    stopSupervisor();
    teardownSocket();
    resetHandshake();
    setConnected(false);
    notifyListeners();
}

void GatewayClient::dispose() {
    if (disposed_) return;
    stopSupervisor();
    teardownSocket();
    disposed_ = true;
    listeners_.clear();
    settleEverything();
}

void GatewayClient::teardownSocket() {
    if (!socket_) return;
    const SocketPtr old = std::move(socket_);
    socket_.reset();
    dialTimer_->stop();
    endAttempt();
    stopProbe();
    for (auto& list : handlers_) {
        for (auto& entry : list.entries) entry.boundOn = 0;
    }
    old->dispose();
    failInFlightSends(old.get());
    calls_->forgetSocket(old.get());  // a disposed socket hands over no late acknowledgement
}

void GatewayClient::resetHandshake() {
    ready_ = false;
    features_.clear();
}

void GatewayClient::setConnected(bool value) {
    if (value == connected_) return;
    connected_ = value;
    notifyListeners();
}

void GatewayClient::halt() {
    halted_ = true;
    stopSupervisor();
}

void GatewayClient::loseSession(const QString& reason) {
    const auto callback = onSessionLost;  // the owner may reassign it or tear the client down
    if (!callback) return;
    try {
        callback(reason);
    } catch (...) {
        severe(QStringLiteral(" onSessionLost threw"), state::errorText(std::current_exception()));
    }
}

// ---- one dial attempt

void GatewayClient::dialNow(const SocketPtr& socket, const QString& reason) {
    if (!wanted_ || !socket || socket != socket_ || socket->connected() || attempt_ || halted_) return;
    dialTimer_->stop();
    auto attempt = std::make_shared<Attempt>();
    attempt->reason = reason;
    attempt->startedAt = now();
    attempt->socket = socket;
    attempt_ = attempt;
    policy_->started();

    if (rest_->accessTokenExpiresWithin(60s)) {
        state::spawn(refreshThenDial(socket, attempt), logTag_ + QStringLiteral(" dial"));
        return;
    }
    const QString token = rest_->accessToken();
    if (!token.isEmpty()) socket->setAuth(handshakeAuth(token));
    startDial(socket, attempt);
}

QCoro::Task<> GatewayClient::refreshThenDial(SocketPtr socket, std::shared_ptr<Attempt> attempt) {
    const auto alive = alive_.token();
    co_await refreshAuthWithin(3s);
    if (!alive) co_return;
    if (attempt_ != attempt) co_return;
    if (socket != socket_ || socket->connected()) {
        endAttempt();
        co_return;
    }
    startDial(socket, attempt);
}

void GatewayClient::startDial(const SocketPtr& socket, const std::shared_ptr<Attempt>& attempt) {
    const std::weak_ptr<SocketIoSocket> weakSocket = socket;
    const std::weak_ptr<Attempt> weakAttempt = attempt;
    const auto onDeadline = [this, weakSocket, weakAttempt] {
        const SocketPtr s = weakSocket.lock();
        const auto a = weakAttempt.lock();  // keeps the attempt alive while it is being ended
        if (s && a) attemptTimedOut(s, a);
    };
    attempt->timeout = policy_->dialTimeout();
    attempt->deadline = std::make_unique<Deadline>(clock_, attempt->timeout, onDeadline);
    // Once the transport is open, the Socket.IO handshake gets a whole time-out of its own (once).
    attempt->openListener = socket->onManagerOpen([this, weakAttempt, onDeadline] {
        const auto a = weakAttempt.lock();
        if (!a || a != attempt_ || a->opened) return;
        a->opened = now();
        a->deadline->cancel();
        a->deadline = std::make_unique<Deadline>(clock_, a->timeout, onDeadline);
    });
    if (!quiet()) {
        info(QStringLiteral(" dial (") + attempt->reason + QStringLiteral(") ") +
             QString::number(attempt->timeout.count() / 1000) + QStringLiteral("s"));
    }
    attempt->dialed = now();
    dial(socket);
}

void GatewayClient::dial(const SocketPtr& socket) {
    if (socket->connected()) return;
    if (socket->subscribed() && socket->managerState() == SocketIoSocket::ManagerState::open) return;
    socket->connect();
}

void GatewayClient::abortDial(const SocketPtr& socket) {
    if (!socket->connected()) socket->disconnect();
}

void GatewayClient::endAttempt() {
    if (!attempt_) return;
    const auto attempt = std::move(attempt_);
    attempt_.reset();
    if (attempt->deadline) attempt->deadline->cancel();
    if (attempt->nudgeTimer) attempt->nudgeTimer->stop();
    if (attempt->openListener != 0) {
        if (const SocketPtr s = attempt->socket.lock()) s->offManagerOpen(attempt->openListener);
        attempt->openListener = 0;
    }
}

void GatewayClient::attemptTimedOut(const SocketPtr& socket, const std::shared_ptr<Attempt>& attempt) {
    if (attempt != attempt_ || socket != socket_ || socket->connected()) return;
    warning(QStringLiteral(" dial timeout (") + attempt->reason + QStringLiteral(") ") +
            ms(now() - attempt->startedAt) + QStringLiteral("ms"));
    abortDial(socket);
    attemptFailed(socket, QStringLiteral("timeout"), true);
}

void GatewayClient::attemptFailed(const SocketPtr& socket, const QString& reason, bool timedOut) {
    if (!attempt_) return;
    endAttempt();
    policy_->failed(timedOut);
    scheduleDial(socket, reason);
}

// ---- the socket's own events

void GatewayClient::onConnected(const SocketIoSocket* socket) {
    if (socket != socket_.get()) return;
    const auto attempt = attempt_;
    endAttempt();
    policy_->succeeded();
    if (attempt) {
        const Millis at = now();
        std::optional<std::chrono::microseconds> sample;
        if (attempt->opened) {
            sample = at - *attempt->opened;
        } else if (attempt->dialed) {
            sample = std::chrono::microseconds(at - *attempt->dialed) / 2;
        }
        if (sample) latency_ = sample;
        QString line = QStringLiteral(" dial ok (") + attempt->reason + QStringLiteral(") ") +
                       ms(at - attempt->startedAt) + QStringLiteral("ms");
        if (downSince_) line += QStringLiteral(", down ") + ms(at - *downSince_) + QStringLiteral("ms");
        if (sample && *sample > 1s) {
            line += QStringLiteral(", rtt ") + ms(std::chrono::duration_cast<Millis>(*sample)) +
                    QStringLiteral("ms");
        }
        info(line);
    }
    info(QStringLiteral(" connect"));
    everConnected_ = true;
    downSince_.reset();
    stuckLogged_.clear();
    tokenRefreshCycles_ = 0;
    setConnected(true);
    scheduleProbe();
}

void GatewayClient::onReady(const Json& payload) {
    features_.clear();
    QStringList ordered;  // in the server's order, for the log line
    if (payload.is_object()) {
        const auto it = payload.find("features");
        if (it != payload.end() && it->is_array()) {
            for (const Json& element : *it) {
                if (!element.is_string()) continue;
                const QString name = QString::fromStdString(element.get<std::string>());
                if (features_.contains(name)) continue;
                features_.insert(name);
                ordered << name;
            }
        }
    }
    ready_ = true;
    info(QStringLiteral(" gateway:ready features=") + ordered.join(QLatin1Char(',')));
    notifyListeners();
}

void GatewayClient::onConnectError(const SocketIoSocket* raw, const Json& data) {
    if (raw != socket_.get()) return;
    const SocketPtr socket = socket_;
    setConnected(false);
    std::optional<QString> text;
    if (data.is_object()) {
        const auto it = data.find("message");
        if (it != data.end() && !it->is_null()) text = gatewayJsonText(*it);
    } else if (!data.is_null()) {
        text = gatewayJsonText(data);
    }
    if (!quiet()) warning(QStringLiteral(" connect_error: ") + text.value_or(QStringLiteral("null")));
    if (socket != socket_) return;  // a listener replaced the socket

    if (text == QStringLiteral("Account frozen")) {
        halt();
        socket->disconnect();
        loseSession(QStringLiteral("account frozen"));
    } else if (text == QStringLiteral("account_deletion_pending")) {
        halt();
        socket->disconnect();
        loseSession(QStringLiteral("account deletion pending"));
    } else if (text == QStringLiteral("Invalid token")) {
        if (!attempt_) return;
        endAttempt();
        policy_->failed(false);
        state::spawn(handleInvalidToken(socket), logTag_ + QStringLiteral(" refresh"));
    } else {
        attemptFailed(socket, QStringLiteral("connect_error"));
    }
}

QCoro::Task<> GatewayClient::handleInvalidToken(SocketPtr socket) {
    const auto alive = alive_.token();
    const bool refreshed = co_await refreshAuth();
    if (!alive) co_return;
    if (socket != socket_ || !wanted_) co_return;
    if (!refreshed) {
        const std::optional<int> status = rest_->lastRefreshStatus();
        if (status && (*status == 400 || *status == 401 || *status == 403)) {
            warning(QStringLiteral(" session expired (invalid token, refresh failed)"));
            halt();
            socket->disconnect();
            loseSession(QStringLiteral("socket invalid token and refresh failed"));
            co_return;
        }
    }
    // A gateway that keeps refusing freshly refreshed tokens would otherwise get one refresh and one dial
    // per second for ever: after three such cycles in a row the failures are kept and the client backs off
    // from 1 s doubling to 30 s, in the foreground too, until a dial succeeds.
    if (refreshed) {
        if (tokenRefreshCycles_ < 3) {
            ++tokenRefreshCycles_;
            policy_->reset();
        } else {
            policy_->throttle();
        }
    }
    scheduleDial(socket, refreshed ? QStringLiteral("token refreshed") : QStringLiteral("refresh failed"));
}

void GatewayClient::onDropped(const SocketIoSocket* raw, const Json& reasonValue) {
    if (raw != socket_.get()) return;
    const SocketPtr socket = socket_;
    const QString reason = reasonValue.is_null() ? QStringLiteral("null") : gatewayJsonText(reasonValue);
    if (connected_) {
        warning(QStringLiteral(" disconnect: ") + reason);
        failInFlightSends(socket.get());
        resetHandshake();
        stopProbe();
        downSince_ = now();
        setConnected(false);
        scheduleDial(socket, QStringLiteral("disconnect"));
    } else {
        attemptFailed(socket, QStringLiteral("dropped: ") + reason);
    }
}

void GatewayClient::onRevoked(const SocketPtr& socket) {
    warning(QStringLiteral(" session revoked by server"));
    halt();
    socket->disconnect();
    loseSession(QStringLiteral("session revoked"));
}

// ---- token refresh

QCoro::Task<bool> GatewayClient::refreshAuth() {
    const std::shared_ptr<TokenSource> rest = rest_;
    const auto alive = alive_.token();
    bool refreshed = false;
    try {
        refreshed = co_await rest->refreshAccessToken();
    } catch (...) {
        refreshed = false;
    }
    if (!alive) co_return refreshed;
    const QString token = rest->accessToken();
    if (!token.isEmpty() && socket_) socket_->setAuth(handshakeAuth(token));
    co_return refreshed;
}

QCoro::Task<bool> GatewayClient::refreshAuthWithin(Millis limit) {
    auto race = std::make_shared<RefreshRace>();
    race->done = std::make_shared<Completer<bool>>();
    const auto done = race->done;
    race->timer = clock_.createTimer([done] { done->complete(false); });
    race->timer->start(limit);
    std::erase_if(refreshRaces_, [](const std::weak_ptr<RefreshRace>& r) { return r.expired(); });
    refreshRaces_.push_back(race);
    // The refresh goes on by itself when the time limit wins.
    state::spawn(forwardResult(refreshAuth(), done), logTag_ + QStringLiteral(" refresh"));
    const bool refreshed = co_await *done;
    co_return refreshed;
}

}  // namespace talemo::net
