// The rules of the workshop's install, publish and update dialogs, by tables: misfits in their order, the
// automatic slot choice, the reason line, the settings and slot maps; the next version, the publish checks,
// the sources, the game list and the preview tile; the offered updates, their groups and the bar's items.
#include "features/control/workshop/workshop_rules.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace talemo;
using namespace talemo::control;
using talemo::Json;

namespace {

contracts::WorkshopSlot slot(const char* key, QStringList kinds, std::optional<QString> rcon = std::nullopt) {
    contracts::WorkshopSlot s;
    s.key = key;
    s.name = key;
    s.connections = json::List<QString>(std::vector<QString>(kinds.begin(), kinds.end()));
    s.rcon = std::move(rcon);
    return s;
}

WorkshopCandidate candidate(const char* id, QStringList kinds, std::optional<QString> protocol = std::nullopt,
                            bool manage = true, bool loaded = true) {
    return WorkshopCandidate{id, id, loaded, !loaded, std::move(kinds), std::move(protocol), manage};
}

contracts::ControlScenarioSummary scenario(const char* id, std::optional<const char*> item,
                                           std::optional<const char*> update, const char* version = "") {
    Json j{{"id", id}, {"name", id}, {"savedAt", "2026-01-01T00:00:00Z"}};
    if (item) {
        j["source"] = Json{{"itemId", *item}, {"itemName", std::string("Item ") + *item}};
        if (update) j["source"]["update"] = Json{{"id", *update}, {"version", version}};
    }
    return contracts::ControlScenarioSummary::fromJson(j);
}

}  // namespace

TEST(WorkshopInstallRules, MisfitsInTheirOrder) {
    const auto rcon = slot("s", {"rcon"}, QStringLiteral("battleye"));
    struct Case {
        WorkshopCandidate c;
        contracts::WorkshopSlot s;
        std::optional<WorkshopMisfit> want;
    };
    const Case cases[] = {
        {candidate("a", {"ws"}, std::nullopt, false), rcon, WorkshopMisfit::connection},
        {candidate("a", {"rcon"}, QStringLiteral("source"), false), rcon, WorkshopMisfit::protocol},
        {candidate("a", {"rcon"}, QStringLiteral("battleye"), false), rcon, WorkshopMisfit::level},
        {candidate("a", {"rcon"}, QStringLiteral("battleye")), rcon, std::nullopt},
        // A slot that names a protocol but needs no RCON fits a control without one.
        {candidate("a", {}), slot("s", {}, QStringLiteral("source")), std::nullopt},
        {candidate("a", {"ws"}), slot("s", {"rcon", "ws"}), WorkshopMisfit::connection},
    };
    for (const auto& k : cases) EXPECT_EQ(workshopMisfit(k.c, k.s), k.want);
}

TEST(WorkshopInstallRules, AutomaticChoice) {
    struct Case {
        const char* what;
        std::vector<contracts::WorkshopSlot> slots;
        std::vector<WorkshopCandidate> candidates;
        WorkshopChoices before;
        WorkshopChoices want;
    };
    const auto a = candidate("a", {"rcon"});
    const auto b = candidate("b", {"rcon", "ws"});
    const auto ws = candidate("w", {"ws"});
    const Case cases[] = {
        {"origin for the first slot only",
         {slot("game", {"rcon"}), slot("relay", {"ws"})},
         {a, ws},
         {},
         {{"game", QStringLiteral("a")}}},
        {"the one fit of a single slot, not the origin",
         {slot("game", {"ws"})},
         {a, ws},
         {},
         {{"game", QStringLiteral("w")}}},
        {"two fits of a single slot stay open",
         {slot("game", {"rcon"})},
         {candidate("x", {"rcon"}), b},
         {},
         {}},
        {"a picked none is kept",
         {slot("game", {"rcon"})},
         {a},
         {{"game", std::nullopt}},
         {{"game", std::nullopt}}},
        {"a stale entry is reopened and chosen again",
         {slot("game", {"rcon"})},
         {candidate("gone", {"ws"}), a},
         {{"game", QStringLiteral("gone")}},
         {{"game", QStringLiteral("a")}}},
        {"an entry of a control still loading stays",
         {slot("game", {"rcon"})},
         {candidate("slow", {}, std::nullopt, true, false)},
         {{"game", QStringLiteral("slow")}},
         {{"game", QStringLiteral("slow")}}},
        {"a hand choice is not overwritten",
         {slot("game", {"rcon"})},
         {a, b},
         {{"game", QStringLiteral("b")}},
         {{"game", QStringLiteral("b")}}},
    };
    for (const auto& k : cases) {
        WorkshopChoices chosen = k.before;
        workshopAutoChoose(chosen, k.slots, k.candidates, QStringLiteral("a"));
        EXPECT_EQ(chosen, k.want) << k.what;
    }
}

