#include "features/calls/rooms/guest_session.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <nlohmann/json.hpp>

#include "core/json/instant.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/net_providers.h"
#include "core/net/ops/call_room_ops.h"
#include "core/net/ops/member_ops.h"
#include "core/net/rest/registration_status.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/secure_store.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/invites/invite_errors.h"
#include "features/invites/invite_providers.h"
#include "features/servers/channel_layout.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"

namespace talemo::calls {

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

const QString secureService = QStringLiteral("talemo");

QString pendingKey(const QString& userId) {
    return QStringLiteral("guest.pending.") + userId;
}

std::optional<QString> activeChannelOf(const voice::VoiceUiState& s) {
    return s.active ? std::optional<QString>(s.active->id) : std::nullopt;
}

std::optional<QString> guestIdOf(const accounts::AuthState& s) {
    return s.user && s.user->guestAccount ? std::optional<QString>(s.user->id) : std::nullopt;
}

}  // namespace

std::optional<QString> guestNameOf(const QString& text) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString name = text.trimmed();
    name.replace(spaces, QStringLiteral(" "));
    int count = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    while (graphemes.toNextBoundary() != -1) ++count;
    if (count < 2 || count > 32) return std::nullopt;
    return name;
}

std::optional<int> inviteDaysLeft(const std::optional<QDateTime>& expiresAt, const QDateTime& now) {
    if (!expiresAt) return std::nullopt;
    const qint64 minutes = now.msecsTo(*expiresAt) / 60'000;
    if (minutes <= 0) return 0;
    return int((minutes + 1439) / 1440);
}

QString guestEndedOf(const QString& refusal) {
    if (refusal == QStringLiteral("call_room_removed") || refusal == QStringLiteral("call_room_banned"))
        return QStringLiteral("removed");
    if (refusal == QStringLiteral("call_room_link_dead") || refusal == QStringLiteral("call_room_not_found"))
        return QStringLiteral("link");
    if (refusal == QStringLiteral("call_room_full")) return QStringLiteral("full");
    if (refusal == QStringLiteral("call_room_guests_off")) return QStringLiteral("guestsOff");
    if (refusal == QStringLiteral("call_room_day")) return QStringLiteral("day");
    return QStringLiteral("host");
}

QByteArray pendingRegistrationBytes(const contracts::PendingRegistration& pending, std::int64_t since) {
    Json out = pending.toJson();
    out["since"] = since;
    return QByteArray::fromStdString(out.dump());
}

std::optional<std::pair<contracts::PendingRegistration, std::int64_t>> pendingRegistrationOf(
    const QByteArray& bytes) {
    if (bytes.isEmpty()) return std::nullopt;
    try {
        const Json value = Json::parse(bytes.toStdString());
        if (!value.is_object()) return std::nullopt;
        const auto since = value.find("since");
        if (since == value.end() || !since->is_number_integer()) return std::nullopt;
        return std::make_pair(contracts::PendingRegistration::fromJson(value), since->get<std::int64_t>());
    } catch (...) {
        return std::nullopt;
    }
}

GuestSession::GuestSession() = default;

GuestSession::~GuestSession() {
    endBuild();
}

void GuestSession::endBuild() {
    poll_.reset();
    if (unlistenNotices_) unlistenNotices_();
    unlistenNotices_ = nullptr;
    checking_ = false;
}

bool GuestSession::current(std::uint64_t generation) const {
    return generation == generation_;
}

