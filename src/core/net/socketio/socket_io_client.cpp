#include "core/net/socketio/socket_io_client.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/logging/app_logger.h"
#include "core/net/socketio/engine_io_socket.h"
#include "core/net/socketio/socket_io_packet.h"
#include "core/state/alive_token.h"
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

// The scratch buffers of an emit keep their capacity between emits up to this size.
constexpr std::size_t kKeptScratch = 64 * 1024;

// Looks event names up by view.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept {
        return std::hash<std::string_view>{}(name);
    }
};

// The argument of the pushed events read the short way: one value per thread, read into again by every
// event, so that events of one shape allocate nothing for it. A listener that reads another event while
// it runs (a nested event loop) has that one read into a value of its own.
struct ReusedArgument {
    Json value;
    bool inUse = false;
};

ReusedArgument& reusedArgument() {
    thread_local ReusedArgument reused;
    return reused;
}

// Holds the reused argument while its event is delivered; one read from a large text is not kept.
class ArgumentLease {
public:
    ArgumentLease(ReusedArgument& reused, bool leased, std::size_t textSize)
        : reused_(leased ? &reused : nullptr), large_(textSize > kKeptScratch) {
        if (reused_) reused_->inUse = true;
    }
    ~ArgumentLease() {
        if (!reused_) return;
        reused_->inUse = false;
        if (large_) reused_->value = Json();
    }
    ArgumentLease(const ArgumentLease&) = delete;
    ArgumentLease& operator=(const ArgumentLease&) = delete;

private:
    ReusedArgument* reused_;
    bool large_;
};

// The listeners of one event, in the order they were added. A dispatch runs over the entries present when
// it started, without copying them: listeners may add and remove listeners, or end the socket, while they
// run. An entry removed during a dispatch is only marked (and skipped if its turn has not come), and erased
// when the outermost dispatch ends; an entry added during one runs from the next dispatch on. The owner
// holds the list through a shared pointer and a dispatch holds it too, so it survives the owner.
template <typename F>
class ListenerList {
public:
    using Id = std::uint64_t;

    void add(Id id, F fn) {
        entries_.push_back(Entry{id, std::make_shared<F>(std::move(fn)), false});
        ++live_;
    }

    void remove(Id id) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->id != id || it->removed) continue;
            --live_;
            if (dispatching_ > 0) {
                it->removed = true;
                dirty_ = true;
            } else {
                entries_.erase(it);
            }
            return;
        }
    }

    void clear() {
        live_ = 0;
        if (dispatching_ == 0) {
            entries_.clear();
            return;
        }
        for (Entry& entry : entries_) entry.removed = true;
        dirty_ = true;
    }

    bool empty() const { return live_ == 0; }

    // Calls `call(fn)` for each listener in turn; stops once `alive` ends (nothing of the owner may be
    // touched then).
    template <typename Call>
    void dispatch(const state::AliveToken& alive, Call&& call) {
        ++dispatching_;
        const std::size_t count = entries_.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (entries_[i].removed) continue;
            // The listener lives through its own call, whatever that call removes.
            const std::shared_ptr<F> fn = entries_[i].fn;
            call(*fn);
            if (!alive) break;
        }
        if (--dispatching_ == 0 && dirty_) {
            std::erase_if(entries_, [](const Entry& entry) { return entry.removed; });
            dirty_ = false;
        }
    }

private:
    struct Entry {
        Id id;
        std::shared_ptr<F> fn;
        bool removed;
    };

    std::vector<Entry> entries_;
    std::size_t live_ = 0;
    int dispatching_ = 0;
    bool dirty_ = false;
};

}  // namespace

FrameTooLarge::FrameTooLarge(std::size_t bytes, std::size_t limit)
    : std::length_error("socket.io frame too large: " + std::to_string(bytes) + " bytes, limit " +
                        std::to_string(limit)),
      bytes_(bytes),
      limit_(limit) {}

