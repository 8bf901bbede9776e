#include "core/platform/native_channels.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/platform/one_shot.h"
#include "core/state/error_text.h"

namespace talemo::platform {

namespace {

// Runs `work` from the event loop (at once when no application exists, as in a bare tool). While the
// application shuts down nothing is delivered: a reply then would resume callers that are being torn down.
void postToLoop(std::function<void()> work) {
    if (QCoreApplication::closingDown()) return;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    } else {
        work();
    }
}

// One awaited reply: filled from the event loop, then the waiting coroutine resumes.
using PendingReply = OneShot<ChannelReply>;

std::function<void(ChannelReply)> deliverTo(std::shared_ptr<PendingReply> pending) {
    return [pending = std::move(pending)](ChannelReply reply) {
        postToLoop([pending, reply = std::move(reply)]() mutable { pending->fill(std::move(reply)); });
    };
}

bool ownerAlive(const state::OwnerToken& owner) {
    return owner.isNull() || owner.alive();
}

struct MethodEntry {
    std::uint64_t id = 0;
    MethodHandler handler;
};
struct StreamEntry {
    std::uint64_t id = 0;
    StreamHandler handler;
};
struct AppEntry {
    std::uint64_t id = 0;
    state::OwnerToken owner;
    MethodHandler handler;
};
struct Listening {
    std::uint64_t listenId = 0;
    QVariant arguments;
    state::OwnerToken owner;
    EventListener listener;
};

struct Registry {
    std::uint64_t nextId = 1;
    std::map<QString, MethodEntry> methods;
    std::map<QString, StreamEntry> streams;
    std::map<QString, std::vector<AppEntry>> app;
    std::map<QString, Listening> listening;

    std::uint64_t newId() { return nextId++; }

    void remove(std::uint64_t id) {
        for (auto it = methods.begin(); it != methods.end(); ++it) {
            if (it->second.id == id) {
                methods.erase(it);
                return;
            }
        }
        for (auto it = streams.begin(); it != streams.end(); ++it) {
            if (it->second.id == id) {
                streams.erase(it);
                return;
            }
        }
        for (auto& [channel, entries] : app) {
            std::erase_if(entries, [id](const AppEntry& e) { return e.id == id; });
        }
    }

    bool owns(std::uint64_t id) const {
        for (const auto& [channel, entry] : methods) {
            if (entry.id == id) return true;
        }
        for (const auto& [channel, entry] : streams) {
            if (entry.id == id) return true;
        }
        for (const auto& [channel, entries] : app) {
            for (const auto& e : entries) {
                if (e.id == id) return true;
            }
        }
        return false;
    }

    const AppEntry* appHandler(const QString& channel) const {
        auto it = app.find(channel);
        if (it == app.end()) return nullptr;
        for (auto e = it->second.rbegin(); e != it->second.rend(); ++e) {
            if (ownerAlive(e->owner)) return &*e;
        }
        return nullptr;
    }

    void cancel(const QString& channel, std::uint64_t listenId) {
        auto it = listening.find(channel);
        if (it == listening.end() || it->second.listenId != listenId) return;
        QVariant arguments = std::move(it->second.arguments);
        listening.erase(it);
        auto stream = streams.find(channel);
        if (stream == streams.end() || !stream->second.handler.onCancel) return;
        auto onCancel = stream->second.handler.onCancel;
        try {
            onCancel(arguments);
        } catch (...) {
            // A cancel has nobody to answer; the listen is over either way.
        }
    }
};

// Process-wide and never destroyed: handlers and replies may still be in flight while statics go away.
Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

}  // namespace

// --- ChannelReply

ChannelReply ChannelReply::success(QVariant value) {
    return ChannelReply(Kind::Value, std::move(value), {});
}
ChannelReply ChannelReply::failure(ChannelError error) {
    return ChannelReply(Kind::Error, {}, std::move(error));
}
ChannelReply ChannelReply::notImplemented() {
    return ChannelReply(Kind::NotImplemented, {}, {});
}
ChannelReply ChannelReply::noHandler() {
    return ChannelReply(Kind::NoHandler, {}, {});
}

QString ChannelReply::describe() const {
    switch (kind_) {
        case Kind::Value:
            return QStringLiteral("value");
        case Kind::Error:
            return QStringLiteral("error %1: %2").arg(error_.code, error_.message);
        case Kind::NotImplemented:
            return QStringLiteral("not implemented");
        case Kind::NoHandler:
            break;
    }
    return QStringLiteral("no handler");
}

// --- Values

std::optional<QString> channelText(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

std::optional<std::int64_t> channelInteger(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Long:
            return value.toLongLong();
        case QMetaType::UInt:
        case QMetaType::UShort:
            return static_cast<std::int64_t>(value.toUInt());
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            if (value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max())) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(value.toULongLong());
        default:
            return std::nullopt;
    }
}