GuestState GuestSession::build() {
    ++generation_;
    endBuild();
    clock_ = ref().read(state::clockProvider);
    userId_ = ref().select(accounts::authControllerProvider, guestIdOf);
    entered_ = false;
    ref().onDispose([this] { endBuild(); });
    if (!userId_) return {};
    const auto alive = aliveToken();
    unlistenNotices_ = ref()
                           .read(callRoomsControllerProvider.notifier())
                           .listenNotices([this, alive](const CallRoomNotice& notice) {
                               if (!alive || !state().entry || !state().entry->isCallRoom()) return;
                               std::optional<QString> ended;
                               if (const auto* closed = std::get_if<CallRoomClosedNotice>(&notice))
                                   ended = closed->reason;
                               else if (std::holds_alternative<CallRoomRemovedNotice>(notice))
                                   ended = QStringLiteral("removed");
                               if (!ended) return;
                               log().info(QStringLiteral("guest session.call.ended: ") + *ended);
                               remember(state().entry->copyWith(
                                   {.ended = [e = *ended] { return std::optional<QString>(e); }}));
                               GuestState next = state();
                               next.inviteAlive = false;
                               setState(std::move(next));
                           });
    ref().listen(
        voice::voiceControllerProvider,
        [this, alive](const voice::VoiceUiState* before, const voice::VoiceUiState& now) {
            if (!alive) return;
            const auto was = before ? activeChannelOf(*before) : std::nullopt;
            const auto is = activeChannelOf(now);
            if (was != is) voiceMoved(was, is);
        },
        false);
    ref().listen(
        servers::serversControllerProvider,
        [this, alive](const servers::ServersState*, const servers::ServersState&) {
            if (alive) seen();
        },
        false);
    ref().listen(
        servers::activeServerDetailProvider,
        [this, alive](const servers::DetailPtr*, const servers::DetailPtr&) {
            if (alive) seen();
        },
        false);
    // Loading starts once the first state is in place.
    state::scheduleMicrotask([this, alive, id = *userId_, generation = generation_] {
        if (alive && current(generation))
            state::spawnFor(alive)(load(id, generation), QStringLiteral("guest session load"));
    });
    return {};
}

QCoro::Task<> GuestSession::load(QString userId, std::uint64_t generation) {
    auto loading = state::owned(aliveToken(), accounts::loadGuestEntry(userId));
    const std::optional<GuestEntry> entry = co_await loading;
    if (!current(generation) || userId_ != userId) co_return;
    if (!entry) {
        log().warning(QStringLiteral("guest session.noEntry"));
    } else if (!state().entry && !state().rejoining) {
        // An entry into a room that began meanwhile is newer than the stored one.
        GuestState next = state();
        next.entry = entry;
        const bool inVoice = activeChannelOf(ref().read(voice::voiceControllerProvider)).has_value();
        const bool out = entry->isCallRoom() && !entered_ && !inVoice;
        if (out) next.left = true;
        setState(std::move(next));
        if (!entry->isCallRoom()) {
            seen();
            state::spawnFor(aliveToken())(refreshInvite(), QStringLiteral("guest session refresh"));
        }
        if (out) state::spawnFor(aliveToken())(refreshCall(), QStringLiteral("guest session refresh"));
    }
    // A claim sent before a restart is polled again, as long as it may still be confirmed.
    auto reading = state::owned(aliveToken(), platform::SecureStore::read(secureService, pendingKey(userId)));
    const platform::ReadResult stored = co_await reading;
    if (!current(generation) || userId_ != userId) co_return;
    if (stored.failed()) {
        log().warning(QStringLiteral("guest session.pending.read: ") + stored.error);
        co_return;
    }
    if (const auto pending = pendingRegistrationOf(stored.data)) startPoll(pending->first, pending->second);
}

