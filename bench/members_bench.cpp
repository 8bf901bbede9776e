// Permission evaluation and member grouping over a server of 5,000 members and 500 channels: one
// channel's member visibility, and the member panel's groups on opening and per search keystroke.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "core/json/json_fwd.h"
#include "core/permissions/permissions.h"
#include "features/members/panel/member_groups.h"

using namespace talemo;

namespace {

const contracts::ServerDetailPayload& bigServer() {
    static const contracts::ServerDetailPayload detail = [] {
        Json roles = Json::array();
        roles.push_back({{"id", "everyone"},
                         {"name", "@everyone"},
                         {"position", 0},
                         {"isDefault", true},
                         {"hoist", false},
                         {"permissions", {"view_channel", "send_messages"}}});
        for (int r = 1; r <= 20; ++r) {
            roles.push_back({{"id", "r" + std::to_string(r)},
                             {"name", "Role " + std::to_string(r)},
                             {"position", r},
                             {"isDefault", false},
                             {"hoist", r % 5 == 0},
                             {"color", "#33aa55"},
                             {"permissions", {"attach_files"}}});
        }
        Json members = Json::array();
        for (int i = 0; i < 5000; ++i) {
            Json ids = Json::array();
            if (i % 3 == 0) ids.push_back("r" + std::to_string(1 + i % 20));
            if (i % 7 == 0) ids.push_back("r" + std::to_string(1 + (i / 7) % 20));
            members.push_back({{"id", "u" + std::to_string(i)},
                               {"username", "user" + std::to_string(i)},
                               {"displayName", "User " + std::to_string(i)},
                               {"roleIds", ids},
                               {"status", i % 4 == 0 ? "offline" : "online"}});
        }
        Json channels = Json::array();
        for (int c = 0; c < 500; ++c) {
            Json rows = Json::array();
            if (c % 2 == 0) {
                rows.push_back({{"channelId", "c" + std::to_string(c)},
                                {"targetType", "role"},
                                {"targetId", "everyone"},
                                {"permissionKey", "view_channel"},
                                {"effect", "deny"}});
                rows.push_back({{"channelId", "c" + std::to_string(c)},
                                {"targetType", "role"},
                                {"targetId", "r" + std::to_string(1 + c % 20)},
                                {"permissionKey", "view_channel"},
                                {"effect", "allow"}});
            }
            channels.push_back({{"id", "c" + std::to_string(c)},
                                {"name", "c"},
                                {"type", "text"},
                                {"isPrivate", c % 2 == 0},
                                {"position", c},
                                {"permissionOverwrites", rows}});
        }
        return contracts::ServerDetailPayload::fromJson(Json{{"id", "s"},
                                                             {"name", "S"},
                                                             {"ownerId", "u1"},
                                                             {"roles", roles},
                                                             {"members", members},
                                                             {"channels", channels}});
    }();
    return detail;
}

void BM_ChannelMemberVisibility(benchmark::State& state) {
    const auto& d = bigServer();
    const auto& channel = d.channels[10];
    for (auto _ : state) {
        // As the member panel asks it: one key, the check gathered once per channel.
        const permissions::ChannelKeyCheck sees(d, &channel, QStringLiteral("view_channel"));
        int visible = 0;
        for (const auto& m : d.members) visible += sees.allows(m);
        benchmark::DoNotOptimize(visible);
    }
}
BENCHMARK(BM_ChannelMemberVisibility)->Unit(benchmark::kMillisecond);

// The same answer through each member's whole set of keys, as other screens ask one member.
void BM_ChannelMemberVisibilityWholeSets(benchmark::State& state) {
    const auto& d = bigServer();
    const auto& channel = d.channels[10];
    for (auto _ : state) {
        int visible = 0;
        for (const auto& m : d.members) {
            visible +=
                permissions::channelPermissionsOf(d, m, &channel).contains(QStringLiteral("view_channel"));
        }
        benchmark::DoNotOptimize(visible);
    }
}
BENCHMARK(BM_ChannelMemberVisibilityWholeSets)->Unit(benchmark::kMillisecond);

void BM_MemberPanelGroups(benchmark::State& state) {
    const auto& d = bigServer();
    const std::vector<contracts::ServerMemberPayload> all = d.members.toVector();
    const auto& channel = d.channels[10];
    for (auto _ : state) {
        auto groups = members::buildMemberGroups(&d, &channel, QStringLiteral("Offline"),
                                                 QStringLiteral("Online"), all);
        benchmark::DoNotOptimize(groups);
    }
}
BENCHMARK(BM_MemberPanelGroups)->Unit(benchmark::kMillisecond);

// One keystroke of the member search as the panel takes it: the server's answer (the first 100 matches of
// "user1") among the 5,000 loaded members, the local nicknames searched (200 of them), and the groups of
// what is shown.
void BM_MemberPanelFilterKeystroke(benchmark::State& state) {
    const auto& d = bigServer();
    std::vector<QString> answer;
    for (const auto& m : d.members) {
        if (m.username.contains(QStringLiteral("user1")) && answer.size() < 100) answer.push_back(m.id);
    }
    const json::List<QString> answerIds(answer);
    std::vector<preferences::NicknameMap::Entry> nicks;
    for (int i = 0; i < 200; ++i) {
        nicks.push_back(
            {QStringLiteral("u") + QString::number(i * 25), QStringLiteral("Buddy ") + QString::number(i)});
    }
    const preferences::NicknameMap nicknames(nicks);
    const auto& channel = d.channels[10];
    for (auto _ : state) {
        const auto shown = members::membersForQuery(d, answerIds, nicknames, QStringLiteral("user1"));
        auto groups = members::buildMemberGroups(&d, &channel, QStringLiteral("Offline"),
                                                 QStringLiteral("Online"), shown);
        benchmark::DoNotOptimize(groups);
    }
}
BENCHMARK(BM_MemberPanelFilterKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
