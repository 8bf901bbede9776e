// The names that node views show for ids held in properties and the choices of the properties' pick lists,
// made from the active server, the scenario references, the cards and the webhooks.
#include "features/control/scenario_editor/model/prop_choices.h"

#include <gtest/gtest.h>

#include "features/control/scenario_editor/model/node_layout.h"
#include "features/control/scenario_editor/model/prop_lists.h"
#include "features/control/scenario_editor/model/value_rules.h"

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

// ---- pick lists

namespace {

contracts::CatalogProp propOf(const char* json) {
    return contracts::CatalogProp::fromJson(Json::parse(json));
}

struct Picked {
    std::vector<QString> bound;
    std::vector<std::pair<QString, std::optional<Json>>> set;
};

std::optional<PropList> listOf(const contracts::CatalogProp& prop, const GraphNode& node,
                               const ScenarioGraph& graph, const PropChoices& choices, Picked& picked) {
    return propListOf(
        i18n::Translator(), prop, node, graph, choices,
        [&](const QString& id) { picked.bound.push_back(id); },
        [&](const QString& name, std::optional<Json> v) { picked.set.emplace_back(name, std::move(v)); });
}

QStringList idsOf(const PropList& list) {
    QStringList out;
    for (const auto& i : list.items) out << i.id;
    return out;
}

}  // namespace

TEST(PropListTable, EachKindOffersItsItemsShowsItsValueAndPicks) {
    Sources s;
    const PropChoices c = propChoices(s.from);
    ScenarioGraph graph;
    graph.variables.push_back(GraphValue{.name = "news_var", .type = "channel", .defaultValue = Json("13")});
    struct Case {
        const char* prop;
        Json value;  // the node's prop; null for none
        QStringList ids;
        QString shown;
        QString pick;
        QString setName;  // empty: the pick binds a channel
        Json setTo;
    };
    const std::vector<Case> cases{
        {R"({"name":"channel","kind":"channel"})",
         Json{{"var", "news_var"}},
         {"10", "13"},
         "# news",
         "10",
         "",
         {}},
        {R"({"name":"channel","kind":"channel"})", Json(), {"10", "13"}, "—", "13", "", {}},
        {R"({"name":"control","kind":"control"})",
         Json(),
         {"self", "250"},
         "Press line · control.editor.thisControl",
         "250",
         "control",
         Json("250")},
        {R"({"name":"control","kind":"control"})",
         Json("250"),
         {"self", "250"},
         "Lab relay",
         "self",
         "control",
         Json("self")},
        {R"({"name":"scenario","kind":"scenario"})",
         Json("s1"),
         {"s1"},
         "Morning check",
         "s1",
         "scenario",
         Json("s1")},
        {R"({"name":"role","kind":"role"})",
         Json("r9"),
         {"r2", "r1"},
         "control.editor.roleGone",
         "r1",
         "role",
         Json("r1")},
        {R"({"name":"role","kind":"role"})", Json(), {"r2", "r1"}, "—", "r2", "role", Json("r2")},
        {R"({"name":"card","kind":"card"})",
         Json("c1"),
         {"self", "c1"},
         "Players",
         "self",
         "card",
         Json("self")},
        {R"({"name":"card","kind":"card"})",
         Json("c7"),
         {"self", "c1"},
         "control.editor.cardGone",
         "c1",
         "card",
         Json("c1")},
        {R"({"name":"hook","kind":"webhook"})", Json("w1"), {}, "w1", "", "", {}},
        {R"({"name":"op","kind":"enum","options":["+","-"],"default":"+"})",
         Json(),
         {"+", "-"},
         "+",
         "-",
         "op",
         Json("-")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.prop);
        const auto prop = propOf(k.prop);
        GraphNode node;
        node.id = "n1";
        node.props = Json::object();
        if (!k.value.is_null()) node.props[prop.name.toStdString()] = k.value;
        Picked picked;
        const auto list = listOf(prop, node, graph, c, picked);
        ASSERT_TRUE(list);
        EXPECT_EQ(idsOf(*list), k.ids);
        EXPECT_EQ(list->shown, k.shown);
        EXPECT_FALSE(list->chosen);
        if (k.pick.isEmpty()) continue;
        list->onPick(k.pick);
        if (k.setName.isEmpty()) {
            EXPECT_EQ(picked.bound, std::vector<QString>{k.pick});
            continue;
        }
        ASSERT_FALSE(picked.set.empty());
        EXPECT_EQ(picked.set[0].first, k.setName);
        EXPECT_EQ(picked.set[0].second, std::optional<Json>(k.setTo));
        // Another control clears the node's scenario.
        if (prop.kind == u"control") {
            ASSERT_EQ(picked.set.size(), 2u);
            EXPECT_EQ(picked.set[1], (std::pair<QString, std::optional<Json>>{"scenario", std::nullopt}));
        }
    }
}

