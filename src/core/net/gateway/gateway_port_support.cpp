// Calls in flight and the delivery of pushed events, shared by the implementations of GatewayPort.
#include "core/net/gateway/gateway_port_support.h"

#include <nlohmann/json.hpp>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/state/clock.h"
#include "core/state/error_text.h"

namespace talemo::net {

namespace {

QString typeName(const std::exception& e) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : typeid(e).name());
    std::free(demangled);
    return name;
}

std::exception_ptr disconnected(const QString& event) {
    return std::make_exception_ptr(GatewayAckLost(QStringLiteral("Socket disconnected: ") + event));
}

}  // namespace

QString gatewayJsonText(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

PendingCalls::PendingCalls(state::Clock& clock, QString logTag)
    : clock_(clock),
      logTag_(std::move(logTag)),
      lists_(1),
      timer_(clock_.createTimer([this] { expire(); })) {}

PendingCalls::~PendingCalls() {
    failAll();
}

void PendingCalls::add(QString event, const std::shared_ptr<GatewayAck>& call, Millis timeout,
                       const void* socket, bool failOnDisconnect, std::optional<std::uint64_t> ackId) {
    GatewayAck::InFlight& f = call->inFlight();
    f.event = std::move(event);
    f.socket = socket;
    f.ackId = ackId;
    f.failOnDisconnect = failOnDisconnect;
    f.due = clock_.monotonicNow() + timeout;
    f.keep = call;
    int list = 1;
    while (list < static_cast<int>(lists_.size()) &&
           lists_[static_cast<std::size_t>(list)].timeout != timeout)
        ++list;
    if (list == static_cast<int>(lists_.size())) lists_.push_back(List{timeout});
    link(*call, list);
    ++waiting_;
    if (!timer_->isActive() || f.due < armedFor_) {
        armedFor_ = f.due;
        timer_->start(std::max(Millis(0), f.due - clock_.monotonicNow()));
    }
}

void PendingCalls::link(GatewayAck& call, int list) {
    List& l = lists_[static_cast<std::size_t>(list)];
    GatewayAck::InFlight& f = call.inFlight();
    f.list = list;
    f.prev = l.tail;
    f.next = nullptr;
    (l.tail ? l.tail->inFlight().next : l.head) = &call;
    l.tail = &call;
    ++l.size;
}

std::shared_ptr<GatewayAck> PendingCalls::unlink(GatewayAck& call) {
    GatewayAck::InFlight& f = call.inFlight();
    if (f.list < 0) return nullptr;
    List& l = lists_[static_cast<std::size_t>(f.list)];
    (f.prev ? f.prev->inFlight().next : l.head) = f.next;
    (f.next ? f.next->inFlight().prev : l.tail) = f.prev;
    --l.size;
    if (f.list != kLateList) --waiting_;
    f.prev = f.next = nullptr;
    f.list = -1;
    return std::move(f.keep);
}

void PendingCalls::keepLate(GatewayAck& call, std::shared_ptr<GatewayAck> keep) {
    call.inFlight().keep = std::move(keep);
    link(call, kLateList);
    if (lists_[kLateList].size <= kLateKept) return;
    GatewayAck& oldest = *lists_[kLateList].head;
    const auto forgotten = unlink(oldest);
    if (onForget) onForget(oldest);
}

void PendingCalls::emitted(const std::function<void()>& hook, const QString& event) const {
    if (!hook) return;
    try {
        hook();
    } catch (...) {
        logging::AppLogger::root().severe(logTag_ + QStringLiteral(" onEmitted hook threw: ") + event,
                                          state::errorText(std::current_exception()));
    }
}

template <typename Reply>
void PendingCalls::replied(GatewayAck& call, const Reply& value) {
    // The list's reference keeps the call while it is read.
    const auto keep = unlink(call);
    if (call.settled()) {
        late(call, value);
        return;
    }
    call.acknowledge(value);
}

void PendingCalls::reply(GatewayAck& call, const Json& value) {
    replied(call, value);
}

void PendingCalls::reply(GatewayAck& call, const json::Node& value) {
    replied(call, value);
}

void PendingCalls::fail(GatewayAck& call, std::exception_ptr error) {
    if (call.settled()) return;
    const auto keep = unlink(call);
    call.fail(std::move(error));
}

void PendingCalls::failKept(GatewayAck& call, std::exception_ptr error) {
    auto keep = unlink(call);
    call.fail(std::move(error));
    // A call whose socket is gone can get no acknowledgement any more.
    if (keep && call.inFlight().socket) keepLate(call, std::move(keep));
}

void PendingCalls::expire() {
    const Millis now = clock_.monotonicNow();
    for (;;) {
        GatewayAck* due = nullptr;
        for (std::size_t i = 1; i < lists_.size(); ++i) {
            GatewayAck* head = lists_[i].head;
            if (head && head->inFlight().due <= now && (!due || head->inFlight().due < due->inFlight().due))
                due = head;
        }
        if (!due) break;
        logging::AppLogger::root().warning(logTag_ + QStringLiteral(" ack timeout: ") +
                                           due->inFlight().event);
        failKept(*due, std::make_exception_ptr(
                           GatewayAckLost(QStringLiteral("Gateway timeout: ") + due->inFlight().event)));
    }
    arm();
}

void PendingCalls::arm() {
    const GatewayAck* next = nullptr;
    for (std::size_t i = 1; i < lists_.size(); ++i) {
        const GatewayAck* head = lists_[i].head;
        if (head && (!next || head->inFlight().due < next->inFlight().due)) next = head;
    }
    if (!next) {
        timer_->stop();
        return;
    }
    armedFor_ = next->inFlight().due;
    timer_->start(std::max(Millis(0), armedFor_ - clock_.monotonicNow()));
}

template <typename Pick>
std::vector<std::shared_ptr<GatewayAck>> PendingCalls::collect(Pick pick, bool waitingOnly) const {
    std::vector<std::shared_ptr<GatewayAck>> out;
    for (std::size_t i = waitingOnly ? 1 : 0; i < lists_.size(); ++i) {
        for (GatewayAck* c = lists_[i].head; c; c = c->inFlight().next) {
            if (pick(*c)) out.push_back(c->inFlight().keep);
        }
    }
    return out;
}

void PendingCalls::failOnDisconnect(const void* socket) {
    const auto lost = collect(
        [socket](const GatewayAck& c) {
            return c.inFlight().failOnDisconnect && c.inFlight().socket == socket;
        },
        true);
    for (const auto& call : lost) {
        if (call->settled() || call->inFlight().list < 0) continue;
        logging::AppLogger::root().warning(logTag_ + QStringLiteral(" ack lost on disconnect: ") +
                                           call->inFlight().event);
        failKept(*call, disconnected(call->inFlight().event));
    }
    arm();
}

void PendingCalls::forgetSocket(const void* socket) {
    for (GatewayAck* c = lists_[kLateList].head; c;) {
        GatewayAck* next = c->inFlight().next;
        if (c->inFlight().socket == socket) (void)unlink(*c);
        c = next;
    }
    // The calls still waiting keep their time-outs but no tie to the socket: its address may come back
    // as another socket's, whose acknowledgement ids start over.
    for (std::size_t i = 1; i < lists_.size(); ++i) {
        for (GatewayAck* c = lists_[i].head; c; c = c->inFlight().next) {
            if (c->inFlight().socket != socket) continue;
            c->inFlight().socket = nullptr;
            c->inFlight().ackId.reset();
        }
    }
}

void PendingCalls::failAll() {
    const auto calls = collect([](const GatewayAck&) { return true; }, false);
    for (const auto& call : calls) {
        const auto keep = unlink(*call);
        call->fail(disconnected(call->inFlight().event));
    }
    timer_->stop();
}

void PendingCalls::late(GatewayAck& call, const json::Node& value) const {
    if (!call.wantsLate()) {
        logging::AppLogger::root().info(logTag_ + QStringLiteral(" late ack dropped: ") +
                                        call.inFlight().event);
        return;
    }
    late(call, value.toJson());
}

void PendingCalls::late(GatewayAck& call, const Json& value) const {
    const QString& event = call.inFlight().event;
    const auto& log = logging::AppLogger::root();
    if (!call.wantsLate()) {
        log.info(logTag_ + QStringLiteral(" late ack dropped: ") + event);
        return;
    }
    const auto unusable = [&](const QString& why) {
        log.info(logTag_ + QStringLiteral(" late ack unusable: ") + event + QStringLiteral(" (") + why +
                 QStringLiteral(")"));
    };
    try {
        call.readLate(value);
    } catch (const GatewayException& e) {
        unusable(e.message());
        return;
    } catch (const std::exception& e) {
        unusable(typeName(e));
        return;
    } catch (...) {
        unusable(QStringLiteral("unknown"));
        return;
    }
    log.info(logTag_ + QStringLiteral(" late ack: ") + event);
    try {
        call.runLateHook();
    } catch (...) {
        log.severe(logTag_ + QStringLiteral(" onLateAck hook threw: ") + event,
                   state::errorText(std::current_exception()));
    }
}

void deliverEvent(const QString& logTag, const QString& event, const GatewayPort::EventHandler& handler,
                  const Json& payload) {
    try {
        handler(payload);
    } catch (...) {
        logging::AppLogger::root().severe(logTag + QStringLiteral(" event handler threw: ") + event,
                                          state::errorText(std::current_exception()));
    }
}

}  // namespace talemo::net
