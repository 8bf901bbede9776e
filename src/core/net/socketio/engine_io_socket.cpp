#include "core/net/socketio/engine_io_socket.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/json/codec.h"
#include "core/json/json_fwd.h"
#include "core/json/nesting.h"
#include "core/logging/app_logger.h"
#include "core/net/socketio/polling_transport.h"
#include "core/net/socketio/websocket_transport.h"
#include "core/state/clock.h"

namespace talemo::net::socketio {
namespace {

const QString kWebSocket = QStringLiteral("websocket");
const QString kPolling = QStringLiteral("polling");

constexpr std::string_view kProbe = "probe";

using namespace std::chrono_literals;

// The server's heartbeat times are taken within these bounds: the ping-timeout watchdog waits for their
// sum, which must fit the int of milliseconds a Qt timer takes (about 24.8 days) or it is never armed.
constexpr std::chrono::milliseconds kMinHeartbeatTime = 1ms;
constexpr std::chrono::milliseconds kMaxHeartbeatTime = 6h;
static_assert(2 * kMaxHeartbeatTime.count() <= std::numeric_limits<int>::max());

// A non-negative integer of milliseconds, clamped to the heartbeat bounds (logged when it was outside).
bool readMillis(const Json& open, const char* key, std::chrono::milliseconds& out) {
    const auto it = open.find(key);
    if (it == open.end() || !it->is_number_integer()) return false;
    std::uint64_t ms = 0;
    if (it->is_number_unsigned()) {
        ms = it->get<std::uint64_t>();
    } else if (const auto signedMs = it->get<std::int64_t>(); signedMs >= 0) {
        ms = static_cast<std::uint64_t>(signedMs);
    } else {
        return false;
    }
    const auto min = static_cast<std::uint64_t>(kMinHeartbeatTime.count());
    const auto max = static_cast<std::uint64_t>(kMaxHeartbeatTime.count());
    const std::uint64_t clamped = std::clamp(ms, min, max);
    if (clamped != ms) {
        logging::AppLogger::root().warning(
            QStringLiteral("engine.io open: %1 %2 ms out of range, using %3 ms")
                .arg(QLatin1String(key), QString::number(ms), QString::number(clamped)));
    }
    out = std::chrono::milliseconds(static_cast<std::int64_t>(clamped));
    return true;
}

}  // namespace

EngineIoSocket::EngineIoSocket(Handler& handler, QUrl url, QString path, QStringList transports,
                               state::Clock& clock)
    : handler_(handler),
      url_(std::move(url)),
      path_(std::move(path)),
      transports_(std::move(transports)),
      context_(std::make_unique<QObject>()),
      heartbeat_(clock.createTimer([this] {
          if (state_ == State::open) closeWith(QStringLiteral("ping timeout"), false);
      })) {}

EngineIoSocket::~EngineIoSocket() = default;

QString EngineIoSocket::transportName() const {
    if (state_ != State::open || !transport_) return {};
    return transport_->name();
}

std::unique_ptr<EngineTransport> EngineIoSocket::makeTransport(const QString& name) {
    EngineTransportSink& sink = *this;
    std::unique_ptr<EngineTransport> transport;
    if (name == kWebSocket) transport = std::make_unique<WebSocketTransport>(sink);
    if (name == kPolling) transport = std::make_unique<PollingTransport>(sink);
    if (transport) transport->setHeaders(headers_);
    return transport;
}

void EngineIoSocket::open() {
    if (state_ != State::closed) return;
    state_ = State::opening;
    transportIndex_ = -1;
    tryNextTransport(QStringLiteral("no transport"));
}

void EngineIoSocket::tryNextTransport(const QString& lastFailure) {
    transport_.reset();
    while (++transportIndex_ < transports_.size()) {
        const QString& name = transports_[transportIndex_];
        transport_ = makeTransport(name);
        if (!transport_) continue;
        transport_->open(engineUrl(url_, path_, name, {}));
        return;
    }
    // Reported from the event loop, so that open() never calls back into its caller.
    QMetaObject::invokeMethod(
        context_.get(),
        [this, lastFailure] {
            if (state_ != State::opening || transport_) return;
            state_ = State::closed;
            handler_.engineOpenFailed(lastFailure);
        },
        Qt::QueuedConnection);
}

void EngineIoSocket::close() {
    if (state_ == State::closed) return;
    heartbeat_->stop();
    probe_.reset();
    upgrading_ = false;
    if (state_ == State::open && transport_) transport_->closeGracefully(writeBuffer_);
    transport_.reset();
    writeBuffer_.clear();
    sid_.clear();
    state_ = State::closed;
}

void EngineIoSocket::fail(const QString& reason) {
    if (state_ == State::open) closeWith(reason, false);
}

void EngineIoSocket::closeWith(const QString& reason, bool transportGone, std::vector<EngineFrame> unsent) {
    heartbeat_->stop();
    probe_.reset();
    upgrading_ = false;
    if (!transportGone && transport_) transport_->closeGracefully({});
    transport_.reset();
    // What waited in the buffer never reached a transport.
    unsent.insert(unsent.end(), std::make_move_iterator(writeBuffer_.begin()),
                  std::make_move_iterator(writeBuffer_.end()));
    writeBuffer_.clear();
    sid_.clear();
    state_ = State::closed;
    handler_.engineClosed(reason, std::move(unsent));
}

void EngineIoSocket::send(EngineFrame frame) {
    if (state_ != State::open) return;
    writeBuffer_.push_back(std::move(frame));
    flush();
}

void EngineIoSocket::sendText(std::string_view wire) {
    if (state_ != State::open) return;
    if (writeBuffer_.empty() && !upgrading_ && transport_ && transport_->writable()) {
        transport_->writeText(wire);
        return;
    }
    writeBuffer_.push_back(EngineFrame::textPacket(std::string(wire)));
    flush();
}

void EngineIoSocket::flush() {
    if (state_ != State::open || upgrading_ || !transport_ || writeBuffer_.empty() || !transport_->writable())
        return;
    std::size_t count = writeBuffer_.size();
    if (transport_->isPolling() && maxPayload_ > 0) {
        // A polling body stays within the server's payload limit; one packet always goes.
        qsizetype size = 0;
        count = 0;
        for (const EngineFrame& frame : writeBuffer_) {
            size += pollingLength(frame) + (count > 0 ? 1 : 0);
            if (count > 0 && size > maxPayload_) break;
            ++count;
        }
    }
    transport_->write(std::span<const EngineFrame>(writeBuffer_.data(), count));
    writeBuffer_.erase(writeBuffer_.begin(), writeBuffer_.begin() + static_cast<std::ptrdiff_t>(count));
}

void EngineIoSocket::restartHeartbeat() {
    heartbeat_->start(pingInterval_ + pingTimeout_);
}

void EngineIoSocket::transportOpened(EngineTransport& transport) {
    if (&transport != probe_.get()) return;
    const EngineFrame ping = EngineFrame::packet(EnginePacketType::ping, kProbe);
    probe_->write(std::span<const EngineFrame>(&ping, 1));
}

void EngineIoSocket::transportText(EngineTransport& transport, std::string_view packet) {
    if (&transport == probe_.get()) {
        probeReplied(packet);
        return;
    }
    if (&transport != transport_.get()) return;
    if (state_ == State::opening) {
        if (!packet.empty() && packet[0] == static_cast<char>(EnginePacketType::open)) {
            handleOpen(packet.substr(1));
        } else {
            tryNextTransport(QStringLiteral("parse error"));
        }
        return;
    }
    handlePacket(packet);
}

void EngineIoSocket::handleOpen(std::string_view data) {
    // A text nested deeper than the limit is not parsed: refused below like any other that is not an object.
    Json open;
    if (!json::nestsDeeperThan(data)) json::tryParseJson(data, open);
    const auto sid = open.is_object() ? open.find("sid") : open.end();
    if (!open.is_object() || sid == open.end() || !sid->is_string() ||
        sid->get_ref<const std::string&>().empty() || !readMillis(open, "pingInterval", pingInterval_) ||
        !readMillis(open, "pingTimeout", pingTimeout_)) {
        tryNextTransport(QStringLiteral("parse error"));
        return;
    }
    maxPayload_ = 0;
    if (const auto max = open.find("maxPayload"); max != open.end() && max->is_number_integer()) {
        maxPayload_ = static_cast<qsizetype>(std::max<std::int64_t>(0, max->get<std::int64_t>()));
    }
    bool offersWebSocket = false;
    if (const auto upgrades = open.find("upgrades"); upgrades != open.end() && upgrades->is_array()) {
        for (const auto& name : *upgrades) {
            if (name.is_string() && name.get_ref<const std::string&>() == "websocket") offersWebSocket = true;
        }
    }
    sid_ = QString::fromStdString(sid->get_ref<const std::string&>());
    transport_->setSid(sid_);
    state_ = State::open;
    restartHeartbeat();

    const auto alive = alive_.token();
    handler_.engineOpened();
    if (!alive || state_ != State::open) return;
    flush();
    if (transport_->isPolling() && offersWebSocket && transports_.contains(kWebSocket)) {
        probe_ = makeTransport(kWebSocket);
        probe_->open(engineUrl(url_, path_, kWebSocket, sid_));
    }
}

void EngineIoSocket::handlePacket(std::string_view packet) {
    if (packet.empty()) {
        closeWith(QStringLiteral("parse error"), false);
        return;
    }
    switch (static_cast<EnginePacketType>(packet[0])) {
        case EnginePacketType::message:
            handler_.engineMessage(packet.substr(1));
            return;
        case EnginePacketType::ping: {
            restartHeartbeat();
            send(EngineFrame::packet(EnginePacketType::pong));
            return;
        }
        case EnginePacketType::close:
            closeWith(QStringLiteral("transport close"), true);
            return;
        case EnginePacketType::open:
        case EnginePacketType::pong:
        case EnginePacketType::upgrade:
        case EnginePacketType::noop:
            return;
    }
    closeWith(QStringLiteral("parse error"), false);
}

void EngineIoSocket::transportBinary(EngineTransport& transport, QByteArray data) {
    if (&transport != transport_.get() || state_ != State::open) return;
    handler_.engineBinary(std::move(data));
}

void EngineIoSocket::probeReplied(std::string_view packet) {
    if (upgrading_ || packet.size() != kProbe.size() + 1 ||
        packet[0] != static_cast<char>(EnginePacketType::pong) || packet.substr(1) != kProbe) {
        dropProbe();
        return;
    }
    // The server answered the probe: stop polling once the requests in flight are done, then switch.
    upgrading_ = true;
    transport_->pause([this] { finishUpgrade(); });
}

void EngineIoSocket::finishUpgrade() {
    if (!probe_ || !upgrading_ || state_ != State::open) return;
    transport_ = std::move(probe_);
    upgrading_ = false;
    const EngineFrame upgrade = EngineFrame::packet(EnginePacketType::upgrade);
    transport_->write(std::span<const EngineFrame>(&upgrade, 1));
    flush();
}

void EngineIoSocket::dropProbe() {
    probe_.reset();
    if (upgrading_) {
        upgrading_ = false;
        if (transport_) transport_->resume();
        flush();
    }
}

void EngineIoSocket::transportDrained(EngineTransport& transport) {
    if (&transport == transport_.get()) flush();
}

void EngineIoSocket::transportEnded(EngineTransport& transport, TransportEnd how) {
    if (&transport == probe_.get()) {
        dropProbe();
        return;
    }
    if (&transport != transport_.get()) return;
    if (state_ == State::opening) {
        tryNextTransport(transport.isPolling() ? QStringLiteral("xhr poll error")
                                               : QStringLiteral("websocket error"));
        return;
    }
    closeWith(
        how == TransportEnd::closed ? QStringLiteral("transport close") : QStringLiteral("transport error"),
        true, transport.takeUnsent());
}

}  // namespace talemo::net::socketio
