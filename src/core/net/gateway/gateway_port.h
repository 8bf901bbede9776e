#pragma once

// The gateway as the operation areas see it: acknowledged calls, plain emits, pushed events, whether it is
// connected, and whether it still lives. GatewayClient implements it over the real socket; the tests install
// an in-process fake (tests/support/fake_gateway.h) through gatewayPortProvider. The header is light (no JSON
// library, nothing of the client), so a change inside the client rebuilds no area and no feature.

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/json/document.h"
#include "core/json/json_fwd.h"
#include "core/state/alive_token.h"

namespace talemo::net {

// What an acknowledged call asks for beyond its operation, payload and reader.
struct GatewayCallFlags {
    std::optional<std::chrono::milliseconds> timeout = std::nullopt;  // 20 s when none
    bool failFast = false;                      // fail at once when the socket is not connected
    bool failOnDisconnect = false;              // fail as soon as the socket drops or is torn down
    std::function<void()> onEmitted = nullptr;  // runs once the call went out; a throw is logged
};

// The same with a hook for an acknowledgement that comes after the call failed by its time-out: the hook gets
// the value read from it.
template <typename T>
struct GatewayAckOptions {
    std::optional<std::chrono::milliseconds> timeout = std::nullopt;
    bool failFast = false;
    bool failOnDisconnect = false;
    std::function<void()> onEmitted = nullptr;
    std::function<void(const T&)> onLateAck = nullptr;
};

// The data of an acknowledgement envelope ({"ok": true, "data": ...}; null when it has none), without a copy.
// Any other reply fails with a GatewayException carrying the server's "error" (its text form when it is not
// a text), or "Gateway error".
const Json& ackData(const Json& reply);
// The same over a reply viewed in a parsed document: an absent node when the envelope has no data.
json::Node ackData(const json::Node& reply);

// Fails with "control_payload_too_large" when the payload's JSON, the operation and 32 bytes of framing
// exceed 65536 bytes: the server would close the whole connection for such a frame.
void checkFrame(const QString& event, const Json& payload);
// The most bytes of JSON a call's payload may take by that rule, or none when the operation's name alone
// leaves no room: what the gateway hands its socket, which measures the payload as it encodes it for the
// wire.
std::optional<std::size_t> framePayloadLimit(const QString& event);
// The failure of an oversized call ("control_payload_too_large").
std::exception_ptr frameTooLarge();

// The receiving end of one acknowledged call, made by the typed calls of GatewayPort. The port settles it
// once: with the reply (read here, envelope and result in one pass) or with a failure. A reply after that is
// late: it goes to the call's late hook, if it has one.
class GatewayAck : public std::enable_shared_from_this<GatewayAck> {
public:
    GatewayAck() = default;
    GatewayAck(const GatewayAck&) = delete;
    GatewayAck& operator=(const GatewayAck&) = delete;
    virtual ~GatewayAck() = default;

    bool settled() const { return settled_; }
    // Reads the reply and settles with the value; a failed envelope or a reader's failure settles with that
    // error instead. Nothing once settled.
    void acknowledge(const Json& reply);
    // The same for a reply viewed in a parsed document (readers that take nodes read it without a copy;
    // the others get it as a JSON value).
    void acknowledge(const json::Node& reply);
    // Settles with `error`; nothing once settled.
    void fail(std::exception_ptr error);

    // A late reply: whether a hook wants it; `readLate` reads it (throws when it is unusable) and
    // `runLateHook` hands the value read to the hook (which may throw).
    virtual bool wantsLate() const { return false; }
    virtual void readLate(const Json& reply) { (void)reply; }
    virtual void runLateHook() {}

    // The one coroutine that waits for the outcome (`co_await *ack`). It is resumed after the event that
    // settled the call (a microtask; at once when no application runs), never from inside the callback
    // that settled it. A coroutine destroyed while it waits is forgotten.
    struct Awaiter {
        explicit Awaiter(GatewayAck* ack) : self(ack) {}
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        ~Awaiter() {
            if (handle && self->waiter_ == handle) self->waiter_ = {};
        }
        bool await_ready() const noexcept { return self->settled_; }
        void await_suspend(std::coroutine_handle<> h) noexcept {
            handle = h;
            self->waiter_ = h;
        }
        void await_resume() const noexcept {}
        GatewayAck* self;
        std::coroutine_handle<> handle{};
    };
    Awaiter operator co_await() noexcept { return Awaiter{this}; }