TEST(PropListTable, ScenariosFollowTheChosenControlAndSayWhichHaveNoCall) {
    Sources s;
    s.refs[1].hasCall = false;
    s.from.refs = &s.refs;
    const PropChoices c = propChoices(s.from);
    GraphNode node;
    node.props = Json{{"control", "250"}};
    Picked picked;
    const auto list =
        listOf(propOf(R"({"name":"scenario","kind":"scenario"})"), node, ScenarioGraph(), c, picked);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->items.size(), 1u);
    EXPECT_EQ(list->items[0], (PropListItem{"s2", "Ping · control.editor.noCall"}));
    EXPECT_EQ(list->shown, "—");
}

TEST(PropListTable, ChannelsToggleInOneVisitAndAnEmptyListIsAll) {
    Sources s;
    const PropChoices c = propChoices(s.from);
    GraphNode node;
    node.props = Json{{"channels", Json::array({"10"})}};
    Picked picked;
    // Only text channels: the voice one stays out.
    const auto list = listOf(propOf(R"({"name":"channels","kind":"channels","options":["text"]})"), node,
                             ScenarioGraph(), c, picked);
    ASSERT_TRUE(list && list->chosen);
    EXPECT_EQ(idsOf(*list), (QStringList{"all", "10", "13"}));
    EXPECT_TRUE(list->chosen("10"));
    EXPECT_FALSE(list->chosen("all"));
    list->onPick("13");
    EXPECT_TRUE(list->chosen("13"));
    list->onPick("10");
    list->onPick("13");  // the last one off: all
    EXPECT_TRUE(list->chosen("all"));
    ASSERT_EQ(picked.set.size(), 3u);
    EXPECT_EQ(picked.set[0].second, std::optional<Json>(Json::array({"10", "13"})));
    EXPECT_EQ(picked.set[2].second, std::optional<Json>(Json("all")));
}

TEST(PropListTable, EmptyListsAndKindsWithoutAList) {
    Sources s;
    s.from.server = nullptr;
    const PropChoices c = propChoices(s.from);
    Picked picked;
    const auto none =
        listOf(propOf(R"({"name":"op","kind":"enum"})"), GraphNode(), ScenarioGraph(), c, picked);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->items.empty());
    const auto roles =
        listOf(propOf(R"({"name":"r","kind":"role"})"), GraphNode(), ScenarioGraph(), c, picked);
    ASSERT_TRUE(roles);
    EXPECT_EQ(roles->empty, "control.editor.noRoles");
    for (const char* kind : {"string", "number", "schedule", "sticker", "variable", "bool"}) {
        contracts::CatalogProp prop;
        prop.name = QStringLiteral("x");
        prop.kind = QString::fromUtf8(kind);
        EXPECT_FALSE(listOf(prop, GraphNode(), ScenarioGraph(), c, picked)) << kind;
    }
}

TEST(PropFieldTable, TypedPropertiesAndScheduleTimes) {
    struct Case {
        const char* kind;
        const char* text;
        std::optional<std::optional<Json>> value;
    };
    const std::vector<Case> cases{
        {"number", "12,5", std::optional<Json>(Json(12.5))},
        {"number", "", std::optional<Json>()},
        {"number", "abc", std::nullopt},
        {"int", "30", std::optional<Json>(Json(30))},
        {"int", "2.5", std::nullopt},
        {"list", "a, b,,c", std::optional<Json>(Json::array({"a", "b", "c"}))},
        {"string", "hi there", std::optional<Json>(Json("hi there"))},
        {"regex", "", std::optional<Json>()},
    };
    for (const Case& k : cases) {
        contracts::CatalogProp prop;
        prop.kind = QString::fromUtf8(k.kind);
        EXPECT_EQ(typedProp(prop, QString::fromUtf8(k.text)), k.value) << k.kind << " " << k.text;
    }
    GraphNode node;
    node.props = Json{{"fields", Json::array({"a", "b"})}, {"max", 2.5}};
    EXPECT_EQ(propFieldText(node, propOf(R"({"name":"fields","kind":"list"})")), "a, b");
    EXPECT_EQ(propFieldText(node, propOf(R"({"name":"max","kind":"number"})")), "2.5");
    EXPECT_EQ(propFieldText(node, propOf(R"({"name":"t","kind":"int","default":30})")), "30");

    // Times: 7:5, 24:00 and 12:60 are refused; 7:05 reads 07:05; twice is once; sorted.
    const Json start{{"mode", "daily"}, {"times", Json::array({"12:00"})}};
    EXPECT_FALSE(addScheduleTime(start, "7:5"));
    EXPECT_FALSE(addScheduleTime(start, "24:00"));
    EXPECT_FALSE(addScheduleTime(start, "12:60"));
    const auto once = addScheduleTime(start, " 7:05 ");
    ASSERT_TRUE(once);
    EXPECT_EQ((*once)["times"], Json::array({"07:05", "12:00"}));
    EXPECT_EQ((*once)["mode"], "daily");
    EXPECT_EQ(addScheduleTime(*once, "07:05"), once);
}
