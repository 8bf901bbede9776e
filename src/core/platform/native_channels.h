#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/state/owner_token.h"

namespace talemo::platform {

// The native channel boundary between the application library and the host program.
//
// A channel is named "talemo/..." and lives in one process-wide registry (`NativeChannels::instance()`).
// Values on a channel are QVariant: null, bool, 32/64-bit integers, doubles, UTF-8 texts as QString, lists
// (QVariantList) and maps with text keys (QVariantMap).
//
// Application to host, method calls:
//   - The host registers one method handler per channel (`registerMethodHandler`); a later registration of
//     the same name replaces the earlier one. The handler receives the call and a `ChannelResponder`.
//   - The application calls `call(channel, method, arguments)`; the task gives a `ChannelReply` with one of
//     four outcomes kept apart: a value, a platform error (code, message, details), "not implemented" (the
//     handler does not know the method) and "no handler" (nothing registered on the channel).
//   - The reply always comes back through the event loop, never inside `call` itself, even when the handler
//     answers at once. Only the first answer counts. A handler that lets every copy of its responder go
//     without answering yields the platform error "dropped" (the caller never hangs); a handler that throws
//     yields the platform error "handler_failed" with the exception's text.
//
// Host to application, event streams:
//   - The host registers a `StreamHandler` on a channel: `onListen(arguments, sink)` when the application
//     starts listening, `onCancel(arguments)` when it stops.
//   - The application listens with `listen(channel, arguments, owner, listener)`; the returned
//     `StreamSubscription` cancels when it ends. A channel has one listener at a time: a new listen replaces
//     the earlier one, whose listener gets nothing more (the host sees a new onListen and drops its old
//     sink); fanning a stream out to several consumers is the application client's business. Events (data,
//     errors, end of stream) reach the listener through the event loop; events of a sink whose listen was
//     cancelled or replaced are dropped. Listening where no stream handler is registered delivers one
//     `ChannelEvent::Kind::NoHandler` event.
//
// Host to application, method calls ("click", "styleChanged", "changed", "requestClose"):
//   - The application registers a method handler with its owner token (`setAppHandler`); the newest
//     registration of a channel whose owner is alive answers, so two containers can stand side by side
//     during an account switch. `removeOwner` ends every registration and subscription of a container.
//   - The host sends with `sendToApp` (no reply awaited) or `callApp` (the reply is awaited, for
//     "requestClose"); delivery to the application's handler is posted to the event loop, and the four
//     outcomes are the same as above.
//
// Everything runs on the UI thread. Host code on other threads posts to the UI thread before it touches a
// channel.

// A platform error: a short code ("picker_failed"), a message, optional details.
struct ChannelError {
    QString code;
    QString message;
    QVariant details;

    friend bool operator==(const ChannelError&, const ChannelError&) = default;
};

// The answer to one call.
class ChannelReply {
public:
    enum class Kind { Value, Error, NotImplemented, NoHandler };

    static ChannelReply success(QVariant value = {});
    static ChannelReply failure(ChannelError error);
    static ChannelReply notImplemented();
    static ChannelReply noHandler();

    Kind kind() const { return kind_; }
    bool isValue() const { return kind_ == Kind::Value; }
    bool isError() const { return kind_ == Kind::Error; }
    bool isNotImplemented() const { return kind_ == Kind::NotImplemented; }
    bool isNoHandler() const { return kind_ == Kind::NoHandler; }
    // The value (null unless isValue) and the error (empty unless isError).
    const QVariant& value() const { return value_; }
    const ChannelError& error() const { return error_; }

    // "value", "error <code>: <message>", "not implemented", "no handler" (for logs and test output).
    QString describe() const;

private:
    ChannelReply(Kind kind, QVariant value, ChannelError error)
        : kind_(kind), value_(std::move(value)), error_(std::move(error)) {}

    Kind kind_;
    QVariant value_;
    ChannelError error_;
};

// Typed reads of channel values; a value of another type reads as none (integers: 32-bit and 64-bit,
// signed or unsigned within range; never a bool or a real).
std::optional<QString> channelText(const QVariant& value);
std::optional<std::int64_t> channelInteger(const QVariant& value);
std::optional<bool> channelFlag(const QVariant& value);
std::optional<double> channelNumber(const QVariant& value);  // any integer or real
bool isChannelMap(const QVariant& value);
bool isChannelList(const QVariant& value);

// "<code>: <message>" of a platform error, for log lines.
QString channelErrorText(const ChannelError& error);

// One method call as a handler receives it.
struct ChannelCall {
    QString channel;
    QString method;
    QVariant arguments;