TEST(WorkshopInstallRules, ReasonLine) {
    const std::vector<contracts::WorkshopSlot> slots{slot("game", {"rcon"})};
    const WorkshopAnswerValue channel{"pull", "report", "channel", {}, std::nullopt, false};
    WorkshopAnswerValue picked = channel;
    picked.channel = QStringLiteral("232");
    struct Case {
        WorkshopChoices chosen;
        std::vector<WorkshopCandidate> candidates;
        std::vector<WorkshopAnswerValue> answers;
        std::optional<WorkshopInstallWhy> want;
    };
    const Case cases[] = {
        {{}, {candidate("a", {"rcon"})}, {}, WorkshopInstallWhy{"control.workshop.install.why.pick", {}}},
        {{{"game", std::nullopt}},
         {candidate("a", {"rcon"})},
         {},
         WorkshopInstallWhy{"control.workshop.install.why.pick", {}}},
        {{},
         {candidate("a", {"rcon"}, QStringLiteral("source"), false)},
         {},
         WorkshopInstallWhy{"control.workshop.install.why.noControl", {}}},
        // A control that stopped fitting (a right lost) opens its slot again.
        {{{"game", QStringLiteral("a")}},
         {candidate("a", {"rcon"}, std::nullopt, false)},
         {},
         WorkshopInstallWhy{"control.workshop.install.why.noControl", {}}},
        {{{"game", QStringLiteral("a")}},
         {candidate("a", {"rcon"})},
         {channel},
         WorkshopInstallWhy{"control.workshop.install.why.channel", "report"}},
        {{{"game", QStringLiteral("a")}}, {candidate("a", {"rcon"})}, {picked}, std::nullopt},
    };
    for (const auto& k : cases)
        EXPECT_EQ(workshopInstallWhy(k.chosen, slots, k.candidates, k.answers), k.want);
    EXPECT_EQ(workshopInstallWhy({}, {}, {}, {}), std::nullopt);
}

TEST(WorkshopInstallRules, SettingsNestByScenarioAndSlotsKeepTheirOrder) {
    const std::vector<WorkshopAnswerValue> answers{
        {"start", "title", "string", " Event ", std::nullopt, false},
        {"start", "loud", "boolean", {}, std::nullopt, true},
        {"pull", "report", "channel", {}, QStringLiteral("232"), false},
        {"start", "rounds", "number", "", std::nullopt, false},
    };
    EXPECT_EQ(workshopInstallSettings(answers).dump(),
              R"({"start":{"title":" Event ","loud":true,"rounds":""},"pull":{"report":"232"}})");
    EXPECT_EQ(workshopUpdateSettings(answers).dump(),
              R"({"title":" Event ","loud":true,"report":"232","rounds":""})");
    EXPECT_EQ(workshopInstallSettings({}).dump(), "{}");
    const WorkshopChoices chosen{
        {"relay", QStringLiteral("250")}, {"none", std::nullopt}, {"game", QStringLiteral("239")}};
    EXPECT_EQ(workshopInstallSlots(chosen).dump(), R"({"relay":"250","game":"239"})");
}

TEST(WorkshopPublishRules, NextVersion) {
    const std::pair<const char*, const char*> cases[] = {
        {"1.4", "1.5"},
        {"2.0.9", "2.0.10"},
        {"build7", "build8"},
        {"1.009", "1.10"},
        {"beta", "beta.1"},
        {"", "1.0"},
        {" 3 ", "4"},
        {"1.0.0099", "1.0.100"},
        {"9999999999999999999999999", "10000000000000000000000000"},
        {"v0", "v1"},
    };
    for (const auto& [from, to] : cases) EXPECT_EQ(workshopNextVersion(from), to) << from;
}

TEST(WorkshopPublishRules, WhyInItsOrder) {
    const QStringList one{"c|s1"};
    QStringList many;
    for (int i = 0; i < 21; ++i) many << QStringLiteral("c|s%1").arg(i);
    const QStringList five{"a|1", "b|2", "c|3", "d|4", "e|5"};
    const WorkshopPublishFields good{"Kick idle", "", "Rust", "1.0", ""};
    auto with = [&](auto change) {
        WorkshopPublishFields f = good;
        change(f);
        return f;
    };
    struct Case {
        const char* what;
        QStringList picked;
        WorkshopPublishFields fields;
        std::optional<QString> target;
        std::optional<WorkshopPublishWhy> want;
    };
    const QString n81(81, u'n');
    const Case cases[] = {
        {"1 none picked",
         {},
         good,
         std::nullopt,
         WorkshopPublishWhy{"control.workshop.publish.why.pick", {}, 0}},
        {"2 too many", many, good, std::nullopt,
         WorkshopPublishWhy{"control.workshop.publish.why.scenarios", {}, 20}},
        {"3 five channels", five, good, std::nullopt,
         WorkshopPublishWhy{"control.workshop.publish.why.slots", {}, 4}},
        {"4 blank name", one, with([](auto& f) {
             f.name = "   ";
             f.version = "";
         }),
         std::nullopt,
         WorkshopPublishWhy{"control.workshop.publish.why.empty", "control.workshop.field.name", 0}},
        {"4 no version", one, with([](auto& f) { f.version = " "; }), std::nullopt,
         WorkshopPublishWhy{"control.workshop.publish.why.empty", "control.workshop.field.version", 0}},
        {"5 long name", one, with([&](auto& f) { f.name = n81; }), std::nullopt,
         WorkshopPublishWhy{"control.workshop.publish.why.long", "control.workshop.field.name", 80}},
        {"5 long changelog", one, with([](auto& f) { f.changelog = QString(1001, u'c'); }), std::nullopt,
         WorkshopPublishWhy{"control.workshop.publish.why.long", "control.workshop.field.changelog", 1000}},
        {"6 six games", one, with([](auto& f) { f.games = "a,b,c,d,e,f"; }), std::nullopt,
         WorkshopPublishWhy{"control.workshop.publish.why.games", {}, 5}},
        {"7 a long game", one, with([](auto& f) { f.games = QString(41, u'g'); }), std::nullopt,
         WorkshopPublishWhy{"control.workshop.publish.why.game", {}, 40}},
        {"8 the target's version", one, with([](auto& f) { f.version = " 1.0 "; }), QStringLiteral("1.0"),
         WorkshopPublishWhy{"control.error.workshop_version_exists", {}, 0}},
        {"none", one, good, QStringLiteral("0.9"), std::nullopt},
    };
    for (const auto& k : cases)
        EXPECT_EQ(workshopPublishWhy(k.picked, "c", k.fields, k.target), k.want) << k.what;
}

