#include "features/calls/rooms/guest_call_room_entry.h"

#include <optional>

#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/preferences.h"
#include "core/platform/secure_store.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/rooms/call_room_links.h"

namespace talemo::calls {

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

const QString secureService = QStringLiteral("talemo");
const QString creatorTokenKey = QStringLiteral("callRoom.creatorToken");
const QString guestsOnKey = QStringLiteral("callRoom.guestsOn");

// The last known answer for the process: none until read or asked.
std::optional<bool>& guestsOnCache() {
    static std::optional<bool> cached;
    return cached;
}

QString yesNo(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

QCoro::Task<> GuestCallRoomEntry::create(QString name, QString title, bool replace) {
    state::ProviderContainer* graph = graph_();
    if (!graph) co_return;
    auto rest = graph->read(accounts::sharedRestClientProvider);
    // The token proves this device made its last room; it stays in the secure store and out of every log.
    std::optional<QString> token;
    const platform::ReadResult stored = co_await platform::SecureStore::read(secureService, creatorTokenKey);
    if (stored.failed())
        log().warning(QStringLiteral("callRooms.guestCreate.token.read: ") + stored.error);
    else if (stored.ok() && !stored.data.isEmpty())
        token = QString::fromUtf8(stored.data);
    const contracts::GuestCallRoomTicket ticket =
        co_await rest->createGuestCallRoom(name, title, replace, token);
    if (ticket.creatorToken && ticket.creatorToken != token) {
        const QString error = co_await platform::SecureStore::write(secureService, creatorTokenKey,
                                                                    ticket.creatorToken->toUtf8());
        if (!error.isEmpty()) log().warning(QStringLiteral("callRooms.guestCreate.token.save: ") + error);
    }
    log().info(QStringLiteral("callRooms.guestCreate.made replace=") + yesNo(replace));
    co_await enter(ticket);
}

QCoro::Task<> GuestCallRoomEntry::join(QString code, QString name) {
    // A text that is no call room code is refused as a dead link before anything is asked.
    if (!isCallRoomCode(code)) throw net::GatewayException(QStringLiteral("call_room_link_dead"));
    state::ProviderContainer* graph = graph_();
    if (!graph) co_return;
    auto rest = graph->read(accounts::sharedRestClientProvider);
    const contracts::GuestCallRoomTicket ticket = co_await rest->joinGuestCallRoom(code, name);
    log().info(QStringLiteral("callRooms.guestCreate.joined"));
    co_await enter(ticket);
}

QCoro::Task<> GuestCallRoomEntry::enter(contracts::GuestCallRoomTicket ticket) {
    state::ProviderContainer* graph = graph_();
    if (!graph) co_return;
    // The ticket's room must be one a guest can be sent to: else nobody is signed in for nothing.
    if (!isCallRoomCode(ticket.code)) throw net::GatewayException(QStringLiteral("call_room_link_dead"));
    // A room a link from outside named (the sign-in screen's offer for it) is joined with the microphone
    // closed; the signed-in guest may have a graph of its own, so this is read before the sign-in.
    const auto pending = graph->read(pendingCallRoomProvider);
    const bool fromOutside = pending && pending->outside && pending->code == ticket.code;
    auto entering = graph->read(accounts::authControllerProvider.notifier()).enterAsGuest(ticket.oneTimeCode);
    co_await std::move(entering);
    // The screen that asks may have gone with the sign-in: its graph is asked for again.
    state::ProviderContainer* entered = graph_();
    if (!entered || entered->disposed()) co_return;
    entered->read(pendingCallRoomProvider.notifier()).enter(ticket.code, fromOutside);
}

QCoro::Task<> CallRoomGuestsSwitch::preload() {
    try {
        guestsOnCache() = platform::Preferences::instance().flag(guestsOnKey);
    } catch (const std::exception& e) {
        log().warning(QStringLiteral("callRooms.guestsSwitch.preload: ") + QString::fromUtf8(e.what()));
    }
    co_return;
}

bool CallRoomGuestsSwitch::build() {
    return guestsOnCache().value_or(true);
}

void CallRoomGuestsSwitch::set(bool on) {
    if (on != state()) {
        log().info(QStringLiteral("callRooms.guestsSwitch on=") + yesNo(on));
        setState(on);
    }
    if (guestsOnCache() != on) {
        guestsOnCache() = on;
        try {
            if (!platform::Preferences::instance().setFlag(guestsOnKey, on))
                log().warning(
                    QStringLiteral("callRooms.guestsSwitch.write: the preferences were not written"));
        } catch (const std::exception& e) {
            log().warning(QStringLiteral("callRooms.guestsSwitch.write: ") + QString::fromUtf8(e.what()));
        }
    }
}

QCoro::Task<> CallRoomGuestsSwitch::refresh() {
    try {
        auto rest = ref().read(accounts::sharedRestClientProvider);
        auto asking = state::owned(aliveToken(), rest->callRoomGuestsOn());
        const bool on = co_await asking;
        set(on);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().info(QStringLiteral("callRooms.guestsSwitch.unknown: ") +
                   state::errorText(std::current_exception()));
    }
}

const state::NotifierProvider<CallRoomGuestsSwitch> callRoomGuestsSwitchProvider(
    "callRoomGuestsSwitchProvider");

}  // namespace talemo::calls
