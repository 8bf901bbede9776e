#include "core/net/socketio/socket_io_client.h"

#include <exception>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/logging/app_logger.h"
#include "core/state/alive_token.h"
#include "core/net/socketio/engine_io_socket.h"
#include "core/net/socketio/socket_io_packet.h"
#include "core/state/clock.h"

namespace talemo::net::socketio {
namespace {

const Json kNull;

const std::string kConnect = "connect";
const std::string kDisconnect = "disconnect";
const std::string kConnectError = "connect_error";

void logThrown(const char* what, std::string_view event, const QString& error) {
    QString message = QStringLiteral("socket.io ") + QLatin1String(what);
    if (!event.empty())
        message += QLatin1Char(' ') + QString::fromUtf8(event.data(), static_cast<qsizetype>(event.size()));
    logging::AppLogger::root().severe(message + QStringLiteral(" threw"), error);
}

// Runs one listener; an exception from it is logged and goes no further.
template <typename F>
void guarded(const char* what, std::string_view event, F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        logThrown(what, event, QString::fromUtf8(e.what()));
    } catch (...) {
        logThrown(what, event, QStringLiteral("unknown exception"));
    }
}

}  // namespace

class SocketIoSocket::Impl final : private EngineIoSocket::Handler {
public:
    explicit Impl(Options options)
        : options_(std::move(options)),
          engine_(*this, options_.url, options_.path, options_.transports,
                  options_.clock ? *options_.clock : state::systemClock()) {}

    ~Impl() { shutDown(); }

    // --- the public surface -------------------------------------------------------------------------

    Json auth_ = Json::object();

    void connect() {
        if (disposed_ || connected_) return;
        subscribed_ = true;
        switch (engine_.state()) {
            case EngineIoSocket::State::closed:
                engine_.open();
                return;
            case EngineIoSocket::State::opening:
                return;
            case EngineIoSocket::State::open:
                if (!connectSent_) sendConnect();
                return;
        }
    }

    void disconnect() {
        if (disposed_) return;
        const bool wasConnected = connected_;
        if (connected_) sendDisconnect();
        resetSession();
        engine_.close();
        if (wasConnected) fire(kDisconnect, Json("io client disconnect"));
    }

    void dispose() {
        if (disposed_) return;
        disposed_ = true;
        for (auto& [event, slots] : listeners_) {
            for (auto& entry : slots) entry.slot->removed = true;
        }
        listeners_.clear();
        listenerEvents_.clear();
        for (auto& entry : openListeners_) entry.slot->removed = true;
        openListeners_.clear();
        shutDown();
    }

    bool connected() const { return connected_; }
    bool subscribed() const { return subscribed_; }
    QString id() const { return connected_ ? sid_ : QString(); }
    QString transportName() const { return engine_.transportName(); }

    ManagerState managerState() const {
        switch (engine_.state()) {
            case EngineIoSocket::State::closed:
                return ManagerState::closed;
            case EngineIoSocket::State::opening:
                return ManagerState::opening;
            case EngineIoSocket::State::open:
                return ManagerState::open;
        }
        return ManagerState::closed;
    }

    ListenerId on(const QString& event, Listener listener) {
        const ListenerId id = nextListenerId_++;
        if (disposed_ || !listener) return id;
        std::string name = event.toStdString();
        listeners_[name].push_back(
            {id, std::make_shared<Slot<Listener>>(Slot<Listener>{std::move(listener)})});
        listenerEvents_.emplace(id, std::move(name));
        return id;
    }

    void off(ListenerId id) {
        const auto found = listenerEvents_.find(id);
        if (found == listenerEvents_.end()) return;
        const auto list = listeners_.find(found->second);
        listenerEvents_.erase(found);
        if (list == listeners_.end()) return;
        auto& slots = list->second;
        for (auto it = slots.begin(); it != slots.end(); ++it) {
            if (it->id != id) continue;
            it->slot->removed = true;
            slots.erase(it);
            break;
        }
        if (slots.empty()) listeners_.erase(list);
    }

    ListenerId onManagerOpen(std::function<void()> listener) {
        const ListenerId id = nextListenerId_++;
        if (disposed_ || !listener) return id;
        openListeners_.push_back({id, std::make_shared<Slot<std::function<void()>>>(
                                          Slot<std::function<void()>>{std::move(listener)})});
        return id;
    }

    void offManagerOpen(ListenerId id) {
        for (auto it = openListeners_.begin(); it != openListeners_.end(); ++it) {
            if (it->id != id) continue;
            it->slot->removed = true;
            openListeners_.erase(it);
            return;
        }
    }

