#include "features/servers/server_display_names.h"

#include "core/state/ref.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"

namespace talemo::servers {

DisplayNames serverDisplayNamesOf(const DetailPtr& detail, const preferences::NicknameMap& nicknames) {
    struct Memo {
        DetailPtr detail;
        preferences::NicknameMap nicknames;
        DisplayNames names;
        bool set = false;
    };
    static Memo memo;
    if (memo.set && memo.detail == detail && memo.nicknames == nicknames) return memo.names;
    memo = Memo{.detail = detail,
                .nicknames = nicknames,
                .names = detail ? displayNamesOf(detail->members, nicknames) : DisplayNames(),
                .set = true};
    return memo.names;
}

DisplayNames displayNamesOf(const json::List<contracts::ServerMemberPayload>& members,
                            const preferences::NicknameMap& nicknames) {
    std::vector<DisplayNames::Entry> entries;
    entries.reserve(members.size());
    for (const contracts::ServerMemberPayload& m : members) {
        QString name = m.username;
        if (const QString* local = nicknames.find(m.id)) {
            name = *local;
        } else if (m.nickname && !m.nickname->isEmpty()) {
            name = *m.nickname;
        }
        entries.emplace_back(m.id, std::move(name));
    }
    return DisplayNames(std::move(entries));
}

ChannelMap channelMapFor(const DetailPtr& detail) {
    static DetailPtr memoDetail;
    static ChannelMap memoMap;
    static bool set = false;
    if (set && memoDetail == detail) return memoMap;
    std::vector<ChannelMap::Entry> entries;
    if (detail) {
        for (const contracts::ChannelPayload& c : detail->channels) entries.emplace_back(c.id, c);
    }
    memoDetail = detail;
    memoMap = ChannelMap(std::move(entries));
    set = true;
    return memoMap;
}

std::optional<QString> selfServerNickname(const ServerMembersState& members,
                                          const std::optional<QString>& userId) {
    if (!userId) return std::nullopt;
    for (const contracts::ServerMemberPayload& m : members.members) {
        if (m.id != *userId) continue;
        if (m.nickname && !m.nickname->isEmpty()) return m.nickname;
        return std::nullopt;
    }
    return std::nullopt;
}

const state::Provider<DisplayNames> serverDisplayNamesProvider(
    "serverDisplayNamesProvider", [](state::Ref& ref) {
        // The names follow the open server's members only: a role or channel change leaves them.
        const std::optional<QString> open =
            ref.select(serversControllerProvider, [](const ServersState& s) { return s.activeServerId(); });
        if (!open) return DisplayNames();
        const json::List<contracts::ServerMemberPayload> members =
            ref.select(serverMembersProvider, [open](const ServerMembersState& s) {
                return s.holds(open) ? s.members : json::List<contracts::ServerMemberPayload>();
            });
        const preferences::NicknameMap nicknames =
            ref.select(preferences::settingsControllerProvider,
                       [](const preferences::SettingsState& s) { return s.localNicknames; });
        return displayNamesOf(members, nicknames);
    });

const state::Provider<std::optional<QString>> selfServerNicknameProvider(
    "selfServerNicknameProvider", [](state::Ref& ref) {
        const std::optional<QString> self =
            ref.select(accounts::authControllerProvider, [](const accounts::AuthState& s) {
                return s.user ? std::optional<QString>(s.user->id) : std::nullopt;
            });
        if (!self ||
            !ref.select(serversControllerProvider, [](const ServersState& s) { return bool(s.openServer); }))
            return std::optional<QString>();
        return selfServerNickname(ref.watch(serverMembersProvider), self);
    });

}  // namespace talemo::servers