TEST(WorkshopPublishRules, SourcesPutTheOwnChannelFirst) {
    const auto sources = workshopPublishSources({"b|1", "a|2", "b|3", "own|4", "a|5"}, "own");
    const std::vector<net::WorkshopPublishSource> want{{"own", {"4"}}, {"b", {"1", "3"}}, {"a", {"2", "5"}}};
    EXPECT_EQ(sources, want);
    EXPECT_EQ(workshopPickParts("c|s|x"), std::make_pair(QString("c"), QString("s|x")));
}

TEST(WorkshopPublishRules, GameList) {
    const std::pair<const char*, QStringList> cases[] = {
        {"DayZ, , Rust,  ,Arma 3", {"DayZ", "Rust", "Arma 3"}},
        {"", {}},
        {"Rust,Rust", {"Rust", "Rust"}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(workshopGameList(text), want) << text;
}

TEST(WorkshopPublishRules, PreviewCard) {
    const WorkshopPublishFields f{"  Kick   idle\tplayers ", " About ", "Rust, DayZ", " 1.2 ", ""};
    const auto card =
        workshopPreviewCard(f, {"other", "moderation"}, 2, {{"http", "rcon"}, {}}, "Anna", "Untitled");
    EXPECT_EQ(card.kind, "set");
    EXPECT_EQ(card.name, "Kick idle players");
    EXPECT_EQ(card.description, "About");
    ASSERT_TRUE(card.author);
    EXPECT_EQ(card.author->name, "Anna");
    EXPECT_EQ(QStringList(card.games.begin(), card.games.end()), QStringList({"Rust", "DayZ"}));
    EXPECT_EQ(QStringList(card.purposes.begin(), card.purposes.end()), QStringList({"moderation", "other"}));
    EXPECT_EQ(QStringList(card.connections.begin(), card.connections.end()), QStringList({"rcon", "http"}));
    EXPECT_EQ(card.version, "1.2");
    EXPECT_EQ(card.scenarios, 2);
    EXPECT_EQ(card.status, "published");
    const auto empty = workshopPreviewCard({}, {}, 1, {}, "", "Untitled");
    EXPECT_EQ(empty.kind, "scenario");
    EXPECT_EQ(empty.name, "Untitled");
    EXPECT_FALSE(empty.author);
}

TEST(WorkshopUpdateRules, OfferedUpdatesGroupsAndTheBarsItems) {
    const std::vector<contracts::ControlScenarioSummary> list{
        scenario("s1", "i1", "v2", "1.1"),  scenario("s2", std::nullopt, std::nullopt),
        scenario("s3", "i2", "w2", ""),     scenario("s4", "i1", "v3", "1.2"),
        scenario("s5", "i3", std::nullopt), scenario("s6", "i1", "v3", "1.2"),
    };
    const auto updates = workshopUpdatesOf(list);
    ASSERT_EQ(updates.size(), 4u);
    EXPECT_EQ(updates[1].id, "s3");
    // An update without a version text ends after the item's name; the last scenario of an item names it.
    EXPECT_EQ(workshopUpdatesItems(updates), "«Item i1» 1.2, «Item i2»");
    const auto groups = workshopUpdateGroups(list);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].itemId, "i1");
    ASSERT_EQ(groups[0].scenarios.size(), 3u);
    EXPECT_EQ(groups[0].scenarios[2].id, "s6");
    const auto only = workshopUpdateGroups(list, QStringLiteral("i2"));
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0].scenarios.front().id, "s3");
    EXPECT_TRUE(workshopUpdatesOf({}).empty());
}
