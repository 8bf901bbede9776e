#include "features/calls/rooms/call_rooms_controller.h"

#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/contracts/server.gen.h"
#include "core/json/instant.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/net_providers.h"
#include "core/net/ops/call_room_ops.h"
#include "core/net/ops/call_room_results.gen.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/ref.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/rooms/call_room_links.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/shell_slots/shell_slots.h"

namespace talemo::calls {

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

std::optional<QString> textOf(const Json& payload, const char* key) {
    const auto it = payload.find(key);
    if (it == payload.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

template <typename T>
std::optional<T> recordOf(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    try {
        return T::fromJson(json);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<json::Instant> localTimeOf(const Json& payload, const char* key) {
    const auto text = textOf(payload, key);
    if (!text || text->isEmpty()) return std::nullopt;
    const auto at = json::Instant::tryParse(*text);
    if (!at) return std::nullopt;
    return at->toLocal();
}

}  // namespace

const state::NotifierProvider<CallRoomsController> callRoomsControllerProvider("callRoomsControllerProvider");

QString knockKey(const QString& roomId, const QString& userId) {
    return roomId + QLatin1Char('\n') + userId;
}

std::optional<contracts::CallRoomPayload> CallRoomsState::roomOfChannel(const QString& channelId) const {
    for (const auto& room : rooms)
        if (room.channelId == channelId) return room;
    return std::nullopt;
}

std::vector<contracts::CallRoomKnockPayload> CallRoomsState::knocksOf(const QString& roomId) const {
    std::vector<contracts::CallRoomKnockPayload> out;
    for (const auto& k : knocks)
        if (k.roomId == roomId) out.push_back(k);
    return out;
}

Millis CallRoomsState::waited(const contracts::CallRoomKnockPayload& knock, Millis now) const {
    const auto at = arrivals.find(knockKey(knock.roomId, knock.user.id));
    if (at == arrivals.end()) return Millis{0};
    return std::max(Millis{0}, now - at->second);
}

CallRoomsController::CallRoomsController() : listeners_(std::make_shared<std::map<int, NoticeListener>>()) {}

CallRoomsController::~CallRoomsController() = default;

CallRoomsState CallRoomsController::build() {
    ++generation_;
    endBuild();
    clock_ = ref().read(state::clockProvider);
    userId_ = ref().select(accounts::authControllerProvider,
                           [](const accounts::AuthState& s) -> std::optional<QString> {
                               return s.user ? std::optional<QString>(s.user->id) : std::nullopt;
                           });
    ref().onDispose([this] { endBuild(); });
    if (!userId_) return {};
    gateway_.attach(ref());
    subscribe();
    auto isReady = [](const net::GatewayConnectionState& s) {
        return s.connected && s.features.contains(QStringLiteral("callRooms"));
    };
    ref().listen(
        net::gatewayConnectionProvider,
        [this, isReady](const net::GatewayConnectionState* previous,
                        const net::GatewayConnectionState& next) {
            if (isReady(next) && (!previous || !isReady(*previous))) {
                const state::Owner owner(aliveToken());
                state::spawnFor(owner)(refresh(), QStringLiteral("callRooms refresh"));
            }
        },
        true);
    return {};
}

void CallRoomsController::endBuild() {
    gateway_.end();
    requestTimer_.reset();
    sweepTimer_.reset();
}

void CallRoomsController::subscribe() {
    gateway_.on("call-room:updated", [this](const Json& p) { onUpdated(p); });
    gateway_.on("call-room:closed", [this](const Json& p) { onClosed(p); });
    gateway_.on("call-room:removed", [this](const Json& p) { onRemoved(p); });
    gateway_.on("call-room:knock", [this](const Json& p) { onKnock(p); });
    gateway_.on("call-room:knock-gone", [this](const Json& p) { onKnockGone(p); });
    gateway_.on("call-room:answered", [this](const Json& p) { onAnswered(p); });
    gateway_.on("call-room:turn-off", [this](const Json& p) { onTurnOff(p); });
    gateway_.on("call-rooms:showcase", [this](const Json& p) { onShowcase(p); });
}

bool CallRoomsController::served() const {
    const auto port = ref().read(net::gatewayPortProvider);
    return port && port->hasFeature(QStringLiteral("callRooms"));
}

Millis CallRoomsController::now() const {
    return clock_ ? clock_->monotonicNow() : Millis{0};
}

std::function<void()> CallRoomsController::listenNotices(NoticeListener listener) {
    const int id = nextListener_++;
    listeners_->emplace(id, std::move(listener));
    return [weak = std::weak_ptr<std::map<int, NoticeListener>>(listeners_), id] {
        if (auto list = weak.lock()) list->erase(id);
    };
}

void CallRoomsController::raise(const CallRoomNotice& notice) {
    // A listener may remove itself (or another) while it runs.
    const auto list = listeners_;
    std::vector<int> ids;
    for (const auto& [id, _] : *list) ids.push_back(id);
    for (const int id : ids) {
        const auto it = list->find(id);
        if (it == list->end()) continue;
        const NoticeListener listener = it->second;
        listener(notice);
    }
}

QCoro::Task<> CallRoomsController::refresh() {
    if (!served()) co_return;
    const auto generation = generation_;
    try {
        auto asking = state::owned(aliveToken(), ref().read(net::callRoomOpsProvider).callRoomMine());
        net::OwnCallRooms mine = co_await asking;
        if (generation != generation_) co_return;
        CallRoomsState next = state();
        next.rooms.assign(mine.rooms.begin(), mine.rooms.end());
        next.arrivals.clear();
        const Millis at = now();
        for (const auto& k : mine.knocks) {
            const QString key = knockKey(k.roomId, k.user.id);
            const auto kept = state().arrivals.find(key);
            next.arrivals[key] = kept != state().arrivals.end() ? kept->second : at;
        }
        next.knocks.assign(mine.knocks.begin(), mine.knocks.end());
        next.loaded = true;
        setState(std::move(next));
        armKnockSweep();
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().warning(QStringLiteral("callRooms.mine.failed: ") + state::errorText(std::current_exception()));
    }
}

void CallRoomsController::upsert(const contracts::CallRoomPayload& room) {
    CallRoomsState next = state();
    std::optional<contracts::CallRoomPayload> before;
    std::vector<contracts::CallRoomPayload> rooms;
    for (auto& r : next.rooms) {
        if (r.id == room.id)
            before = r;
        else
            rooms.push_back(r);
    }
    rooms.push_back(room);
    next.rooms = std::move(rooms);
    setState(std::move(next));
    if (before && userId_ && before->hostId != userId_ && room.hostId == userId_)
        raise(CallRoomHostNotice{room.name});
}

void CallRoomsController::drop(const QString& roomId, CallRoomsState& next) const {
    std::erase_if(next.rooms, [&](const auto& r) { return r.id == roomId; });
    std::erase_if(next.knocks, [&](const auto& k) { return k.roomId == roomId; });
    for (auto it = next.arrivals.begin(); it != next.arrivals.end();)
        it = it->first.startsWith(roomId + QLatin1Char('\n')) ? next.arrivals.erase(it) : std::next(it);
    if (next.request && next.request->roomId == roomId) next.request.reset();
}

void CallRoomsController::onUpdated(const Json& payload) {
    if (const auto room = recordOf<contracts::CallRoomPayload>(payload)) upsert(*room);
}

void CallRoomsController::onClosed(const Json& payload) {
    if (!payload.is_object()) return;
    const auto roomId = textOf(payload, "roomId");
    if (!roomId) return;
    const auto request = state().request;
    CallRoomsState next = state();
    drop(*roomId, next);
    if (request && request->roomId == *roomId) {
        requestTimer_.reset();
        next.request = request->copyWith(CallRoomRequestStatus::closed);
    }
    setState(std::move(next));
    const bool byMe = closing_.remove(*roomId);
    raise(CallRoomClosedNotice{textOf(payload, "name").value_or(QString()),
                               textOf(payload, "reason").value_or(QStringLiteral("host")), byMe});
}

void CallRoomsController::onRemoved(const Json& payload) {
    if (!payload.is_object()) return;
    const auto roomId = textOf(payload, "roomId");
    if (!roomId) return;
    CallRoomsState next = state();
    drop(*roomId, next);
    setState(std::move(next));
    raise(CallRoomRemovedNotice{textOf(payload, "name").value_or(QString())});
}

void CallRoomsController::onKnock(const Json& payload) {
    const auto knock = recordOf<contracts::CallRoomKnockPayload>(payload);
    if (!knock) return;
    CallRoomsState next = state();
    const QString key = knockKey(knock->roomId, knock->user.id);
    const auto same = [&](const auto& k) { return k.roomId == knock->roomId && k.user.id == knock->user.id; };
    const bool fresh = std::none_of(next.knocks.begin(), next.knocks.end(), same);
    std::erase_if(next.knocks, same);
    next.knocks.push_back(*knock);
    next.arrivals[key] = now();
    setState(std::move(next));
    if (fresh) raise(CallRoomKnockNotice{});
    armKnockSweep();
}

void CallRoomsController::onKnockGone(const Json& payload) {
    if (!payload.is_object()) return;
    const auto roomId = textOf(payload, "roomId");
    const auto userId = textOf(payload, "userId");
    if (!roomId || !userId) return;
    CallRoomsState next = state();
    std::erase_if(next.knocks, [&](const auto& k) { return k.roomId == *roomId && k.user.id == *userId; });
    next.arrivals.erase(knockKey(*roomId, *userId));
    setState(std::move(next));
}

void CallRoomsController::onAnswered(const Json& payload) {
    if (!payload.is_object()) return;
    const auto roomId = textOf(payload, "roomId");
    if (!roomId) return;
    // A request known only by its code takes this room only when the answer's room carries that code.
    if (payload.contains("room") && payload.at("room").is_object())
        if (const auto code = textOf(payload.at("room"), "code")) bindRequestRoom(*roomId, *code);
    const auto admitted = payload.find("admitted");
    if (admitted != payload.end() && admitted->is_boolean() && admitted->get<bool>()) {
        const auto room = payload.contains("room") ? recordOf<contracts::CallRoomPayload>(payload.at("room"))
                                                   : std::nullopt;
        if (!room) return;
        // Only the user's own request of this room (even one that ran out) goes in by itself; any other
        // admission is told and the user chooses.
        const bool asked = state().request && state().request->roomId == *roomId;
        if (asked) {
            requestTimer_.reset();
            CallRoomsState next = state();
            next.request.reset();
            setState(std::move(next));
        }
        if (!asked && withdrawn_.contains(*roomId)) {
            // Let in after the user took the request back: the user is not coming.
            state::spawnFor(aliveToken())(withdraw(*roomId), QStringLiteral("callRooms knock cancel"));
            return;
        }
        upsert(*room);
        if (asked)
            raise(CallRoomAdmittedNotice{*room});
        else
            raise(CallRoomLetInNotice{*room});
        return;
    }
    const auto request = state().request;
    if (!request || request->roomId != *roomId) return;
    requestTimer_.reset();
    forgetMicClosed(*request);
    const bool closed = textOf(payload, "reason") == QStringLiteral("closed");
    CallRoomsState next = state();
    next.request = request->copyWith(closed ? CallRoomRequestStatus::closed : CallRoomRequestStatus::declined,
                                     localTimeOf(payload, "retryAt"));
    setState(std::move(next));
}

void CallRoomsController::onTurnOff(const Json& payload) {
    if (!payload.is_object()) return;
    const QString what = textOf(payload, "what").value_or(QString());
    log().info(QStringLiteral("callRooms.turnOff what=") + what);
    auto& voice = ref().read(voice::voiceControllerProvider.notifier());
    if (what == QStringLiteral("mic")) {
        state::spawnFor(voice.aliveToken())(voice.setSelfMuted(true), QStringLiteral("callRooms turn off"));
    } else if (what == QStringLiteral("camera")) {
        if (ref().read(voice::voiceControllerProvider).camera.enabled)
            state::spawnFor(voice.aliveToken())(voice.toggleCamera(), QStringLiteral("callRooms turn off"));
    } else if (what == QStringLiteral("screen")) {
        state::spawnFor(voice.aliveToken())(voice.stopScreenShare(), QStringLiteral("callRooms turn off"));
    }
}

void CallRoomsController::onShowcase(const Json& payload) {
    if (!payload.is_object()) return;
    const auto serverId = textOf(payload, "serverId");
    if (!serverId) return;
    auto& servers = ref().read(servers::serversControllerProvider.notifier());
    if (servers.shownServer() == serverId) servers.refreshMyPermissions(serverId);
}

void CallRoomsController::armKnockSweep() {
    sweepTimer_.reset();
    if (state().knocks.empty() || !clock_) return;
    const Millis at = now();
    Millis earliest = Millis::max();
    for (const auto& k : state().knocks) {
        const auto arrived = state().arrivals.find(knockKey(k.roomId, k.user.id));
        const Millis end = (arrived != state().arrivals.end() ? arrived->second : at) + knockLife;
        earliest = std::min(earliest, end);
    }
    Millis delay = earliest - at;
    delay = delay < Millis{0} ? Millis{0} : delay + Millis{50};
    const auto alive = aliveToken();
    const auto generation = generation_;
    sweepTimer_ = clock_->createTimer([this, alive, generation] {
        if (!alive || generation != generation_) return;
        sweepKnocks();
    });
    sweepTimer_->start(delay);
}

void CallRoomsController::sweepKnocks() {
    const Millis at = now();
    CallRoomsState next = state();
    std::erase_if(next.knocks, [&](const auto& k) {
        const auto arrived = next.arrivals.find(knockKey(k.roomId, k.user.id));
        const Millis end = (arrived != next.arrivals.end() ? arrived->second : at) + knockLife;
        return end <= at;
    });
    if (next.knocks.size() != state().knocks.size()) {
        std::map<QString, Millis> kept;
        for (const auto& k : next.knocks) {
            const QString key = knockKey(k.roomId, k.user.id);
            if (const auto it = next.arrivals.find(key); it != next.arrivals.end())
                kept.emplace(key, it->second);
        }
        next.arrivals = std::move(kept);
        setState(std::move(next));
    }
    armKnockSweep();
}

void CallRoomsController::startRequest(std::optional<QString> roomId, std::optional<QString> code,
                                       std::optional<QString> name, std::optional<QString> channelId,
                                       bool viaLink) {
    requestTimer_.reset();
    if (roomId) withdrawn_.remove(*roomId);
    if (state().request && state().request->code != code) forgetMicClosed(*state().request);
    contracts::CallRoomRequest request;
    request.roomId = roomId ? *roomId : QStringLiteral("code:") + code.value_or(QString());
    request.code = std::move(code);
    request.channelId = std::move(channelId);
    request.name = std::move(name);
    request.status = CallRoomRequestStatus::waiting;
    request.askedAt = json::Instant::fromMilliseconds(clock_ ? clock_->wallNowMs() : 0, false);
    request.viaLink = viaLink;
    CallRoomsState next = state();
    next.request = std::move(request);
    next.requestSince = now();
    setState(std::move(next));
    if (!clock_) return;
    const auto alive = aliveToken();
    requestTimer_ = clock_->createTimer([this, alive] {
        if (!alive) return;
        const auto& current = state().request;
        if (!current || current->status != CallRoomRequestStatus::waiting) return;
        // A request that ran out may still be let in later, and that join is still the one the request
        // asked for: its closed microphone stays until the request is answered, taken back or replaced, or
        // the user joins the room from its card.
        CallRoomsState next = state();
        next.request = current->copyWith(CallRoomRequestStatus::expired);
        setState(std::move(next));
    });
    requestTimer_->start(requestLife);
}

std::optional<contracts::CallRoomPayload> CallRoomsController::letIn(const net::CallRoomEntry& entry) {
    if (!entry.room) return std::nullopt;
    const contracts::CallRoomPayload room = *entry.room;
    upsert(room);
    return room;
}

QCoro::Task<std::optional<contracts::CallRoomPayload>> CallRoomsController::joinByCode(
    QString code, std::optional<QString> name, bool ownJoin) {
    if (ownJoin) micClosedCodes_.remove(code);
    // A text that is no call room code never reaches the server: it is refused as a dead link.
    if (!isCallRoomCode(code)) {
        micClosedCodes_.remove(code);
        throw net::GatewayException(QStringLiteral("call_room_link_dead"));
    }
    net::CallRoomEntry entry;
    try {
        auto joining = state::owned(aliveToken(), ref().read(net::callRoomOpsProvider).callRoomJoin(code));
        entry = co_await joining;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        // A join that did not happen takes the closed microphone with it: a later join of the room is the
        // user's own.
        micClosedCodes_.remove(code);
        throw;
    }
    if (auto room = letIn(entry)) co_return room;
    if (!entry.waiting) micClosedCodes_.remove(code);
    if (entry.waiting) {
        // The waiting answer names the room; without it the room is known once an answer names its code.
        std::optional<QString> roomId;
        if (entry.roomId && !entry.roomId->isEmpty()) roomId = *entry.roomId;
        startRequest(roomId, code, std::move(name), std::nullopt, true);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<contracts::CallRoomPayload>> CallRoomsController::knock(
    contracts::ChannelPayload channel) {
    auto knocking =
        state::owned(aliveToken(), ref().read(net::callRoomOpsProvider).callRoomKnock(channel.id));
    net::CallRoomEntry entry = co_await knocking;
    if (auto room = letIn(entry)) co_return room;
    if (entry.waiting && channel.callRoomId)
        startRequest(*channel.callRoomId, std::nullopt, channel.name, channel.id, false);
    co_return std::nullopt;
}

void CallRoomsController::bindRequestRoom(const QString& roomId, const QString& code) {
    const auto& request = state().request;
    if (!request || !request->roomId.startsWith(QStringLiteral("code:")) || request->code != code) return;
    CallRoomsState next = state();
    next.request->roomId = roomId;
    setState(std::move(next));
}

QCoro::Task<> CallRoomsController::cancelRequest() {
    const auto request = state().request;
    requestTimer_.reset();
    if (request) {
        forgetMicClosed(*request);
        CallRoomsState next = state();
        next.request.reset();
        setState(std::move(next));
    }
    if (!request || request->roomId.startsWith(QStringLiteral("code:"))) co_return;
    withdrawn_.insert(request->roomId);
    auto cancelling = withdraw(request->roomId);
    co_await std::move(cancelling);
}

QCoro::Task<> CallRoomsController::withdraw(QString roomId) {
    try {
        auto cancelling =
            state::owned(aliveToken(), ref().read(net::callRoomOpsProvider).callRoomKnockCancel(roomId));
        co_await cancelling;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().info(QStringLiteral("callRooms.knockCancel.failed: ") +
                   state::errorText(std::current_exception()));
    }
}

QCoro::Task<> CallRoomsController::answer(QString roomId, QString userId, bool admit) {
    auto answering = ref().read(net::callRoomOpsProvider).callRoomAnswer(roomId, admit, userId);
    co_await std::move(answering);
}

QCoro::Task<> CallRoomsController::admitAll(QString roomId) {
    auto answering = ref().read(net::callRoomOpsProvider).callRoomAnswer(roomId, true, std::nullopt, true);
    co_await std::move(answering);
}

QCoro::Task<> CallRoomsController::remove(QString roomId, QString userId) {
    auto removing = ref().read(net::callRoomOpsProvider).callRoomRemove(roomId, userId);
    co_await std::move(removing);
}

QCoro::Task<contracts::CallRoomPayload> CallRoomsController::keep(
    QCoro::Task<contracts::CallRoomPayload> answer) {
    auto answered = state::owned(aliveToken(), std::move(answer));
    contracts::CallRoomPayload room = co_await answered;
    upsert(room);
    co_return room;
}

QCoro::Task<> CallRoomsController::makeHost(QString roomId, QString userId) {
    co_await keep(ref().read(net::callRoomOpsProvider).callRoomMakeHost(roomId, userId));
}

QCoro::Task<> CallRoomsController::turnOff(QString roomId, QString userId, QString what) {
    auto turning = ref().read(net::callRoomOpsProvider).callRoomTurnOff(roomId, userId, what);
    co_await std::move(turning);
}

QCoro::Task<contracts::CallRoomPayload> CallRoomsController::create(bool replace) {
    return keep(ref().read(net::callRoomOpsProvider).callRoomCreate(replace));
}

QCoro::Task<contracts::CallRoomPayload> CallRoomsController::newLink(QString roomId) {
    return keep(ref().read(net::callRoomOpsProvider).callRoomNewLink(roomId));
}

QCoro::Task<> CallRoomsController::setAskWithLink(QString roomId, bool on) {
    co_await keep(ref().read(net::callRoomOpsProvider).callRoomUpdate(roomId, std::nullopt, on));
}

QCoro::Task<> CallRoomsController::rename(QString roomId, QString name) {
    co_await keep(ref().read(net::callRoomOpsProvider).callRoomUpdate(roomId, name));
}

QCoro::Task<> CallRoomsController::close(QString roomId) {
    closing_.insert(roomId);
    try {
        auto closing = state::owned(aliveToken(), ref().read(net::callRoomOpsProvider).callRoomClose(roomId));
        co_await closing;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        closing_.remove(roomId);
        throw;
    }
}

void CallRoomsController::closeMicOnJoin(const QString& code) {
    micClosedCodes_.insert(code);
}

bool CallRoomsController::closesMicOnJoin(const QString& code) const {
    return micClosedCodes_.contains(code);
}

void CallRoomsController::forgetMicClosed(const contracts::CallRoomRequest& request) {
    if (request.code) micClosedCodes_.remove(*request.code);
}

QCoro::Task<> CallRoomsController::open(contracts::CallRoomPayload room, bool chat, bool join,
                                        QWidget* context) {
    state::ProviderContainer* graph = &ref().container();
    const auto alive = aliveToken();
    const auto generation = generation_;
    const QPointer<QWidget> from(context);
    // Taken by the first open of the room that joins, whatever comes of it.
    const bool micClosed = join && micClosedCodes_.remove(room.code);
    try {
        auto loading = state::owned(alive, graph->read(servers::serversControllerProvider.notifier())
                                               .loadServerAndSelect(room.serverId, std::nullopt, false));
        co_await loading;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().warning(QStringLiteral("callRooms.open.failed: ") + state::errorText(std::current_exception()));
        co_return;
    }
    if (generation != generation_) co_return;
    auto& view = graph->read(view::viewControllerProvider.notifier());
    view.selectChannel(room.channelId);
    if (join && chat) view.showVoiceChat();
    if (!join || !from) co_return;
    const auto& voice = graph->read(voice::voiceControllerProvider);
    if (voice.active && voice.active->id == room.channelId) co_return;
    if (micClosed) graph->read(voice::voiceControllerProvider.notifier()).closeMicOnJoin(room.channelId);
    // Joined the way every join runs: with the switch question when the user is elsewhere in voice.
    shell_slots::openShell(shell_slots::ShellOpener::joinVoiceChannel, *graph, from,
                           {.serverId = room.serverId, .channelId = room.channelId, .name = room.name});
}

const state::ProviderFamily<std::optional<contracts::CallRoomPayload>, QString> callRoomOfChannelProvider(
    "callRoomOfChannelProvider",
    [](state::Ref& ref, const QString& channelId) -> std::optional<contracts::CallRoomPayload> {
        return ref.select(callRoomsControllerProvider,
                          [channelId](const CallRoomsState& s) { return s.roomOfChannel(channelId); });
    },
    state::Disposal::autoDispose);

const state::Provider<std::optional<contracts::CallRoomPayload>> myCallRoomProvider(
    "myCallRoomProvider", [](state::Ref& ref) -> std::optional<contracts::CallRoomPayload> {
        const auto rooms =
            ref.select(callRoomsControllerProvider, [](const CallRoomsState& s) { return s.rooms; });
        if (rooms.empty()) return std::nullopt;
        const auto active = ref.select(voice::voiceControllerProvider, [](const voice::VoiceUiState& s) {
            return s.active ? std::optional<QString>(s.active->id) : std::nullopt;
        });
        const auto me = ref.select(accounts::authControllerProvider, [](const accounts::AuthState& s) {
            return s.user ? std::optional<QString>(s.user->id) : std::nullopt;
        });
        for (const auto& room : rooms)
            if (active && room.channelId == *active) return room;
        for (const auto& room : rooms)
            if (room.creatorId && me && *room.creatorId == *me) return room;
        return std::nullopt;
    });

const state::Provider<bool> guestStreamCappedProvider(
    "guestStreamCappedProvider",
    [](state::Ref& ref) {
        const bool guest = ref.select(accounts::authControllerProvider, [](const accounts::AuthState& s) {
            return s.user && s.user->guestAccount;
        });
        if (!guest) return false;
        const auto active = ref.select(voice::voiceControllerProvider, [](const voice::VoiceUiState& s) {
            return s.active ? std::optional<QString>(s.active->id) : std::nullopt;
        });
        if (!active) return false;
        return ref.select(callRoomsControllerProvider, [id = *active](const CallRoomsState& s) {
            return s.roomOfChannel(id).has_value();
        });
    },
    state::Disposal::autoDispose);

}  // namespace talemo::calls