    // What the port keeps of the call while it waits for its acknowledgement (PendingCalls,
    // gateway_port_support.h): kept in the call itself, so a call in flight is one allocation.
    struct InFlight {
        QString event;
        const void* socket = nullptr;  // what it went out on (identity only)
        std::optional<std::uint64_t> ackId;
        std::chrono::milliseconds due{0};  // monotonic time of its time-out
        GatewayAck* prev = nullptr;        // neighbours in the list it is in
        GatewayAck* next = nullptr;
        int list = -1;  // which list of its PendingCalls holds it; -1: none
        bool failOnDisconnect = false;
        std::shared_ptr<GatewayAck> keep;  // the list's own reference
    };
    InFlight& inFlight() { return inFlight_; }
    const InFlight& inFlight() const { return inFlight_; }

protected:
    // Reads the reply into the value; throws the reader's failure or a GatewayException.
    virtual void read(const Json& reply) = 0;
    // The same from a node; by default through the reply as a JSON value.
    virtual void readNode(const json::Node& reply);
    void rethrowIfFailed() const {
        if (error_) std::rethrow_exception(error_);
    }

private:
    template <typename Read>
    void settleReading(Read readReply);
    void settle();
    static void resumeReady();

    bool settled_ = false;
    std::exception_ptr error_;
    std::coroutine_handle<> waiter_;
    InFlight inFlight_;
};

// A subscription to a pushed event; ends when destroyed (or by `end`). Movable, not copyable. Ending one
// whose port is gone does nothing.
class GatewaySubscription {
public:
    GatewaySubscription() = default;
    explicit GatewaySubscription(std::function<void()> end) : end_(std::move(end)) {}
    GatewaySubscription(GatewaySubscription&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
    GatewaySubscription& operator=(GatewaySubscription&& other) noexcept {
        if (this != &other) {
            end();
            end_ = std::exchange(other.end_, nullptr);
        }
        return *this;
    }
    GatewaySubscription(const GatewaySubscription&) = delete;
    GatewaySubscription& operator=(const GatewaySubscription&) = delete;
    ~GatewaySubscription() { end(); }

    void end() {
        if (auto stop = std::exchange(end_, nullptr)) stop();
    }
    bool active() const { return static_cast<bool>(end_); }

private:
    std::function<void()> end_;
};

namespace detail {

template <typename T>
class AckOf : public GatewayAck {
public:
    T take() {
        rethrowIfFailed();
        return std::move(*value_);
    }

protected:
    std::optional<T> value_;
};

template <>
class AckOf<void> : public GatewayAck {
public:
    void take() { rethrowIfFailed(); }
};

template <typename T>
struct LateHookOf {
    using type = std::function<void(const T&)>;
};
template <>
struct LateHookOf<void> {
    using type = std::nullptr_t;
};

// A reader that also reads replies viewed in a parsed document (`read(const json::Node&)`) says so with
// `using ReadsNodes = void;`.
template <typename Read>
concept ReadsNodes = requires {
    typename Read::ReadsNodes;
};

// The reader of request(): the envelope's data handed to the operation's reader, from a JSON value or,
// when that reader takes nodes too, from a node.
template <typename Read, typename R>
struct ReadData {
    Read read;
    R operator()(const Json& reply) { return read(ackData(reply)); }
};
template <typename Read, typename R>
requires ReadsNodes<Read>
struct ReadData<Read, R> {
    using ReadsNodes = void;
    Read read;
    R operator()(const Json& reply) { return read(ackData(reply)); }
    R operator()(const json::Node& reply) { return read(ackData(reply)); }
};

// A call whose reply `read` turns into the result (and, for a late reply, into the late hook's value).
template <typename T, typename Read>
class ReadingAck final : public AckOf<T> {
public:
    using LateHook = typename LateHookOf<T>::type;

    ReadingAck(Read read, LateHook onLate) : read_(std::move(read)), onLate_(std::move(onLate)) {}

    bool wantsLate() const override {
        if constexpr (std::is_void_v<T>) {
            return false;
        } else {
            return static_cast<bool>(onLate_);
        }
    }
    void readLate(const Json& reply) override {
        if constexpr (!std::is_void_v<T>) late_.emplace(read_(reply));
    }
    void runLateHook() override {
        if constexpr (!std::is_void_v<T>) {
            if (onLate_ && late_) onLate_(*late_);
        }
    }

protected:
    void read(const Json& reply) override {
        if constexpr (std::is_void_v<T>) {
            read_(reply);
        } else {
            this->value_.emplace(read_(reply));
        }
    }
    void readNode(const json::Node& reply) override {
        if constexpr (!ReadsNodes<Read>) {
            GatewayAck::readNode(reply);
        } else if constexpr (std::is_void_v<T>) {
            read_(reply);
        } else {
            this->value_.emplace(read_(reply));
        }
    }

private:
    struct Empty {};
    Read read_;
    LateHook onLate_;
    std::conditional_t<std::is_void_v<T>, Empty, std::optional<T>> late_{};
};

// The coroutine of a call: waits for the settled outcome and gives it.
template <typename T>
QCoro::Task<T> awaitAck(std::shared_ptr<AckOf<T>> ack) {
    co_await *ack;
    if constexpr (std::is_void_v<T>) {
        ack->take();
    } else {
        T value = ack->take();
        co_return value;
    }
}

// Logs a pushed event that its subscriber could not read.
void logUnreadableEvent(const QString& tag, const QString& event, std::exception_ptr error);

}  // namespace detail

class GatewayPort {
public:
    using Millis = std::chrono::milliseconds;
    using EventHandler = std::function<void(const Json& payload)>;