    // The argument map (empty when the arguments are not a map) and typed reads of its entries; a value of
    // the wrong type counts as missing.
    QVariantMap argumentMap() const;
    std::optional<QString> text(const QString& key) const;
    std::optional<std::int64_t> integer(const QString& key) const;  // 32-bit and 64-bit integers
    std::optional<bool> flag(const QString& key) const;
};

// The handler's side of one call: answer exactly once (later answers are ignored). Copies share the call.
class ChannelResponder {
public:
    void success(QVariant value = {}) const;
    void error(QString code, QString message, QVariant details = {}) const;
    void notImplemented() const;
    bool answered() const;

    // Made by the registry for each call it hands to a handler.
    struct State;
    explicit ChannelResponder(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    void answer(ChannelReply reply) const;

    std::shared_ptr<State> state_;
};

using MethodHandler = std::function<void(const ChannelCall& call, ChannelResponder reply)>;

// One event of a stream as the application's listener receives it.
struct ChannelEvent {
    enum class Kind { Data, Error, End, NoHandler };
    Kind kind = Kind::Data;
    QVariant data;
    ChannelError error;
};

using EventListener = std::function<void(const ChannelEvent& event)>;

// The host's side of one listen. Copies share it; it stays active until the application cancels or listens
// again.
class EventSink {
public:
    EventSink() = default;  // inactive
    void success(QVariant event) const;
    void error(QString code, QString message, QVariant details = {}) const;
    void endOfStream() const;
    bool active() const;

private:
    friend class NativeChannels;
    friend class StreamSubscription;
    EventSink(QString channel, std::uint64_t listenId) : channel_(std::move(channel)), listenId_(listenId) {}
    void send(ChannelEvent event) const;

    QString channel_;
    std::uint64_t listenId_ = 0;
};

struct StreamHandler {
    std::function<void(const QVariant& arguments, EventSink sink)> onListen;
    std::function<void(const QVariant& arguments)> onCancel;
};

// Ends a registration (a handler of the host or of the application) when it ends or is reset; a
// registration already replaced by a newer one of the same channel leaves the newer one alone.
class ChannelRegistration {
public:
    ChannelRegistration() = default;
    ChannelRegistration(ChannelRegistration&& other) noexcept;
    ChannelRegistration& operator=(ChannelRegistration&& other) noexcept;
    ~ChannelRegistration();

    void reset();
    bool active() const;

private:
    friend class NativeChannels;
    explicit ChannelRegistration(std::uint64_t id) : id_(id) {}
    std::uint64_t id_ = 0;
};

// The application's listen on a stream; cancels when it ends or is reset (unless a newer listen replaced it).
class StreamSubscription {
public:
    StreamSubscription() = default;
    StreamSubscription(StreamSubscription&& other) noexcept;
    StreamSubscription& operator=(StreamSubscription&& other) noexcept;
    ~StreamSubscription();

    void reset();
    // True while this listen is the channel's current one.
    bool active() const;

private:
    friend class NativeChannels;
    StreamSubscription(QString channel, std::uint64_t listenId)
        : channel_(std::move(channel)), listenId_(listenId) {}
    QString channel_;
    std::uint64_t listenId_ = 0;
};

class NativeChannels {
public:
    static NativeChannels& instance();

    // Host side.
    [[nodiscard]] ChannelRegistration registerMethodHandler(const QString& channel, MethodHandler handler);
    [[nodiscard]] ChannelRegistration registerStreamHandler(const QString& channel, StreamHandler handler);
    bool hasMethodHandler(const QString& channel) const;
    bool hasStreamHandler(const QString& channel) const;
    void sendToApp(const QString& channel, const QString& method, const QVariant& arguments = {});
    QCoro::Task<ChannelReply> callApp(QString channel, QString method, QVariant arguments = {});

    // Application side.
    QCoro::Task<ChannelReply> call(QString channel, QString method, QVariant arguments = {});
    [[nodiscard]] StreamSubscription listen(const QString& channel, const QVariant& arguments,
                                            const state::OwnerToken& owner, EventListener listener);
    // A null owner stands for a process-wide registration that is always alive.
    [[nodiscard]] ChannelRegistration setAppHandler(const QString& channel, const state::OwnerToken& owner,
                                                    MethodHandler handler);
    bool hasAppHandler(const QString& channel) const;
    void removeOwner(const state::OwnerToken& owner);

private:
    NativeChannels() = default;
    NativeChannels(const NativeChannels&) = delete;
    NativeChannels& operator=(const NativeChannels&) = delete;
};

}  // namespace talemo::platform