void GuestSession::voiceMoved(const std::optional<QString>& before, const std::optional<QString>& now) {
    if (!state().entry) return;
    if (now) {
        if (!before) {
            GuestState next = state();
            next.joinedAt = QDateTime::fromMSecsSinceEpoch(clock_->wallNowMs());
            next.left = false;
            setState(std::move(next));
            remember(state().entry->copyWith({.minutes = [] { return std::optional<int>(); },
                                              .ended = [] { return std::optional<QString>(); }}));
        }
        if (state().entry->isCallRoom()) {
            if (const auto room = ref().read(callRoomsControllerProvider).roomOfChannel(*now)) {
                entered_ = true;
                remember(state().entry->copyWith(
                    {.serverId = room->serverId,
                     .channelId = [id = room->channelId] { return std::optional<QString>(id); },
                     .channelName = room->name}));
            }
        }
        return;
    }
    if (!before) return;
    std::optional<int> minutes;
    if (state().joinedAt)
        minutes = int(std::max<qint64>(
                          0, state().joinedAt->msecsTo(QDateTime::fromMSecsSinceEpoch(clock_->wallNowMs()))) /
                      60'000);
    log().info(QStringLiteral("guest session.left minutes=") +
               (minutes ? QString::number(*minutes) : QStringLiteral("null")));
    GuestState next = state();
    next.left = true;
    next.joinedAt = std::nullopt;
    setState(std::move(next));
    remember(state().entry->copyWith({.minutes = [minutes] { return minutes; }}));
    state::spawnFor(aliveToken())(refreshWayBack(), QStringLiteral("guest session refresh"));
}

void GuestSession::seen() {
    if (!state().entry || state().entry->isCallRoom()) return;
    const GuestEntry entry = *state().entry;
    const servers::ServersState& servers = ref().read(servers::serversControllerProvider);
    const auto server =
        std::find_if(servers.servers.begin(), servers.servers.end(),
                     [&](const contracts::ServerPayload& s) { return s.id == entry.serverId; });
    if (server == servers.servers.end()) {
        if (!servers.listed || entered_ || state().left) return;
        log().info(QStringLiteral("guest session.gone"));
        GuestState next = state();
        next.left = true;
        setState(std::move(next));
        state::spawnFor(aliveToken())(refreshWayBack(), QStringLiteral("guest session refresh"));
        return;
    }
    GuestEntry named = entry.copyWith({.serverName = server->name});
    // The server's icon as it is now: one it removed goes from the entry too.
    named.serverIconId = std::optional<QString>(server->iconId);
    remember(named);
    const servers::DetailPtr detail = ref().read(servers::activeServerDetailProvider);
    if (!detail || detail->id != entry.serverId) {
        const view::ViewState& shown = ref().read(view::viewControllerProvider);
        const bool showsIt = shown.view == view::AppView::server && shown.serverId == entry.serverId;
        if (entered_ || showsIt) return;
        // Selected after the change that brought the server is told everywhere; its detail comes back here.
        state::scheduleMicrotask([this, alive = aliveToken(), id = entry.serverId] {
            if (!alive || entered_) return;
            const view::ViewState& now = ref().read(view::viewControllerProvider);
            if (now.view != view::AppView::server || now.serverId != id)
                ref().read(view::viewControllerProvider.notifier()).selectServer(id);
        });
        return;
    }
    std::optional<contracts::ChannelPayload> channel;
    for (const contracts::ChannelPayload& c : servers::sortedChannels(*detail)) {
        const bool wanted = entry.channelId ? c.id == *entry.channelId : c.type == QLatin1String("voice");
        if (wanted) {
            channel = c;
            break;
        }
    }
    if (!channel) return;
    remember(state().entry->copyWith({.channelName = channel->name}));
    if (entered_ || state().left) return;
    entered_ = true;
    log().info(QStringLiteral("guest session.enter channel=") + channel->id);
    state::scheduleMicrotask([this, alive = aliveToken(), id = channel->id, name = channel->name] {
        if (!alive) return;
        auto& view = ref().read(view::viewControllerProvider.notifier());
        view.selectChannel(id);
        view.showVoiceChat();
        auto& voice = ref().read(voice::voiceControllerProvider.notifier());
        state::spawnFor(voice.aliveToken())(voice.joinChannel(id, name),
                                            QStringLiteral("guest session join"));
    });
}

QCoro::Task<> GuestSession::refreshWayBack() {
    if (!state().entry) co_return;
    auto refreshing = state().entry->isCallRoom() ? refreshCall() : refreshInvite();
    co_await std::move(refreshing);
}

QCoro::Task<> GuestSession::refreshInvite() {
    if (!state().entry || state().entry->isCallRoom()) co_return;
    const QString code = state().entry->inviteCode;
    // The preview is read afresh: a paused or expired invite shows at once.
    ref().container().invalidate(invites::invitePreviewProvider(code));
    try {
        auto resolving = state::owned(aliveToken(), ref().read(net::memberOpsProvider).resolveInvite(code));
        const contracts::InvitePreviewPayload preview = co_await resolving;
        if (!state().entry || state().entry->isCallRoom() || state().entry->inviteCode != code) co_return;
        GuestState next = state();
        const auto expires = preview.expiresAt ? json::Instant::tryParse(*preview.expiresAt) : std::nullopt;
        next.inviteExpiresAt = expires ? std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(
                                             expires->millisecondsSinceEpoch(), Qt::UTC))
                                       : std::nullopt;
        next.inviteAlive = !preview.paused;
        // The names as the invite gives them now, for the cards; the stored entry stays as it was.
        GuestEntry::Changes names{.serverName = preview.server.name};
        if (preview.channel) names.channelName = preview.channel->name;
        next.entry = next.entry->copyWith(names);
        setState(std::move(next));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().info(QStringLiteral("guest session.invite.closed: ") +
                   state::errorText(std::current_exception()));
        closeWayBack();
    }
}

