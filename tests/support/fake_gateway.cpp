#include "fake_gateway.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

#include "core/net/gateway/gateway_exception.h"
#include "core/net/gateway/gateway_port_support.h"
#include "core/state/clock.h"

namespace talemo::test {

using namespace std::chrono_literals;

namespace {

std::exception_ptr notConnected(const QString& text) {
    return std::make_exception_ptr(net::GatewayNotConnected(text));
}

}  // namespace

std::string FakeGateway::Received::raw() const {
    return Json::array({event.toStdString(), payload}).dump();
}

FakeGateway::FakeGateway(state::Clock& clock, QString logTag)
    : clock_(clock),
      logTag_(std::move(logTag)),
      calls_(std::make_unique<net::PendingCalls>(clock_, logTag_)) {}

FakeGateway::~FakeGateway() {
    alive_.end();
    for (const auto& parked : parked_) {
        parked->timer.reset();
        parked->ack->fail(notConnected(QStringLiteral("Socket not initialized")));
    }
    parked_.clear();
    calls_->failAll();
}

// ---- scripts

FakeGateway& FakeGateway::reply(const QString& event, Json data, Script s) {
    return script(event, Answer{Json{{"ok", true}, {"data", std::move(data)}}}, s);
}

FakeGateway& FakeGateway::replyWith(const QString& event, Json reply, Script s) {
    return script(event, Answer{std::move(reply)}, s);
}

FakeGateway& FakeGateway::replyBy(const QString& event, std::function<Json(const Json& payload)> data,
                                  Script s) {
    Answer answer;
    answer.make = [data = std::move(data)](const Json& payload) {
        return Json{{"ok", true}, {"data", data(payload)}};
    };
    return script(event, std::move(answer), s);
}

FakeGateway& FakeGateway::replyWithBy(const QString& event, std::function<Json(const Json& payload)> reply,
                                      Script s) {
    Answer answer;
    answer.make = std::move(reply);
    return script(event, std::move(answer), s);
}

FakeGateway& FakeGateway::refuse(const QString& event, const QString& error, Script s) {
    return script(event, Answer{Json{{"ok", false}, {"error", error.toStdString()}}}, s);
}

FakeGateway& FakeGateway::silence(const QString& event, Script s) {
    Answer answer;
    answer.silent = true;
    return script(event, std::move(answer), s);
}

FakeGateway& FakeGateway::script(const QString& event, Answer answer, Script s) {
    answer.delay = s.delay;
    answer.left = s.times;
    answer.when = std::move(s.when);
    auto& queue = scripts_[event];
    if (s.first) {
        queue.push_front(std::move(answer));
    } else {
        queue.push_back(std::move(answer));
    }
    return *this;
}

// ---- calls

void FakeGateway::startCall(QString event, const Json& payload, net::GatewayCallFlags flags,
                            std::shared_ptr<net::GatewayAck> ack) {
    try {
        net::checkFrame(event, payload);
    } catch (...) {
        ack->fail(std::current_exception());
        return;
    }
    if (connected_) {
        send(event, payload, std::move(flags), std::move(ack));
        return;
    }
    if (flags.failFast) {
        ack->fail(notConnected(QStringLiteral("Socket not connected: ") + event));
        return;
    }
    auto parked =
        std::make_shared<Parked>(Parked{std::move(event), payload, std::move(flags), std::move(ack), {}});
    const std::weak_ptr<Parked> weak = parked;
    parked->timer = clock_.createTimer([this, weak] {
        const auto p = weak.lock();
        if (!p) return;
        std::erase(parked_, p);
        p->ack->fail(notConnected(QStringLiteral("Socket reconnect timeout")));
    });
    parked->timer->start(20s);
    parked_.push_back(std::move(parked));
}

void FakeGateway::send(const QString& event, const Json& payload, net::GatewayCallFlags flags,
                       std::shared_ptr<net::GatewayAck> ack) {
    received_.push_back(Received{event, payload, true});
    calls_->add(event, ack, flags.timeout.value_or(20s), this, flags.failOnDisconnect);
    calls_->emitted(flags.onEmitted, event);
    answer(ack, payload);
}

void FakeGateway::answer(const std::shared_ptr<net::GatewayAck>& call, const Json& payload) {
    const auto found = scripts_.find(call->inFlight().event);
    if (found == scripts_.end() || found->second.empty()) return;
    auto& queue = found->second;
    const auto takes = [&payload](const Answer& a) {
        if (a.when.is_null()) return true;
        if (!payload.is_object()) return false;
        for (const auto& [key, value] : a.when.items()) {
            const auto member = payload.find(key);
            if (member == payload.end() || *member != value) return false;
        }
        return true;
    };
    const auto script = std::find_if(queue.begin(), queue.end(), takes);
    if (script == queue.end()) return;
    const Answer answer = *script;
    if (answer.left > 0 && --script->left == 0) queue.erase(script);
    if (answer.silent) return;
    const Json reply = answer.make ? answer.make(payload) : answer.reply;
    const auto alive = alive_.token();
    if (answer.delay.count() > 0) {
        auto timer = clock_.createTimer([this, alive, call, reply] {
            if (alive) deliver(call, reply);
        });
        timer->start(answer.delay);
        delays_.push_back(std::move(timer));
        return;
    }
    // A reply comes back through the event loop, as from a socket.
    QObject* loop = QCoreApplication::instance();
    if (!loop) {
        deliver(call, reply);
        return;
    }
    QMetaObject::invokeMethod(
        loop,
        [this, alive, call, reply] {
            if (alive) deliver(call, reply);
        },
        Qt::QueuedConnection);
}

void FakeGateway::deliver(const std::shared_ptr<net::GatewayAck>& call, Json reply) {
    calls_->reply(*call, reply);
}

void FakeGateway::emit(const QString& event, const Json& payload) {
    received_.push_back(Received{event, payload, false});
}

std::size_t FakeGateway::pending() const {
    return calls_->size() + parked_.size();
}

std::vector<Json> FakeGateway::payloads(const QString& event) const {
    std::vector<Json> out;
    for (const Received& r : received_) {
        if (r.event == event) out.push_back(r.payload);
    }
    return out;
}

// ---- connection

void FakeGateway::setConnected(bool connected) {
    if (connected == connected_) return;
    connected_ = connected;
    if (!connected) {
        calls_->failOnDisconnect(this);
        return;
    }
    const auto parked = std::exchange(parked_, {});
    for (const auto& p : parked) {
        p->timer.reset();
        send(p->event, p->payload, std::move(p->flags), std::move(p->ack));
    }
}

// ---- pushed events

std::function<void()> FakeGateway::on(const QString& event, EventHandler handler, const void* key) {
    const std::uint64_t id = nextSubscription_++;
    subscriptions_.push_back(
        Subscription{id, event, key, std::make_shared<EventHandler>(std::move(handler))});
    const auto alive = alive_.token();
    return [this, alive, event, key, id] {
        if (!alive) return;
        // A keyed subscription is one handler however often it was added: remove its first entry.
        const auto it = std::find_if(
            subscriptions_.begin(), subscriptions_.end(),
            [&](const Subscription& s) { return s.event == event && (key ? s.key == key : s.id == id); });
        if (it != subscriptions_.end()) subscriptions_.erase(it);
    };
}

void FakeGateway::push(const QString& event, const Json& payload) {
    // Over a copy: a handler may subscribe or unsubscribe; one removed meanwhile is not called.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<EventHandler>>> targets;
    for (const Subscription& s : subscriptions_) {
        if (s.event == event) targets.emplace_back(s.id, s.handler);
    }
    for (const auto& [id, handler] : targets) {
        const bool still = std::any_of(subscriptions_.begin(), subscriptions_.end(),
                                       [id = id](const Subscription& s) { return s.id == id; });
        if (still) net::deliverEvent(logTag_, event, *handler, payload);
    }
}

std::size_t FakeGateway::subscribers(const QString& event) const {
    return static_cast<std::size_t>(std::count_if(subscriptions_.begin(), subscriptions_.end(),
                                                  [&](const Subscription& s) { return s.event == event; }));
}

}  // namespace talemo::test