    void emit(const QString& event, const Json& payload, AckCallback ack) {
        if (disposed_) return;
        Outgoing out;
        std::optional<std::uint64_t> ackId;
        if (ack) {
            ackId = nextAckId_++;
            acks_.emplace(*ackId, std::move(ack));
            out.ackId = ackId;
        }
        const QByteArray name = event.toUtf8();
        out.text.reserve(64);
        out.text.push_back(static_cast<char>(EnginePacketType::message));
        encodeEvent(out.text, std::string_view(name.constData(), static_cast<std::size_t>(name.size())),
                    payload, ackId, out.attachments);
        if (connected_) {
            send(std::move(out));
        } else {
            sendBuffer_.push_back(std::move(out));
        }
    }

private:
    template <typename F>
    struct Slot {
        F fn;
        bool removed = false;
    };
    template <typename F>
    struct Entry {
        ListenerId id;
        std::shared_ptr<Slot<F>> slot;
    };

    // One emit in wire form: the packet text (Engine.IO message digit first) and its binary attachments.
    struct Outgoing {
        std::string text;
        std::vector<QByteArray> attachments;
        std::optional<std::uint64_t> ackId;
    };

    // --- Engine.IO events ---------------------------------------------------------------------------

    void engineOpened() override {
        const auto alive = alive_.token();
        if (!openListeners_.empty()) {
            const auto snapshot = openListeners_;
            for (const auto& entry : snapshot) {
                if (entry.slot->removed) continue;
                guarded("manager open listener", {}, [&] { entry.slot->fn(); });
                if (!alive) return;
            }
        }
        if (subscribed_ && !connectSent_ && !connected_ && engine_.state() == EngineIoSocket::State::open) {
            sendConnect();
        }
    }

    void engineMessage(std::string_view text) override {
        if (pending_) {
            refuse("a text packet while binary attachments are due");
            return;
        }
        SioPacket packet;
        if (const auto refusal = decodeSioPacket(text, packet)) {
            refuse(*refusal);
            return;
        }
        if (packet.attachments > 0) {
            pending_ = std::move(packet);
            attachments_.clear();
            return;
        }
        handle(std::move(packet));
    }

    void engineBinary(QByteArray data) override {
        if (!pending_) {
            refuse("a binary message without its packet");
            return;
        }
        attachments_.push_back(std::move(data));
        if (attachments_.size() < pending_->attachments) return;
        SioPacket packet = std::move(*pending_);
        pending_.reset();
        const std::vector<QByteArray> attachments = std::move(attachments_);
        attachments_.clear();
        if (!reconstructBinary(packet.data, attachments)) {
            refuse("a placeholder names no attachment");
            return;
        }
        handle(std::move(packet));
    }

    void engineClosed(const QString& reason) override {
        const bool wasSubscribed = subscribed_;
        resetSession();
        if (wasSubscribed) fire(kDisconnect, Json(reason.toStdString()));
    }

    void engineOpenFailed(const QString& message) override {
        const bool wasSubscribed = subscribed_;
        resetSession();
        if (!wasSubscribed) return;
        Json error = Json::object();
        error["message"] = message.toStdString();
        error["data"] = nullptr;
        fire(kConnectError, error);
    }

    // --- Socket.IO packets --------------------------------------------------------------------------

    void handle(SioPacket&& packet) {
        if (packet.nsp != "/") return;  // another namespace of the same server is not ours
        switch (packet.type) {
            case SioPacketType::connect:
                onConnectReply(packet.data);
                return;
            case SioPacketType::connectError:
                onConnectError(packet.data);
                return;
            case SioPacketType::disconnect:
                if (!subscribed_) return;
                resetSession();
                engine_.close();
                fire(kDisconnect, Json("io server disconnect"));
                return;
            case SioPacketType::event:
            case SioPacketType::binaryEvent:
                onEvent(packet.data);
                return;
            case SioPacketType::ack:
            case SioPacketType::binaryAck:
                onAck(packet);
                return;
        }
    }

    void onConnectReply(const Json& data) {
        if (!subscribed_ || connected_) return;
        const auto sid = data.find("sid");
        if (sid == data.end() || !sid->is_string()) {
            refuse("a connect reply without a session id");
            return;
        }
        connected_ = true;
        connectSent_ = false;
        sid_ = QString::fromStdString(sid->get_ref<const std::string&>());
        // Emits made while disconnected go out first, in the order they were made.
        std::vector<Outgoing> buffered = std::move(sendBuffer_);
        sendBuffer_.clear();
        for (Outgoing& out : buffered) send(std::move(out));
        fire(kConnect, kNull);
    }

    void onConnectError(const Json& data) {
        if (!subscribed_) return;
        Json error = Json::object();
        if (data.is_object()) {
            const auto message = data.find("message");
            error["message"] = message == data.end() ? Json("") : *message;
            const auto extra = data.find("data");
            error["data"] = extra == data.end() ? Json() : *extra;
        } else {
            error["message"] = data;
            error["data"] = nullptr;
        }
        resetSession();
        engine_.close();
        fire(kConnectError, error);
    }

    void onEvent(Json& data) {
        if (!connected_) return;
        std::string name =
            data.front().is_string() ? std::move(data.front().get_ref<std::string&>()) : data.front().dump();
        if (data.size() < 2) {
            fire(name, kNull);
        } else {
            const Json argument = std::move(data[1]);
            fire(name, argument);
        }
    }