void GuestSession::closeWayBack() {
    GuestState next = state();
    next.inviteAlive = false;
    setState(std::move(next));
}

QCoro::Task<> GuestSession::refreshCall() {
    if (!state().entry || !state().entry->callCode) co_return;
    // A stay that ended for a reason has no way back.
    if (state().entry->ended) {
        closeWayBack();
        co_return;
    }
    const QString code = *state().entry->callCode;
    try {
        auto resolving =
            state::owned(aliveToken(), ref().read(net::callRoomOpsProvider).callRoomResolve(code));
        const contracts::CallRoomCardPayload card = co_await resolving;
        if (!state().entry || state().entry->callCode != code) co_return;
        GuestState next = state();
        next.inviteAlive = card.open;
        setState(std::move(next));
        remember(state().entry->copyWith({.channelName = card.name}));
        if (!card.open && card.closeReason)
            remember(state().entry->copyWith(
                {.ended = [r = *card.closeReason] { return std::optional<QString>(r); }}));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().info(QStringLiteral("guest session.call.closed: ") +
                   state::errorText(std::current_exception()));
        closeWayBack();
    }
}

void GuestSession::remember(const GuestEntry& entry) {
    if (state().entry == entry) return;
    GuestState next = state();
    next.entry = entry;
    setState(std::move(next));
    if (userId_)
        state::spawnFor(aliveToken())(accounts::saveGuestEntry(*userId_, entry),
                                      QStringLiteral("guest entry save"));
}

QCoro::Task<GuestCallOutcome> GuestSession::enterCall(QString code, QPointer<QWidget> context) {
    if (!userId_) co_return GuestCallOutcome{};
    const auto alive = aliveToken();
    entered_ = false;
    GuestEntry fresh;
    fresh.callCode = code;
    remember(fresh);
    GuestState next = state();
    next.left = false;
    next.rejoining = true;
    next.inviteAlive = true;
    setState(std::move(next));
    std::optional<contracts::CallRoomPayload> room;
    std::exception_ptr failure;
    try {
        auto joining =
            state::owned(alive, ref().read(callRoomsControllerProvider.notifier()).joinByCode(code));
        room = co_await joining;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log().warning(QStringLiteral("guest session.call.refused: ") + state::errorText(failure));
        const QString ended = guestEndedOf(net::gatewayRefusal(failure).value_or(QString()).trimmed());
        remember(state().entry->copyWith({.ended = [ended] { return std::optional<QString>(ended); }}));
        GuestState out = state();
        out.left = true;
        out.rejoining = false;
        out.inviteAlive = false;
        setState(std::move(out));
        state::spawnFor(aliveToken())(nameCall(code), QStringLiteral("guest session name"));
        co_return GuestCallOutcome{failure};
    }
    GuestState done = state();
    done.rejoining = false;
    setState(std::move(done));
    if (!room) {
        state::spawnFor(aliveToken())(nameCall(code), QStringLiteral("guest session name"));
        co_return GuestCallOutcome{};
    }
    entered_ = true;
    remember(
        state().entry->copyWith({.serverId = room->serverId,
                                 .channelId = [id = room->channelId] { return std::optional<QString>(id); },
                                 .channelName = room->name}));
    log().info(QStringLiteral("guest session.call.enter room=") + room->id);
    // The rooms controller is read again: it is not this session's to keep across the join.
    auto& rooms = ref().read(callRoomsControllerProvider.notifier());
    state::spawnFor(rooms.aliveToken())(rooms.open(*room, true, true, context),
                                        QStringLiteral("guest session open"));
    co_return GuestCallOutcome{};
}