class SocketIoSocket::Impl final : private EngineIoSocket::Handler {
public:
    explicit Impl(Options options)
        : options_(std::move(options)),
          engine_(*this, options_.url, options_.path, options_.transports,
                  options_.clock ? *options_.clock : state::systemClock()) {
        engine_.setHeaders(options_.headers);
    }

    ~Impl() { shutDown(); }

    // --- the public surface -------------------------------------------------------------------------

    // A pending acknowledgement: one of the callbacks, and whether its packet went out (else it waits in
    // the send buffer, and survives the end of a session).
    struct PendingAck {
        AckCallback onValue;
        RawAckCallback onRaw;
        bool sent = false;
    };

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
        for (auto& [event, list] : listeners_) list->clear();
        listeners_.clear();
        listenerEvents_.clear();
        openListeners_->clear();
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
        auto& list = listeners_[name];
        if (!list) list = std::make_shared<ListenerList<Listener>>();
        list->add(id, std::move(listener));
        listenerEvents_.emplace(id, std::move(name));
        return id;
    }

    void off(ListenerId id) {
        const auto found = listenerEvents_.find(id);
        if (found == listenerEvents_.end()) return;
        const auto list = listeners_.find(found->second);
        listenerEvents_.erase(found);
        if (list == listeners_.end()) return;
        list->second->remove(id);
        if (list->second->empty()) listeners_.erase(list);
    }

    ListenerId onManagerOpen(std::function<void()> listener) {
        const ListenerId id = nextListenerId_++;
        if (disposed_ || !listener) return id;
        openListeners_->add(id, std::move(listener));
        return id;
    }

    void offManagerOpen(ListenerId id) { openListeners_->remove(id); }

    std::optional<AckId> emit(const QString& event, const Json& payload, PendingAck ack,
                              std::size_t maxPayloadBytes = 0) {
        if (disposed_) return std::nullopt;
        const ScratchTrim trim{*this};
        const bool acknowledged = ack.onValue || ack.onRaw;
        const std::optional<AckId> ackId = acknowledged ? std::optional<AckId>(nextAckId_) : std::nullopt;
        // Encoded once, into a buffer kept between emits; it is copied only when it has to wait.
        scratch_.clear();
        scratchAttachments_.clear();
        scratch_.push_back(static_cast<char>(EnginePacketType::message));
        std::size_t payloadStart = 0;
        encodeEvent(scratch_, QStringView(event), payload, ackId, scratchAttachments_, &payloadStart);
        if (maxPayloadBytes != 0) {
            const std::size_t payloadBytes = scratch_.size() - 1 - payloadStart;  // without the closing ]
            if (payloadBytes > maxPayloadBytes) throw FrameTooLarge(payloadBytes, maxPayloadBytes);
        }
        checkFrameSizes();
        if (ackId) {
            ++nextAckId_;
            ack.sent = connected_;
            addAck(*ackId, std::move(ack));
        }
        if (connected_) {
            engine_.sendText(scratch_);
            for (QByteArray& attachment : scratchAttachments_)
                engine_.send(EngineFrame::binaryMessage(std::move(attachment)));
        } else {
            sendBuffer_.push_back(Outgoing{scratch_, std::move(scratchAttachments_), ackId});
        }
        return ackId;
    }

    void forgetAck(AckId id) {
        const auto found = acks_.find(id);
        if (found != acks_.end()) takeAck(found);
    }