    void onAck(SioPacket& packet) {
        if (!packet.id) return;
        const auto found = acks_.find(*packet.id);
        if (found == acks_.end()) return;
        AckCallback callback = std::move(found->second);
        acks_.erase(found);
        const Json value = packet.data.empty() ? Json() : std::move(packet.data.front());
        guarded("acknowledgement callback", {}, [&] { callback(value); });
    }

    // --- helpers ------------------------------------------------------------------------------------

    void sendConnect() {
        connectSent_ = true;
        std::string text = "40";
        if (!auth_.is_null()) appendJson(text, auth_);
        engine_.send(EngineFrame::textPacket(std::move(text)));
    }

    void sendDisconnect() { engine_.send(EngineFrame::textPacket("41")); }

    void send(Outgoing&& out) {
        engine_.send(EngineFrame::textPacket(std::move(out.text)));
        for (QByteArray& attachment : out.attachments)
            engine_.send(EngineFrame::binaryMessage(std::move(attachment)));
    }

    // The namespace session is over: acknowledgements of packets already sent can never come; those of
    // emits still buffered stay with them.
    void resetSession() {
        subscribed_ = false;
        connectSent_ = false;
        connected_ = false;
        sid_.clear();
        pending_.reset();
        attachments_.clear();
        for (auto it = acks_.begin(); it != acks_.end();) {
            bool buffered = false;
            for (const Outgoing& out : sendBuffer_) {
                if (out.ackId == it->first) {
                    buffered = true;
                    break;
                }
            }
            it = buffered ? std::next(it) : acks_.erase(it);
        }
    }

    // Data from the server that cannot be taken: logged with the reason (never the data), and the
    // connection ends with "parse error".
    void refuse(std::string_view reason) {
        logging::AppLogger::root().warning(
            QStringLiteral("socket.io packet refused: ") +
            QString::fromUtf8(reason.data(), static_cast<qsizetype>(reason.size())));
        engine_.fail(QStringLiteral("parse error"));
    }

    // Disconnects without raising anything and drops every buffered emit and pending acknowledgement.
    void shutDown() {
        if (connected_) sendDisconnect();
        sendBuffer_.clear();
        acks_.clear();
        resetSession();
        engine_.close();
    }

    void fire(const std::string& event, const Json& data) {
        const auto list = listeners_.find(event);
        if (list == listeners_.end()) return;
        // Listeners may add or remove listeners, or destroy the socket, while they run.
        const auto snapshot = list->second;
        const auto alive = alive_.token();
        for (const auto& entry : snapshot) {
            if (entry.slot->removed) continue;
            guarded("listener of", event, [&] { entry.slot->fn(data); });
            if (!alive) return;
        }
    }

    Options options_;
    bool subscribed_ = false;
    bool connectSent_ = false;
    bool connected_ = false;
    bool disposed_ = false;
    QString sid_;

    std::uint64_t nextAckId_ = 0;
    std::unordered_map<std::uint64_t, AckCallback> acks_;
    std::vector<Outgoing> sendBuffer_;

    ListenerId nextListenerId_ = 1;
    std::unordered_map<std::string, std::vector<Entry<Listener>>> listeners_;
    std::unordered_map<ListenerId, std::string> listenerEvents_;
    std::vector<Entry<std::function<void()>>> openListeners_;

    // A binary packet waiting for its attachments.
    std::optional<SioPacket> pending_;
    std::vector<QByteArray> attachments_;

    state::Lifetime alive_;
    EngineIoSocket engine_;
};

SocketIoSocket::SocketIoSocket(Options options, QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>(std::move(options))) {}

SocketIoSocket::~SocketIoSocket() = default;

void SocketIoSocket::setAuth(const Json& auth) {
    impl_->auth_ = auth;
}
const Json& SocketIoSocket::auth() const {
    return impl_->auth_;
}
void SocketIoSocket::connect() {
    impl_->connect();
}
void SocketIoSocket::disconnect() {
    impl_->disconnect();
}
void SocketIoSocket::dispose() {
    impl_->dispose();
}
bool SocketIoSocket::connected() const {
    return impl_->connected();
}
bool SocketIoSocket::subscribed() const {
    return impl_->subscribed();
}
SocketIoSocket::ManagerState SocketIoSocket::managerState() const {
    return impl_->managerState();
}
QString SocketIoSocket::id() const {
    return impl_->id();
}
QString SocketIoSocket::transportName() const {
    return impl_->transportName();
}
SocketIoSocket::ListenerId SocketIoSocket::on(const QString& event, Listener listener) {
    return impl_->on(event, std::move(listener));
}
void SocketIoSocket::off(ListenerId id) {
    impl_->off(id);
}
SocketIoSocket::ListenerId SocketIoSocket::onManagerOpen(std::function<void()> listener) {
    return impl_->onManagerOpen(std::move(listener));
}
void SocketIoSocket::offManagerOpen(ListenerId id) {
    impl_->offManagerOpen(id);
}
void SocketIoSocket::emit(const QString& event, const Json& payload, AckCallback ack) {
    impl_->emit(event, payload, std::move(ack));
}

}  // namespace talemo::net::socketio
