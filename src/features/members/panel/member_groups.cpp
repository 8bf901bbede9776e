#include "features/members/panel/member_groups.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <optional>

#include "core/permissions/permissions.h"

namespace talemo::members {

std::vector<contracts::ServerMemberPayload> membersForQuery(const contracts::ServerDetailPayload& detail,
                                                            const json::List<QString>& answerIds,
                                                            const preferences::NicknameMap& nicknames,
                                                            const QString& loweredQuery) {
    std::vector<contracts::ServerMemberPayload> shown;
    QHash<QString, const contracts::ServerMemberPayload*> byId;
    byId.reserve(static_cast<qsizetype>(detail.members.size()));
    for (const auto& m : detail.members) byId.insert(m.id, &m);
    QSet<QString> taken;
    for (const QString& id : answerIds) {
        if (const auto* m = byId.value(id, nullptr); m && !taken.contains(id)) {
            shown.push_back(*m);
            taken.insert(id);
        }
    }
    if (nicknames.empty()) return shown;
    for (const auto& m : detail.members) {
        if (taken.contains(m.id)) continue;
        const QString* nick = nicknames.find(m.id);
        if (nick && nick->toLower().contains(loweredQuery)) shown.push_back(m);
    }
    return shown;
}

namespace {

void sortByName(std::vector<contracts::ServerMemberPayload>& list) {
    // Labels are lowered once, not per comparison: groups of thousands sort on every rebuild.
    std::vector<std::pair<QString, std::size_t>> keys;
    keys.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        keys.emplace_back(permissions::memberLabel(list[i]).toLower(), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<contracts::ServerMemberPayload> out;
    out.reserve(list.size());
    for (const auto& [label, index] : keys) out.push_back(std::move(list[index]));
    list = std::move(out);
}

}  // namespace

std::vector<MemberGroup> buildMemberGroups(const contracts::ServerDetailPayload* detail,
                                           const contracts::ChannelPayload* openChannel,
                                           const QString& offlineLabel, const QString& onlineLabel,
                                           const std::vector<contracts::ServerMemberPayload>& members) {
    std::vector<const contracts::ServerMemberPayload*> online;
    std::vector<const contracts::ServerMemberPayload*> offline;
    std::optional<permissions::ChannelKeyCheck> sees;
    if (openChannel && detail) sees.emplace(*detail, openChannel, QStringLiteral("view_channel"));
    for (const auto& member : members) {
        if (member.guest) continue;
        if (openChannel && (!sees || !sees->allows(member))) continue;
        if (member.status && *member.status == u"offline") {
            offline.push_back(&member);
        } else {
            online.push_back(&member);
        }
    }
    std::vector<MemberGroup> out;
    std::vector<bool> placed(online.size(), false);
    const std::vector<contracts::RolePayload> roles = permissions::rolesSortedDesc(detail);
    bool anyHoist = std::any_of(roles.begin(), roles.end(), [](const auto& r) { return r.hoist; });
    if (anyHoist) {
        const permissions::HoistRoles hoists(detail);
        std::vector<QString> hoistOf(online.size());
        for (std::size_t i = 0; i < online.size(); ++i) hoistOf[i] = hoists.topOf(*online[i]);
        for (const auto& role : roles) {
            if (!role.hoist) continue;
            MemberGroup group{.id = role.id, .label = role.name, .members = {}};
            for (std::size_t i = 0; i < online.size(); ++i) {
                if (placed[i] || hoistOf[i] != role.id) continue;
                placed[i] = true;
                group.members.push_back(*online[i]);
            }
            if (group.members.empty()) continue;
            sortByName(group.members);
            out.push_back(std::move(group));
        }
    }
    MemberGroup rest{.id = QStringLiteral("__online"), .label = onlineLabel, .members = {}};
    for (std::size_t i = 0; i < online.size(); ++i) {
        if (!placed[i]) rest.members.push_back(*online[i]);
    }
    if (!rest.members.empty()) {
        sortByName(rest.members);
        out.push_back(std::move(rest));
    }
    MemberGroup gone{
        .id = QStringLiteral("__offline"), .label = offlineLabel, .members = {}, .offline = true};
    for (const auto* member : offline) gone.members.push_back(*member);
    if (!gone.members.empty()) {
        sortByName(gone.members);
        out.push_back(std::move(gone));
    }
    return out;
}

}  // namespace talemo::members