    GatewayPort() = default;
    GatewayPort(const GatewayPort&) = delete;
    GatewayPort& operator=(const GatewayPort&) = delete;
    virtual ~GatewayPort() = default;

    // ---- acknowledged calls
    // The tasks below hold the call's state only, never the port: a port that is disposed or destroyed
    // settles every call it started.

    // One acknowledged operation whose data (the envelope's "data") `read` turns into the result; 20 s
    // unless `timeout` is given.
    template <typename Read>
    auto request(QString event, const Json& payload, Read read,
                 std::optional<Millis> timeout = std::nullopt) {
        using R = std::invoke_result_t<Read&, const Json&>;
        return call<R>(std::move(event), payload, detail::ReadData<Read, R>{std::move(read)},
                       GatewayCallFlags{.timeout = timeout}, nullptr);
    }
    // One acknowledged operation whose data is not used (a failed envelope still fails it).
    QCoro::Task<> requestNone(QString event, const Json& payload,
                              std::optional<Millis> timeout = std::nullopt);
    // An acknowledged call with every option; `readReply` sees the whole reply (ackData gives its data).
    template <typename T, typename Read>
    QCoro::Task<T> ackCall(QString event, const Json& payload, Read readReply,
                           GatewayAckOptions<T> options = {}) {
        GatewayCallFlags flags{options.timeout, options.failFast, options.failOnDisconnect,
                               std::move(options.onEmitted)};
        return call<T>(std::move(event), payload, std::move(readReply), std::move(flags),
                       std::move(options.onLateAck));
    }

    // Sends one acknowledged call and hands `ack` its outcome: at once for a call that cannot go out (too
    // large, no socket, not connected for a fail-fast call), otherwise the reply, the time-out or the loss of
    // the connection. Never throws. The typed calls above use it.
    virtual void startCall(QString event, const Json& payload, GatewayCallFlags flags,
                           std::shared_ptr<GatewayAck> ack) = 0;

    // ---- plain emits: no acknowledgement; nothing is sent without a socket.
    virtual void emit(const QString& event, const Json& payload) = 0;

    // ---- pushed events
    // The raw form: subscribes `handler` to `event` for the port's whole life (across reconnections) and
    // returns a function that removes exactly this subscription. Subscriptions given the same `key` count as
    // one handler. A handler that throws is logged; the others still run.
    virtual std::function<void()> on(const QString& event, EventHandler handler,
                                     const void* key = nullptr) = 0;
    // The typed form: each payload is read into a T (`T::fromJson`) and handed to `handler(const T&)`. A
    // payload that cannot be read is logged ("event unreadable") and skips this handler only.
    template <typename T, typename Handler>
    [[nodiscard]] GatewaySubscription on(const QString& event, Handler handler) {
        return on<T>(
            event, [](const Json& payload) { return T::fromJson(payload); }, std::move(handler));
    }
    // The same with a reader of one's own (`&ops::readRecordAt<T, "key">` and the other readers of
    // gateway_ops_support.h).
    template <typename T, typename Read, typename Handler>
    [[nodiscard]] GatewaySubscription on(const QString& event, Read read, Handler handler) {
        const QString tag = logTag();
        return GatewaySubscription(on(event, [event, tag, read = std::move(read),
                                              handler = std::move(handler)](const Json& payload) mutable {
            std::optional<T> value;
            try {
                value.emplace(read(payload));
            } catch (...) {
                detail::logUnreadableEvent(tag, event, std::current_exception());
                return;
            }
            handler(*value);
        }));
    }

    // ---- state
    // Whether calls go out now (a live, connected socket).
    virtual bool connected() const = 0;
    // Whether the server announced `name` in its ready event ("joinAck", ...).
    virtual bool hasFeature(const QString& name) const = 0;
    // Expires when the port is destroyed: coroutines of the areas check it after every await.
    virtual state::AliveToken aliveToken() const = 0;
    // First word of the port's log lines.
    virtual const QString& logTag() const = 0;

private:
    template <typename T, typename Read, typename LateHook>
    QCoro::Task<T> call(QString event, const Json& payload, Read read, GatewayCallFlags flags,
                        LateHook onLate) {
        auto ack = std::make_shared<detail::ReadingAck<T, Read>>(std::move(read), std::move(onLate));
        startCall(std::move(event), payload, std::move(flags), ack);
        return detail::awaitAck<T>(std::move(ack));
    }
};

}  // namespace talemo::net
