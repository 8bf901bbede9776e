// The names that node views show for ids held in properties and the choices of the properties' pick lists,
// made from the active server, the scenario references, the cards and the webhooks.
#include "features/control/scenario_editor/model/prop_choices.h"

#include <gtest/gtest.h>

using namespace talemo;
using namespace talemo::control;

namespace {

contracts::ChannelPayload channel(const char* id, const char* name, const char* type) {
    contracts::ChannelPayload c;
    c.id = QString::fromUtf8(id);
    c.name = QString::fromUtf8(name);
    c.type = QString::fromUtf8(type);
    return c;
}

contracts::RolePayload role(const char* id, const char* name, int position, bool isDefault = false) {
    contracts::RolePayload r;
    r.id = QString::fromUtf8(id);
    r.name = QString::fromUtf8(name);
    r.position = position;
    r.isDefault = isDefault;
    return r;
}

contracts::ControlScenarioRef ref(const char* id, const char* controlId, const char* controlName,
                                  const char* name) {
    contracts::ControlScenarioRef r;
    r.id = QString::fromUtf8(id);
    r.controlId = QString::fromUtf8(controlId);
    r.controlName = QString::fromUtf8(controlName);
    r.name = QString::fromUtf8(name);
    return r;
}

struct Sources {
    contracts::ServerDetailPayload server;
    std::vector<contracts::ControlScenarioRef> refs;
    ChoiceSources from;
    Sources() {
        server.id = QStringLiteral("200");
        server.channels = {channel("10", "general", "text"), channel("11", "Lobby", "voice"),
                           channel("12", "press-line", "control"), channel("13", "news", "text")};
        server.roles = {role("r0", "everyone", 0, true), role("r1", "Staff", 2), role("r2", "Regulars", 5)};
        refs = {ref("s1", "239", "Press line", "Morning check"), ref("s2", "250", "Lab relay", "Ping")};
        from.server = &server;
        from.refs = &refs;
        from.cards = {{"c1", "Players"}};
        from.controlId = QStringLiteral("239");
        from.controlName = QStringLiteral("Press line");
    }
};

}  // namespace

TEST(PropChoicesTable, LabelsNameScenariosControlsChannelsCardsAndRoles) {
    Sources s;
    const QHash<QString, QString> labels = propLabels(s.from);
    EXPECT_EQ(labels.value("s1"), "Morning check");
    EXPECT_EQ(labels.value("250"), "Lab relay");
    EXPECT_EQ(labels.value("10"), "# general");
    EXPECT_EQ(labels.value("11"), "Lobby");
    EXPECT_FALSE(labels.contains("12"));  // a control channel is no channel to send to
    EXPECT_EQ(labels.value("c1"), "Players");
    EXPECT_EQ(labels.value("r1"), "Staff");
    EXPECT_FALSE(labels.contains("r0"));  // the default role
}

TEST(PropChoicesTable, ALaterSourceWinsForTheSameId) {
    Sources s;
    // A role sharing an id with a channel: roles come last.
    s.server.roles = {role("10", "Ten", 1)};
    s.from.cards = {{"11", "Card eleven"}};
    const QHash<QString, QString> labels = propLabels(s.from);
    EXPECT_EQ(labels.value("10"), "Ten");
    EXPECT_EQ(labels.value("11"), "Card eleven");
    // The same sources give the same table (the page keeps its pictures then).
    EXPECT_EQ(propLabels(s.from), labels);
}

TEST(PropChoicesTable, ChoicesKeepTheServersOrderAndRanksRolesHighestFirst) {
    Sources s;
    const PropChoices c = propChoices(s.from);
    EXPECT_EQ(c.serverId, "200");
    ASSERT_EQ(c.roles.size(), 2u);
    EXPECT_EQ(c.roles[0].second, "Regulars");
    EXPECT_EQ(c.roles[1].second, "Staff");
    ASSERT_EQ(c.channels.size(), 3u);
    EXPECT_EQ(c.channels[0], (ChoiceChannel{"10", "general", false}));
    EXPECT_EQ(c.channels[1], (ChoiceChannel{"11", "Lobby", true}));
    EXPECT_EQ(c.channels[2].id, "13");
    ASSERT_EQ(c.textChannels.size(), 2u);
    EXPECT_EQ(c.textChannels[1].second, "news");
    EXPECT_EQ(c.cards, (NamedIds{{"c1", "Players"}}));
    EXPECT_EQ(c.scenarios.size(), 2u);
    EXPECT_EQ(c.controlId, "239");
    EXPECT_EQ(c.controlName, "Press line");
    // Webhooks are not served: none, and no action to make one.
    EXPECT_TRUE(c.webhooks.empty());
    EXPECT_FALSE(c.newWebhook);
}

TEST(PropChoicesTable, WithoutAServerOnlyTheReferencesAndCardsRemain) {
    Sources s;
    s.from.server = nullptr;
    const QHash<QString, QString> labels = propLabels(s.from);
    EXPECT_EQ(labels.size(), 5);  // two scenarios, two controls, one card
    const PropChoices c = propChoices(s.from);
    EXPECT_TRUE(c.channels.empty());
    EXPECT_TRUE(c.roles.empty());
    EXPECT_TRUE(c.serverId.isEmpty());
}