std::optional<bool> channelFlag(const QVariant& value) {
    if (value.typeId() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

std::optional<double> channelNumber(const QVariant& value) {
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) return value.toDouble();
    if (auto integer = channelInteger(value)) return static_cast<double>(*integer);
    return std::nullopt;
}

bool isChannelMap(const QVariant& value) {
    return value.typeId() == QMetaType::QVariantMap;
}
bool isChannelList(const QVariant& value) {
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

QString channelErrorText(const ChannelError& error) {
    return error.code + QStringLiteral(": ") + error.message;
}

// --- ChannelCall

QVariantMap ChannelCall::argumentMap() const {
    if (!isChannelMap(arguments)) return {};
    return arguments.toMap();
}

std::optional<QString> ChannelCall::text(const QString& key) const {
    return channelText(argumentMap().value(key));
}

std::optional<std::int64_t> ChannelCall::integer(const QString& key) const {
    return channelInteger(argumentMap().value(key));
}

std::optional<bool> ChannelCall::flag(const QString& key) const {
    return channelFlag(argumentMap().value(key));
}

// --- ChannelResponder

struct ChannelResponder::State {
    QString channel;
    QString method;
    std::function<void(ChannelReply)> deliver;
    bool answered = false;

    State(QString c, QString m, std::function<void(ChannelReply)> d)
        : channel(std::move(c)), method(std::move(m)), deliver(std::move(d)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (answered || !deliver) return;
        deliver(
            ChannelReply::failure({QStringLiteral("dropped"),
                                   QStringLiteral("%1.%2: the handler did not answer").arg(channel, method),
                                   {}}));
    }
};

void ChannelResponder::answer(ChannelReply reply) const {
    if (!state_ || state_->answered) return;
    state_->answered = true;
    if (state_->deliver) state_->deliver(std::move(reply));
}

void ChannelResponder::success(QVariant value) const {
    answer(ChannelReply::success(std::move(value)));
}

void ChannelResponder::error(QString code, QString message, QVariant details) const {
    answer(ChannelReply::failure({std::move(code), std::move(message), std::move(details)}));
}

void ChannelResponder::notImplemented() const {
    answer(ChannelReply::notImplemented());
}

bool ChannelResponder::answered() const {
    return !state_ || state_->answered;
}

// --- EventSink

void EventSink::send(ChannelEvent event) const {
    if (listenId_ == 0) return;
    postToLoop([channel = channel_, listenId = listenId_, event = std::move(event)] {
        auto& r = registry();
        auto it = r.listening.find(channel);
        if (it == r.listening.end() || it->second.listenId != listenId) return;
        if (!ownerAlive(it->second.owner)) return;
        EventListener listener = it->second.listener;
        // The stream is over after its end: the listen ends without a cancel to the host.
        if (event.kind == ChannelEvent::Kind::End) r.listening.erase(it);
        if (listener) listener(event);
    });
}

void EventSink::success(QVariant event) const {
    send({ChannelEvent::Kind::Data, std::move(event), {}});
}

void EventSink::error(QString code, QString message, QVariant details) const {
    send({ChannelEvent::Kind::Error, {}, {std::move(code), std::move(message), std::move(details)}});
}

void EventSink::endOfStream() const {
    send({ChannelEvent::Kind::End, {}, {}});
}

bool EventSink::active() const {
    auto& r = registry();
    auto it = r.listening.find(channel_);
    return listenId_ != 0 && it != r.listening.end() && it->second.listenId == listenId_;
}

// --- ChannelRegistration

ChannelRegistration::ChannelRegistration(ChannelRegistration&& other) noexcept
    : id_(std::exchange(other.id_, 0)) {}

ChannelRegistration& ChannelRegistration::operator=(ChannelRegistration&& other) noexcept {
    if (this != &other) {
        reset();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

ChannelRegistration::~ChannelRegistration() {
    reset();
}

void ChannelRegistration::reset() {
    if (id_ == 0) return;
    registry().remove(std::exchange(id_, 0));
}

bool ChannelRegistration::active() const {
    return id_ != 0 && registry().owns(id_);
}

// --- StreamSubscription

StreamSubscription::StreamSubscription(StreamSubscription&& other) noexcept
    : channel_(std::move(other.channel_)), listenId_(std::exchange(other.listenId_, 0)) {}

StreamSubscription& StreamSubscription::operator=(StreamSubscription&& other) noexcept {
    if (this != &other) {
        reset();
        channel_ = std::move(other.channel_);
        listenId_ = std::exchange(other.listenId_, 0);
    }
    return *this;
}

StreamSubscription::~StreamSubscription() {
    reset();
}

void StreamSubscription::reset() {
    if (listenId_ == 0) return;
    registry().cancel(channel_, std::exchange(listenId_, 0));
}

bool StreamSubscription::active() const {
    return EventSink(channel_, listenId_).active();
}

// --- NativeChannels

NativeChannels& NativeChannels::instance() {
    static NativeChannels channels;
    return channels;
}

ChannelRegistration NativeChannels::registerMethodHandler(const QString& channel, MethodHandler handler) {
    auto& r = registry();
    const std::uint64_t id = r.newId();
    r.methods[channel] = MethodEntry{id, std::move(handler)};
    return ChannelRegistration(id);
}

ChannelRegistration NativeChannels::registerStreamHandler(const QString& channel, StreamHandler handler) {
    auto& r = registry();
    const std::uint64_t id = r.newId();
    r.streams[channel] = StreamEntry{id, std::move(handler)};
    return ChannelRegistration(id);
}

bool NativeChannels::hasMethodHandler(const QString& channel) const {
    return registry().methods.contains(channel);
}

bool NativeChannels::hasStreamHandler(const QString& channel) const {
    return registry().streams.contains(channel);
}

namespace {

// Calls `handler` with a responder whose answer goes to `deliver`; a throwing handler answers
// "handler_failed" (unless it answered first). When the handler keeps no copy of the responder and did not
// answer, the responder's end answers "dropped".
void invokeHandler(const MethodHandler& handler, ChannelCall call,
                   std::function<void(ChannelReply)> deliver) {
    auto state = std::make_shared<ChannelResponder::State>(call.channel, call.method, std::move(deliver));
    ChannelResponder responder(state);
    state.reset();
    try {
        handler(call, responder);
    } catch (...) {
        responder.error(QStringLiteral("handler_failed"), state::errorText(std::current_exception()));
    }
}

}  // namespace

QCoro::Task<ChannelReply> NativeChannels::call(QString channel, QString method, QVariant arguments) {
    auto pending = std::make_shared<PendingReply>();
    auto deliver = deliverTo(pending);
    auto& r = registry();
    auto it = r.methods.find(channel);
    if (it == r.methods.end()) {
        deliver(ChannelReply::noHandler());
    } else {
        // A copy: the handler may replace or end its own registration.
        MethodHandler handler = it->second.handler;
        invokeHandler(handler, ChannelCall{channel, method, arguments}, std::move(deliver));
    }
    auto awaiter = PendingReply::wait(pending);
    ChannelReply reply = co_await awaiter;
    co_return reply;
}

namespace {

void dispatchToApp(ChannelCall call, std::function<void(ChannelReply)> deliver) {
    postToLoop([call = std::move(call), deliver = std::move(deliver)]() mutable {
        const AppEntry* entry = registry().appHandler(call.channel);
        if (!entry) {
            if (deliver) deliver(ChannelReply::noHandler());
            return;
        }
        MethodHandler handler = entry->handler;
        invokeHandler(handler, std::move(call), std::move(deliver));
    });
}

}  // namespace

void NativeChannels::sendToApp(const QString& channel, const QString& method, const QVariant& arguments) {
    dispatchToApp(ChannelCall{channel, method, arguments}, {});
}

QCoro::Task<ChannelReply> NativeChannels::callApp(QString channel, QString method, QVariant arguments) {
    auto pending = std::make_shared<PendingReply>();
    dispatchToApp(ChannelCall{channel, method, arguments}, deliverTo(pending));
    auto awaiter = PendingReply::wait(pending);
    ChannelReply reply = co_await awaiter;
    co_return reply;
}

StreamSubscription NativeChannels::listen(const QString& channel, const QVariant& arguments,
                                          const state::OwnerToken& owner, EventListener listener) {
    auto& r = registry();
    const std::uint64_t listenId = r.newId();
    r.listening[channel] = Listening{listenId, arguments, owner, std::move(listener)};
    EventSink sink(channel, listenId);
    auto stream = r.streams.find(channel);
    if (stream == r.streams.end() || !stream->second.handler.onListen) {
        sink.send({ChannelEvent::Kind::NoHandler, {}, {}});
    } else {
        auto onListen = stream->second.handler.onListen;
        try {
            onListen(arguments, sink);
        } catch (...) {
            sink.error(QStringLiteral("handler_failed"), state::errorText(std::current_exception()));
        }
    }
    return StreamSubscription(channel, listenId);
}

ChannelRegistration NativeChannels::setAppHandler(const QString& channel, const state::OwnerToken& owner,
                                                  MethodHandler handler) {
    auto& r = registry();
    const std::uint64_t id = r.newId();
    r.app[channel].push_back(AppEntry{id, owner, std::move(handler)});
    return ChannelRegistration(id);
}

bool NativeChannels::hasAppHandler(const QString& channel) const {
    return registry().appHandler(channel) != nullptr;
}

void NativeChannels::removeOwner(const state::OwnerToken& owner) {
    auto& r = registry();
    for (auto& [channel, entries] : r.app) {
        std::erase_if(entries, [&owner](const AppEntry& e) { return e.owner == owner; });
    }
    std::vector<std::pair<QString, std::uint64_t>> owned;
    for (const auto& [channel, listening] : r.listening) {
        if (listening.owner == owner) owned.emplace_back(channel, listening.listenId);
    }
    for (const auto& [channel, listenId] : owned) r.cancel(channel, listenId);
}

}  // namespace talemo::platform
