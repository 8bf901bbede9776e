#include "features/shell/mobile_coins.h"

#include <nlohmann/json.hpp>

#include "core/contracts/server.gen.h"
#include "core/json/codec.h"
#include "core/logging/app_logger.h"
#include "core/platform/preferences.h"
#include "core/state/error_text.h"
#include "core/state/ref.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/servers/servers_controller.h"

namespace talemo::shell {

namespace {

constexpr PersonalSide kSides[] = {PersonalSide::chats, PersonalSide::favorites, PersonalSide::safes};

std::optional<QString> textAt(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

}  // namespace

QString personalSideName(PersonalSide side) {
    switch (side) {
        case PersonalSide::chats:
            return QStringLiteral("chats");
        case PersonalSide::favorites:
            return QStringLiteral("favorites");
        case PersonalSide::safes:
            return QStringLiteral("safes");
    }
    return QStringLiteral("chats");
}

PersonalSide nextPersonalSide(PersonalSide side) {
    switch (side) {
        case PersonalSide::chats:
            return PersonalSide::favorites;
        case PersonalSide::favorites:
            return PersonalSide::safes;
        case PersonalSide::safes:
            return PersonalSide::chats;
    }
    return PersonalSide::chats;
}

MobileOrel MobileOrel::of(const contracts::ServerPayload& server) {
    return MobileOrel{server.id, server.name, server.iconId};
}

std::optional<Json> decodeMobileCoins(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    Json value;
    try {
        const QByteArray bytes = text->toUtf8();
        value = json::parseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!value.is_object()) return std::nullopt;
    return value;
}

std::optional<MobileCoinsState> restoreMobileCoins(const std::optional<Json>& stored, const QString& userId) {
    if (!stored || textAt(*stored, "userId") != userId) return std::nullopt;
    MobileCoinsState state;
    const std::optional<QString> personal = textAt(*stored, "personal");
    for (PersonalSide side : kSides) {
        if (personal == personalSideName(side)) state.personal = side;
    }
    const auto orel = stored->find("orel");
    if (orel != stored->end() && orel->is_object()) {
        const std::optional<QString> id = textAt(*orel, "id");
        const std::optional<QString> name = textAt(*orel, "name");
        if (id && name) state.orel = MobileOrel{*id, *name, textAt(*orel, "iconId")};
    }
    const auto onServer = stored->find("onServer");
    state.onServer =
        state.orel && onServer != stored->end() && onServer->is_boolean() && onServer->get<bool>();
    return state;
}

Json encodeMobileCoins(const MobileCoinsState& state, const QString& userId) {
    Json out = Json::object();
    out["v"] = 1;
    out["userId"] = userId.toStdString();
    out["personal"] = personalSideName(state.personal).toStdString();
    if (state.orel) {
        Json orel = Json::object();
        orel["id"] = state.orel->id.toStdString();
        orel["name"] = state.orel->name.toStdString();
        if (state.orel->iconId) orel["iconId"] = state.orel->iconId->toStdString();
        out["orel"] = std::move(orel);
    }
    out["onServer"] = state.onServer;
    return out;
}

MobileCoinsState reconcileMobileCoins(const MobileCoinsState& state,
                                      const json::List<contracts::ServerPayload>& servers, bool listed) {
    if (!state.orel) return state;
    for (const auto& server : servers) {
        if (server.id != state.orel->id) continue;
        const MobileOrel fresh = MobileOrel::of(server);
        if (fresh == *state.orel) return state;
        MobileCoinsState next = state;
        next.orel = fresh;
        return next;
    }
    if (!listed) return state;
    MobileCoinsState next = state;
    next.orel.reset();
    next.onServer = false;
    return next;
}

const state::Provider<platform::Preferences*> mobileCoinsPreferencesProvider(
    "mobileCoinsPreferencesProvider", [](state::Ref&) { return &platform::Preferences::instance(); });

const state::NotifierProvider<MobileCoins> mobileCoinsProvider("mobileCoinsProvider");

MobileCoinsState MobileCoins::build() {
    ref().listen(accounts::selfUserIdProvider,
                 [this](const std::optional<QString>*, const std::optional<QString>& next) {
                     if (next == userId_) return;
                     userId_ = next;
                     touched_ = false;
                     setState(next ? restoreFor(*next) : MobileCoinsState{});
                 });
    ref().listen(servers::serversControllerProvider,
                 [this](const servers::ServersState* previous, const servers::ServersState& next) {
                     if (previous && previous->servers == next.servers && previous->listed == next.listed)
                         return;
                     set(reconcileMobileCoins(state(), next.servers, next.listed), false);
                 });
    userId_ = ref().read(accounts::selfUserIdProvider);
    if (!userId_) return {};
    return restoreFor(*userId_);
}

MobileCoinsState MobileCoins::restoreFor(const QString& userId) {
    MobileCoinsState restored;
    try {
        auto* prefs = ref().read(mobileCoinsPreferencesProvider);
        const std::optional<QString> text =
            prefs ? prefs->text(QString::fromLatin1(kMobileCoinsKey)) : std::nullopt;
        restored = restoreMobileCoins(decodeMobileCoins(text), userId).value_or(MobileCoinsState{});
    } catch (...) {
        state::warnCaught(QStringLiteral("mobileCoins.preload.error: "), std::current_exception());
    }
    const auto& servers = ref().read(servers::serversControllerProvider);
    return reconcileMobileCoins(restored, servers.servers, servers.listed);
}

void MobileCoins::set(MobileCoinsState next, bool touch) {
    if (touch) touched_ = true;
    if (next == state()) return;
    setState(next);
    write(next);
}

void MobileCoins::write(const MobileCoinsState& state) {
    if (!userId_) return;
    try {
        auto* prefs = ref().read(mobileCoinsPreferencesProvider);
        const QString text = QString::fromStdString(encodeMobileCoins(state, *userId_).dump());
        if (prefs && !prefs->setText(QString::fromLatin1(kMobileCoinsKey), text)) {
            logging::AppLogger::root().warning(QStringLiteral("mobileCoins.persist.error: not stored"));
        }
    } catch (...) {
        state::warnCaught(QStringLiteral("mobileCoins.persist.error: "), std::current_exception());
    }
}

void MobileCoins::setPersonal(PersonalSide side, bool flip) {
    if (side == state().personal) return;
    MobileCoinsState next = state();
    next.personal = side;
    if (flip) ++next.personalFlips;
    set(std::move(next));
}

void MobileCoins::flipPersonal() {
    MobileCoinsState next = state();
    next.personal = nextPersonalSide(next.personal);
    ++next.personalFlips;
    set(std::move(next));
}

void MobileCoins::flipServers() {
    if (!state().orel) return;
    MobileCoinsState next = state();
    next.onServer = !next.onServer;
    ++next.serverFlips;
    set(std::move(next));
}

void MobileCoins::remember(const contracts::ServerPayload& server, bool show) {
    MobileCoinsState next = state();
    next.orel = MobileOrel::of(server);
    next.onServer = show;
    set(std::move(next));
}

}  // namespace talemo::shell