QCoro::Task<> GuestSession::nameCall(QString code) {
    try {
        auto resolving =
            state::owned(aliveToken(), ref().read(net::callRoomOpsProvider).callRoomResolve(code));
        const contracts::CallRoomCardPayload card = co_await resolving;
        if (!state().entry || state().entry->callCode != code) co_return;
        remember(state().entry->copyWith({.channelName = card.name}));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().info(QStringLiteral("guest session.call.name: ") + state::errorText(std::current_exception()));
    }
}

void GuestSession::abandonCall() {
    if (!state().entry || !state().entry->isCallRoom()) return;
    GuestState next = state();
    next.left = true;
    setState(std::move(next));
}

QCoro::Task<GuestCallOutcome> GuestSession::rejoin(QPointer<QWidget> context) {
    if (!state().entry || state().rejoining) co_return GuestCallOutcome{};
    if (!state().entry->isCallRoom()) {
        auto joining = rejoinInvite(*state().entry);
        co_return co_await std::move(joining);
    }
    auto entering = enterCall(*state().entry->callCode, context);
    co_return co_await std::move(entering);
}

QCoro::Task<GuestCallOutcome> GuestSession::rejoinInvite(GuestEntry entry) {
    GuestState next = state();
    next.rejoining = true;
    setState(std::move(next));
    std::exception_ptr failure;
    try {
        // The servers controller lands nowhere: placing the guest in the voice channel is this session's.
        auto joining = state::owned(
            aliveToken(),
            ref().read(servers::serversControllerProvider.notifier()).joinByInvite(entry.inviteCode, false));
        co_await joining;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log().warning(QStringLiteral("guest session.rejoin.failed: ") + state::errorText(failure));
        GuestState out = state();
        out.rejoining = false;
        const bool closed = invites::isClosedInvite(failure);
        if (closed) out.inviteAlive = false;
        setState(std::move(out));
        if (!closed) state::spawnFor(aliveToken())(refreshInvite(), QStringLiteral("guest session refresh"));
        co_return GuestCallOutcome{failure, true};
    }
    entered_ = false;
    GuestState back = state();
    back.left = false;
    back.rejoining = false;
    setState(std::move(back));
    seen();
    co_return GuestCallOutcome{};
}

QCoro::Task<> GuestSession::claim(QString email, QString username, QString password) {
    auto rest = ref().read(accounts::sharedRestClientProvider);
    auto claiming = state::owned(aliveToken(), rest->claimGuest(email, password, username));
    const contracts::PendingRegistration pending = co_await claiming;
    log().info(QStringLiteral("guest session.claim.sent"));
    const std::int64_t since = clock_->wallNowMs();
    startPoll(pending, since);
    if (!userId_) co_return;
    const QString error = co_await platform::SecureStore::write(secureService, pendingKey(*userId_),
                                                                pendingRegistrationBytes(pending, since));
    if (!error.isEmpty()) log().warning(QStringLiteral("guest session.pending.write: ") + error);
}

