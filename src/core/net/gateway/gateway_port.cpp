// The acknowledgement envelope, the frame limit, the settling of one call and the typed subscriptions' log.
#include "core/net/gateway/gateway_port.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <vector>

#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/gateway/gateway_port_support.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"

namespace talemo::net {

namespace {

constexpr std::size_t kFrameLimit = 65536;
constexpr std::size_t kFrameOverhead = 32;

}  // namespace

const Json& ackData(const Json& reply) {
    static const Json none;
    if (reply.is_object()) {
        const auto ok = reply.find("ok");
        if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) {
            const auto data = reply.find("data");
            return data == reply.end() ? none : *data;
        }
        const auto error = reply.find("error");
        if (error != reply.end() && !error->is_null()) throw GatewayException(gatewayJsonText(*error));
    }
    throw GatewayException(QStringLiteral("Gateway error"));
}

json::Node ackData(const json::Node& reply) {
    if (reply.isObject()) {
        // One pass over the envelope; a key given twice counts with its last value, as in a JSON value.
        json::Node ok, data, error;
        for (const auto& [key, value] : reply.members()) {
            if (key == "ok") {
                ok = value;
            } else if (key == "data") {
                data = value;
            } else if (key == "error") {
                error = value;
            }
        }
        if (ok.isFlag() && ok.flag()) return data;
        if (!error.isNone()) {
            throw GatewayException(
                error.isText()
                    ? QString::fromUtf8(error.text().data(), static_cast<qsizetype>(error.text().size()))
                    : gatewayJsonText(error.toJson()));
        }
    }
    throw GatewayException(QStringLiteral("Gateway error"));
}

void checkFrame(const QString& event, const Json& payload) {
    const std::size_t bytes = payload.dump().size() + static_cast<std::size_t>(event.size()) + kFrameOverhead;
    if (bytes > kFrameLimit) std::rethrow_exception(frameTooLarge());
}

std::optional<std::size_t> framePayloadLimit(const QString& event) {
    const std::size_t named = static_cast<std::size_t>(event.size()) + kFrameOverhead;
    if (named >= kFrameLimit) return std::nullopt;
    return kFrameLimit - named;
}

std::exception_ptr frameTooLarge() {
    return std::make_exception_ptr(GatewayException(QStringLiteral("control_payload_too_large")));
}

// ---- one call

template <typename Read>
void GatewayAck::settleReading(Read readReply) {
    if (settled_) return;
    try {
        readReply();
    } catch (...) {
        // A reader's failure fails this call only.
        error_ = std::current_exception();
    }
    settle();
}

void GatewayAck::acknowledge(const Json& reply) {
    settleReading([&] { read(reply); });
}

void GatewayAck::acknowledge(const json::Node& reply) {
    settleReading([&] { readNode(reply); });
}

void GatewayAck::readNode(const json::Node& reply) {
    read(reply.toJson());
}

void GatewayAck::fail(std::exception_ptr error) {
    if (settled_) return;
    error_ = std::move(error);
    settle();
}

namespace {

// Settled calls whose coroutines resume in the next microtask drain, in the order they settled: one
// microtask for all that settle within one event, and no allocation once the lists have grown.
struct ReadyCalls {
    std::vector<std::shared_ptr<GatewayAck>> waiting;
    std::vector<std::shared_ptr<GatewayAck>> spare;  // an empty list whose storage the next drain reuses
};

ReadyCalls& readyCalls() {
    static ReadyCalls ready;
    return ready;
}

}  // namespace

void GatewayAck::settle() {
    settled_ = true;
    if (!waiter_) return;
    if (!QCoreApplication::instance()) {
        std::exchange(waiter_, {}).resume();
        return;
    }
    // The waiter is looked up when it is resumed: a coroutine destroyed meanwhile has left.
    ReadyCalls& ready = readyCalls();
    ready.waiting.push_back(shared_from_this());
    if (ready.waiting.size() == 1) state::scheduleMicrotask(&GatewayAck::resumeReady);
}

void GatewayAck::resumeReady() {
    ReadyCalls& ready = readyCalls();
    // The batch is this drain's own: a resumed coroutine may settle more calls (a later microtask) or run a
    // nested event loop that drains again.
    std::vector<std::shared_ptr<GatewayAck>> batch;
    batch.swap(ready.spare);
    batch.swap(ready.waiting);
    for (const auto& call : batch) {
        if (const auto handle = std::exchange(call->waiter_, {})) handle.resume();
    }
    batch.clear();
    if (batch.capacity() > ready.spare.capacity()) ready.spare.swap(batch);
}

namespace {

// The reader of requestNone: only the envelope is checked.
struct EnvelopeOnly {
    using ReadsNodes = void;
    void operator()(const Json& reply) const { (void)ackData(reply); }
    void operator()(const json::Node& reply) const { (void)ackData(reply); }
};

}  // namespace

QCoro::Task<> GatewayPort::requestNone(QString event, const Json& payload, std::optional<Millis> timeout) {
    return call<void>(std::move(event), payload, EnvelopeOnly{}, GatewayCallFlags{.timeout = timeout},
                      nullptr);
}

void detail::logUnreadableEvent(const QString& tag, const QString& event, std::exception_ptr error) {
    logging::AppLogger::root().severe(tag + QStringLiteral(" event unreadable: ") + event,
                                      state::errorText(error));
}

}  // namespace talemo::net