private:
    using AckTable = std::unordered_map<AckId, PendingAck>;

    // Leaves the scratch buffers of an emit empty and of a kept size however the emit ends.
    struct ScratchTrim {
        Impl& impl;
        ~ScratchTrim() {
            impl.scratchAttachments_.clear();
            if (impl.scratch_.capacity() > kKeptScratch) std::string().swap(impl.scratch_);
        }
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
        if (!openListeners_->empty()) {
            const auto list = openListeners_;
            list->dispatch(alive,
                           [](const std::function<void()>& fn) { guarded("manager open listener", {}, fn); });
            if (!alive) return;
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
        SioHeader header;
        if (auto refusal = decodeSioHeader(text, header)) {
            refuse(*refusal);
            return;
        }
        // The common packets of the namespace the shorter way; any other, and any the short way does not
        // take, decoded whole. A pushed event's short reader refuses a text nested too deep by itself (it
        // is then refused below); every other way checks the nesting first.
        const bool ours = header.nsp == "/";
        if (ours && header.type == SioPacketType::event && connected_) {
            ReusedArgument& reused = reusedArgument();
            Json own;
            Json& argument = reused.inUse ? own : reused.value;
            std::string_view name;
            if (decodeSimpleEvent(header.data, name, argument)) {
                const ArgumentLease lease(reused, &argument == &reused.value, header.data.size());
                fire(name, argument);
                return;
            }
        }
        if (auto refusal = checkSioNesting(header)) {
            refuse(*refusal);
            return;
        }
        if (ours && header.type == SioPacketType::ack && header.id && settleTextAck(*header.id, header.data))
            return;
        SioPacket packet;
        if (auto refusal = decodeSioData(header, packet)) {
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

    void engineClosed(const QString& reason, std::vector<EngineFrame> unsent) override {
        const bool wasSubscribed = subscribed_;
        keepUnsent(unsent);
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
        // Emits made while disconnected go out first, in the order they were made; a call whose caller
        // gave up meanwhile (forgetAck) never goes.
        std::vector<Outgoing> buffered = std::move(sendBuffer_);
        sendBuffer_.clear();
        for (Outgoing& out : buffered) {
            if (out.ackId && !acks_.contains(*out.ackId)) continue;
            send(std::move(out));
        }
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
        const PendingAck ack = takeAck(found);
        Json value = packet.data.empty() ? Json() : std::move(packet.data.front());
        if (ack.onRaw) {
            // Only a binary acknowledgement comes this way to a raw reader (settleTextAck takes the others).
            guarded("acknowledgement callback", {}, [&] { ack.onRaw(RawAck(value)); });
        } else {
            guarded("acknowledgement callback", {}, [&] { ack.onValue(std::move(value)); });
        }
    }

    // A text acknowledgement of a pending emit: to a raw reader as it is, otherwise decoded the short way
    // when it has that form. False when it is left to the whole decoder (unknown id, other forms).
    bool settleTextAck(AckId id, std::string_view data) {
        const auto found = acks_.find(id);
        if (found == acks_.end() || data.empty()) return false;
        if (found->second.onRaw) {
            const PendingAck ack = takeAck(found);
            guarded("acknowledgement callback", {}, [&] { ack.onRaw(RawAck(data)); });
            return true;
        }
        Json value;
        if (!decodeSimpleAck(data, value)) return false;
        const PendingAck ack = takeAck(found);
        guarded("acknowledgement callback", {}, [&] { ack.onValue(std::move(value)); });
        return true;
    }

    // Pending acknowledgements live in nodes that are reused: registering and settling one allocates
    // nothing once a few have been settled.
    void addAck(AckId id, PendingAck ack) {
        if (spareAcks_.empty()) {
            acks_.emplace(id, std::move(ack));
            return;
        }
        AckTable::node_type node = std::move(spareAcks_.back());
        spareAcks_.pop_back();
        node.key() = id;
        node.mapped() = std::move(ack);
        acks_.insert(std::move(node));
    }

    PendingAck takeAck(AckTable::iterator it) {
        AckTable::node_type node = acks_.extract(it);
        PendingAck ack = std::move(node.mapped());
        node.mapped() = PendingAck{};
        if (spareAcks_.size() < kSpareAcks) spareAcks_.push_back(std::move(node));
        return ack;
    }

    void checkFrameSizes() const {
        const std::size_t limit = options_.maxFrameBytes;
        if (limit == 0) return;
        if (scratch_.size() > limit) throw FrameTooLarge(scratch_.size(), limit);
        for (const QByteArray& attachment : scratchAttachments_) {
            const auto bytes = static_cast<std::size_t>(pollingBinaryLength(attachment.size()));
            if (bytes > limit) throw FrameTooLarge(bytes, limit);
        }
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
        if (out.ackId) {
            if (const auto found = acks_.find(*out.ackId); found != acks_.end()) found->second.sent = true;
        }
        engine_.send(EngineFrame::textPacket(std::move(out.text)));
        for (QByteArray& attachment : out.attachments)
            engine_.send(EngineFrame::binaryMessage(std::move(attachment)));
    }

    // The emits of a session that ended and are known never to have gone out wait for the next session
    // as emits made while disconnected do, ahead of those: their packets go to the buffer's front, in
    // order, and their acknowledgements count as unsent again. Other packets (the namespace's connect and
    // disconnect) belong to the session that ended.
    void keepUnsent(const std::vector<EngineFrame>& unsent) {
        std::vector<Outgoing> kept;
        std::size_t attachmentsDue = 0;
        bool dropping = false;
        for (const EngineFrame& frame : unsent) {
            if (frame.isBinary) {
                if (attachmentsDue == 0) continue;
                --attachmentsDue;
                if (!dropping) kept.back().attachments.push_back(frame.binary);
                continue;
            }
            attachmentsDue = 0;
            SioHeader header;
            const std::string_view text = frame.text;
            if (text.empty() || text[0] != static_cast<char>(EnginePacketType::message) ||
                decodeSioHeader(text.substr(1), header) || header.nsp != "/" ||
                (header.type != SioPacketType::event && header.type != SioPacketType::binaryEvent))
                continue;
            attachmentsDue = header.attachments;
            // A call whose caller gave up is not sent again.
            dropping = false;
            if (header.id) {
                const auto found = acks_.find(*header.id);
                if (found == acks_.end()) {
                    dropping = true;
                    continue;
                }
                found->second.sent = false;
            }
            kept.push_back(Outgoing{frame.text, {}, header.id});
        }
        if (kept.empty()) return;
        sendBuffer_.insert(sendBuffer_.begin(), std::make_move_iterator(kept.begin()),
                           std::make_move_iterator(kept.end()));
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
            const auto next = std::next(it);
            if (it->second.sent) takeAck(it);
            it = next;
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

    void fire(std::string_view event, const Json& data) {
        const auto found = listeners_.find(event);
        if (found == listeners_.end()) return;
        // Held here: listeners may remove listeners, or destroy the socket, while they run.
        const std::shared_ptr<ListenerList<Listener>> list = found->second;
        list->dispatch(alive_.token(),
                       [&](const Listener& fn) { guarded("listener of", event, [&] { fn(data); }); });
    }

    Options options_;
    bool subscribed_ = false;
    bool connectSent_ = false;
    bool connected_ = false;
    bool disposed_ = false;
    QString sid_;

    static constexpr std::size_t kSpareAcks = 64;
    AckId nextAckId_ = 0;
    AckTable acks_;
    std::vector<AckTable::node_type> spareAcks_;
    std::vector<Outgoing> sendBuffer_;
    std::string scratch_;
    std::vector<QByteArray> scratchAttachments_;

    ListenerId nextListenerId_ = 1;
    std::unordered_map<std::string, std::shared_ptr<ListenerList<Listener>>, NameHash, std::equal_to<>>
        listeners_;
    std::unordered_map<ListenerId, std::string> listenerEvents_;
    std::shared_ptr<ListenerList<std::function<void()>>> openListeners_ =
        std::make_shared<ListenerList<std::function<void()>>>();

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
std::optional<SocketIoSocket::AckId> SocketIoSocket::emit(const QString& event, const Json& payload,
                                                          AckCallback ack) {
    return impl_->emit(event, payload, Impl::PendingAck{std::move(ack), {}, false});
}
std::optional<SocketIoSocket::AckId> SocketIoSocket::emitRawAck(const QString& event, const Json& payload,
                                                                RawAckCallback ack,
                                                                std::size_t maxPayloadBytes) {
    return impl_->emit(event, payload, Impl::PendingAck{{}, std::move(ack), false}, maxPayloadBytes);
}
void SocketIoSocket::forgetAck(AckId id) {
    impl_->forgetAck(id);
}

}  // namespace talemo::net::socketio
