// How the unsaved rights changes of a control's access section follow new loads of the control.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/control/control.gen.h"
#include "features/control/settings/control_rights_state.h"

using namespace talemo;
using namespace talemo::control;
using talemo::Json;

namespace {

contracts::ControlPayload controlWith(std::optional<Json> rows) {
    Json c{{"channelId", "c1"}, {"serverId", "s1"}, {"level", "manage"}};
    if (rows) c["rightsRows"] = *rows;
    return contracts::ControlPayload::fromJson(c);
}

Json row(const char* role, const char* key, const char* effect) {
    return Json{{"targetType", "role"}, {"targetId", role}, {"permissionKey", key}, {"effect", effect}};
}

permissions::OverwriteSlot slot(const char* role, const char* key) {
    return {role, key, "role"};
}

}  // namespace

TEST(ControlRightsOverwrites, AreTheRowsOfTheControlsChannelInTheirOrder) {
    const contracts::ControlPayload c =
        controlWith(Json::array({row("r2", "control_run", "deny"), row("r1", "control_view", "allow")}));
    const auto out = controlRightsOverwrites("c1", &c);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].channelId, "c1");
    EXPECT_EQ(out[0].targetId, "r2");
    EXPECT_EQ(out[0].permissionKey, "control_run");
    EXPECT_EQ(out[0].effect, "deny");
    EXPECT_EQ(out[1].targetId, "r1");
    EXPECT_TRUE(controlRightsOverwrites("c1", nullptr).empty());
    const contracts::ControlPayload none = controlWith(std::nullopt);
    EXPECT_TRUE(controlRightsOverwrites("c1", &none).empty());
}

// Pending: r1 may feed (allow), r2 may not run (deny). Then the control is built again.
TEST(ControlRightsState, TheDraftFollowsANewLoad) {
    struct Case {
        const char* name;
        std::optional<Json> before;
        std::optional<Json> after;
        bool newLoad;
        QSet<QString> roles;
        std::vector<permissions::OverwriteSlot> kept;
    };
    const Json stored = Json::array({row("r1", "control_view", "allow")});
    const std::vector<Case> cases = {
        {"a reload with the same rights as the pending ones empties the draft",
         stored,
         Json::array({row("r1", "control_view", "allow"), row("r1", "control_feed", "allow"),
                      row("r2", "control_run", "deny")}),
         true,
         {"r1", "r2"},
         {}},
        {"a reload after a role of a pending change was deleted drops that change",
         stored,
         stored,
         true,
         {"r1"},
         {slot("r1", "control_feed")}},
        {"a reload with equal rows keeps every pending change",
         stored,
         stored,
         true,
         {"r1", "r2"},
         {slot("r1", "control_feed"), slot("r2", "control_run")}},
        {"a rebuild without a new load does not follow",
         stored,
         stored,
         false,
         {"r1"},
         {slot("r1", "control_feed"), slot("r2", "control_run")}},
        {"no rows before or after is no change",
         std::nullopt,
         std::nullopt,
         true,
         {},
         {slot("r1", "control_feed"), slot("r2", "control_run")}},
        {"without a server detail no role is known: their changes go", stored, stored, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const contracts::ControlPayload first = controlWith(c.before);
        ControlRightsState s;
        s.follow("c1", &first, 1, {"r1", "r2"});
        const auto base = permissions::overwritesBySlot(controlRightsOverwrites("c1", &first));
        s.draft().set(base, slot("r1", "control_feed"), QStringLiteral("allow"));
        s.draft().set(base, slot("r2", "control_run"), QStringLiteral("deny"));
        ASSERT_EQ(s.draft().edits().size(), 2u);
        const contracts::ControlPayload second = controlWith(c.after);
        s.follow("c1", &second, c.newLoad ? 2 : 1, c.roles);
        std::vector<permissions::OverwriteSlot> kept;
        for (const auto& e : s.draft().edits()) kept.push_back(e.first);
        EXPECT_EQ(kept, c.kept);
    }
}