void GuestSession::startPoll(contracts::PendingRegistration pending, std::int64_t since) {
    GuestState next = state();
    next.pending = std::move(pending);
    setState(std::move(next));
    pendingSince_ = since;
    const auto alive = aliveToken();
    poll_ = clock_->createTimer([this, alive] {
        if (alive) {
            const state::Owner owner(alive);
            state::spawnFor(owner)(checkClaim(), QStringLiteral("guest session poll"));
        }
    });
    armPoll();
}

std::optional<std::chrono::milliseconds> claimPollDelay(std::chrono::milliseconds age) {
    if (age >= GuestSession::pollAtMost) return std::nullopt;
    if (age < GuestSession::pollFastFor) return GuestSession::pollEvery;
    return GuestSession::pollSlowly;
}

void GuestSession::armPoll() {
    if (!poll_) return;
    // The next check drops the claim once it is too old.
    const auto delay = claimPollDelay(std::chrono::milliseconds(clock_->wallNowMs() - pendingSince_));
    poll_->start(delay.value_or(std::chrono::milliseconds(pollEvery)));
}

void GuestSession::dropPending() {
    poll_.reset();
    GuestState next = state();
    next.pending = std::nullopt;
    setState(std::move(next));
    if (userId_)
        state::spawnFor(aliveToken())(
            [](QString key) -> QCoro::Task<> {
                const QString error = co_await platform::SecureStore::remove(secureService, key);
                if (!error.isEmpty()) log().warning(QStringLiteral("guest session.pending.remove: ") + error);
            }(pendingKey(*userId_)),
            QStringLiteral("guest session forget pending"));
}

QCoro::Task<> GuestSession::checkClaim() {
    if (!state().pending) co_return;
    armPoll();
    if (checking_) co_return;
    const contracts::PendingRegistration pending = *state().pending;
    const std::int64_t now = clock_->wallNowMs();
    const auto expires = json::Instant::tryParse(pending.expiresAt);
    const bool lapsed = expires && expires->millisecondsSinceEpoch() < now;
    const bool tooOld = !claimPollDelay(std::chrono::milliseconds(now - pendingSince_));
    if (lapsed || tooOld) {
        dropPending();
        co_return;
    }
    const std::uint64_t generation = generation_;
    checking_ = true;
    try {
        auto rest = ref().read(accounts::sharedRestClientProvider);
        auto checking = state::owned(aliveToken(), rest->checkRegistrationStatus(pending.pollToken));
        const net::RegistrationStatus status = co_await checking;
        if (!current(generation)) co_return;
        const contracts::AuthResponse* verified = status.auth();
        if (verified) {
            const contracts::AuthResponse response = *verified;
            log().info(QStringLiteral("guest session.claim.verified"));
            const std::optional<QString> userId = userId_;
            dropPending();
            if (userId) {
                auto forgetting = state::owned(aliveToken(), accounts::forgetGuestEntry(*userId));
                co_await forgetting;
            }
            if (!current(generation)) co_return;
            checking_ = false;
            ref().read(accounts::authControllerProvider.notifier()).handleAuth(response);
            co_return;
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().info(QStringLiteral("guest session.claim.poll: ") + state::errorText(std::current_exception()));
    }
    if (current(generation)) checking_ = false;
}

const state::NotifierProvider<GuestSession> guestSessionProvider("guestSessionProvider");

const state::Provider<std::optional<contracts::CallRoomRequest>> guestCallRequestProvider(
    "guestCallRequestProvider", [](state::Ref& ref) -> std::optional<contracts::CallRoomRequest> {
        const auto code = ref.select(guestSessionProvider, [](const GuestState& s) -> std::optional<QString> {
            return s.entry ? s.entry->callCode : std::nullopt;
        });
        if (!code) return std::nullopt;
        const auto request =
            ref.select(callRoomsControllerProvider, [](const CallRoomsState& s) { return s.request; });
        if (!request || !request->viaLink || request->code != code) return std::nullopt;
        return request;
    });

}  // namespace talemo::calls
