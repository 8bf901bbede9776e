// The scenario starters: reading the files (and refusing bad ones), the localised texts, building a graph
// with answers over game defaults over the template, the game of a control, unique names and the form's
// readiness; the seven built-in starters load.
#include "features/control/starters/control_starter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_catalog.gen.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"

using namespace talemo;
using namespace talemo::control;
using talemo::Json;

namespace {

Json starterJson() {
    return Json::parse(R"({
      "id": "s", "title": "Объявление", "description": "Описание",
      "kinds": ["rcon"], "hints": {"message": "Текст"},
      "defaults": {"minecraft": {"say": "say", "every": 10}, "arma3": null},
      "en": {"title": "Announce", "description": "", "hints": {"message": "Text", "every": ""}},
      "graph": {"name": "T", "variables": [
          {"name": "message", "type": "string", "default": "hi", "setting": true},
          {"name": "every", "type": "number", "default": 30, "setting": true},
          {"name": "say", "type": "string", "default": "#say"},
          {"name": "to", "type": "channel", "default": null, "setting": true}],
        "nodes": [{"id": "n0", "type": "format"}, 7, {"id": "n1", "type": "on_schedule"}], "wires": []}
    })");
}

Json defaultOf(const ScenarioGraph& graph, const char* name) {
    const Json json = graph.toJson();
    for (const Json& v : json["variables"])
        if (v["name"] == name) return v["default"];
    return "missing";
}

contracts::ControlPayload controlWith(Json connections) {
    return contracts::ControlPayload::fromJson(Json{
        {"channelId", "c1"}, {"serverId", "s1"}, {"enabled", true}, {"connections", std::move(connections)}});
}

Json rcon(Json config) {
    return Json{{"kind", "rcon"}, {"config", std::move(config)}};
}

i18n::Translator language(const char* code) {
    return i18n::Translator(std::make_shared<const i18n::I18nData>(), QString::fromLatin1(code));
}

}  // namespace

TEST(ControlStarter, ReadsTextsEventAndMissingKinds) {
    const ControlStarter s = ControlStarter::fromJson(starterJson());
    EXPECT_EQ(s.titleIn(language("ru")), QStringLiteral("Объявление"));
    EXPECT_EQ(s.titleIn(language("en")), QStringLiteral("Announce"));
    // An empty English text falls back to the base text; an empty English hint stays empty.
    EXPECT_EQ(s.descriptionIn(language("en")), QStringLiteral("Описание"));
    EXPECT_EQ(s.hintIn(language("en"), "message"), QStringLiteral("Text"));
    EXPECT_EQ(s.hintIn(language("en"), "every"), QString());
    EXPECT_EQ(s.hintIn(language("ru"), "message"), QStringLiteral("Текст"));
    EXPECT_FALSE(s.hintIn(language("ru"), "every").has_value());
    EXPECT_EQ(s.event(), QStringLiteral("on_schedule"));
    EXPECT_EQ(s.missing({}), QStringList{"rcon"});
    EXPECT_TRUE(s.missing({"rcon", "ws"}).isEmpty());
}

TEST(ControlStarter, RefusesFilesOfTheWrongShape) {
    const std::vector<std::pair<const char*, Json>> bad{
        {"title", 3}, {"kinds", "rcon"}, {"defaults", Json::array()}, {"en", "x"}, {"graph", Json::array()},
        {"hints", 1}, {"id", true},
    };
    for (const auto& [key, value] : bad) {
        Json j = starterJson();
        j[key] = value;
        EXPECT_THROW(ControlStarter::fromJson(j), std::runtime_error) << key;
    }
    Json inner = starterJson();
    inner["defaults"]["arma3"] = 5;
    EXPECT_THROW(ControlStarter::fromJson(inner), std::runtime_error);
    EXPECT_THROW(readControlStarter("[1, 2]"), std::exception);
    EXPECT_THROW(readControlStarter("{\"id\": "), std::exception);
    EXPECT_THROW(readControlStarter(QByteArray(300, '[') + QByteArray(300, ']')), std::exception);
    // Absent and null keys are fine.
    const ControlStarter empty = ControlStarter::fromJson(Json{{"title", nullptr}});
    EXPECT_TRUE(empty.title.isEmpty() && empty.kinds.isEmpty() && empty.event().isEmpty());
}

TEST(ControlStarter, BuildTakesAnswersThenGameDefaultsThenTheTemplate) {
    const ControlStarter s = ControlStarter::fromJson(starterJson());
    const ScenarioGraph g = s.build(QStringLiteral("minecraft"), "Mine", {{"every", 5}, {"to", nullptr}});
    EXPECT_EQ(g.name, QStringLiteral("Mine"));
    EXPECT_EQ(defaultOf(g, "every"), 5);
    EXPECT_EQ(defaultOf(g, "say"), "say");
    EXPECT_EQ(defaultOf(g, "message"), "hi");
    EXPECT_TRUE(defaultOf(g, "to").is_null());
    // No game: the template's defaults; the template itself is never changed.
    const ScenarioGraph plain = s.build(std::nullopt, "Plain");
    EXPECT_EQ(defaultOf(plain, "say"), "#say");
    EXPECT_EQ(defaultOf(plain, "every"), 30);
    EXPECT_EQ(s.graph["variables"][1]["default"], 30);
    // The settings: only the variables marked, with the game's defaults.
    const auto settings = s.settingsFor(QStringLiteral("minecraft"));
    ASSERT_EQ(settings.size(), 3u);
    EXPECT_EQ(settings[1].name, QStringLiteral("every"));
    EXPECT_EQ(settings[1].value, 10);
    EXPECT_EQ(starterFieldText(settings[1].value), QStringLiteral("10"));
    EXPECT_EQ(starterFieldText(Json::array({1, 2})), QStringLiteral("[1,2]"));
    EXPECT_EQ(starterFieldText(nullptr), QString());
}

TEST(StarterGame, FromTheCatalogOrTheProtocol) {
    struct Case {
        Json connections;
        std::optional<QString> game;
    };
    const std::vector<Case> cases{
        {Json::array(), std::nullopt},
        {Json::array({Json{{"kind", "ws"}}}), std::nullopt},
        {Json::array({rcon({{"protocol", "source"}})}), QStringLiteral("minecraft")},
        {Json::array({rcon({{"protocol", "battleye"}, {"logout", true}})}), QStringLiteral("reforger")},
        {Json::array({rcon({{"logout", "yes"}})}), QStringLiteral("arma3")},
        // Only the first RCON connection counts.
        {Json::array({Json{{"kind", "ws"}}, rcon({}), rcon({{"protocol", "source"}})}),
         QStringLiteral("arma3")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(starterGame(nullptr, controlWith(c.connections)), c.game) << c.connections.dump();
    const auto catalog = contracts::ControlCatalog::fromJson(
        Json::object(),
        Json{{"games", Json::array({Json{{"id", "rust"}, {"title", "Rust"}, {"protocol", "source"}}})}},
        Json::object());
    EXPECT_EQ(starterGame(&catalog, controlWith(Json::array({rcon({{"protocol", "source"}})}))),
              QStringLiteral("rust"));
    EXPECT_EQ(starterGameTitle(&catalog, "rust"), QStringLiteral("Rust"));
    EXPECT_EQ(starterGameTitle(nullptr, "minecraft"), QStringLiteral("Minecraft"));
    EXPECT_EQ(starterGameTitle(nullptr, "reforger"), QStringLiteral("Arma Reforger"));
    EXPECT_EQ(starterGameTitle(nullptr, "arma3"), QStringLiteral("Arma 3"));
    EXPECT_EQ(starterGameTitle(nullptr, "dayz"), QStringLiteral("dayz"));
}

TEST(UniqueScenarioName, CountsFromTwo) {
    EXPECT_EQ(uniqueScenarioName("Announce", {"Announce", "Announce 2"}), QStringLiteral("Announce 3"));
    EXPECT_EQ(uniqueScenarioName("Announce", {"Announce 2"}), QStringLiteral("Announce"));
    EXPECT_EQ(uniqueScenarioName("Announce", {"announce"}), QStringLiteral("Announce"));
}

TEST(StarterReady, ChannelsTextsAndNumbers) {
    const std::vector<StarterSetting> settings{{"to", "channel", nullptr},
                                               {"every", "number", 30},
                                               {"text", "string", ""},
                                               {"on", "boolean", false}};
    const auto answer = [](QString text, bool flag, std::optional<QString> channel) {
        return StarterAnswer{.text = std::move(text), .flag = flag, .channel = std::move(channel)};
    };
    std::map<QString, StarterAnswer> a{{"to", answer({}, false, QStringLiteral("ch1"))},
                                       {"every", answer("30", false, std::nullopt)},
                                       {"text", answer("hi", false, std::nullopt)}};
    EXPECT_TRUE(starterReady(settings, a));
    a["text"].text = "   ";
    EXPECT_FALSE(starterReady(settings, a));
    a["text"].text = "hi";
    a["to"].channel = std::nullopt;
    EXPECT_FALSE(starterReady(settings, a));
    a["to"].channel = QStringLiteral("ch1");
    // A number that reads as no number keeps Create disabled instead of saving null.
    a["every"].text = "abc";
    EXPECT_TRUE(starterNumberBad(settings[1], a["every"]));
    EXPECT_FALSE(starterReady(settings, a));
    a["every"].text = "2,5";
    EXPECT_TRUE(starterReady(settings, a));
    EXPECT_EQ(starterValue(settings[1], a["every"]), 2.5);
    EXPECT_EQ(starterValue(settings[0], a["to"]), "ch1");
    EXPECT_EQ(starterValue(settings[2], answer("  hi ", false, std::nullopt)), "hi");
    EXPECT_EQ(starterValue(settings[3], answer({}, true, std::nullopt)), true);
    EXPECT_TRUE(starterReady({}, {}));
}

TEST(ControlStarters, TheSevenLoadInOrder) {
    const std::vector<ControlStarter> starters = loadControlStarters();
    ASSERT_EQ(starters.size(), 7u);
    for (std::size_t i = 0; i < starters.size(); ++i) {
        EXPECT_EQ(starters[i].id, controlStarterIds()[static_cast<int>(i)]);
        EXPECT_FALSE(starters[i].title.isEmpty());
        EXPECT_TRUE(starters[i].event().startsWith(u"on_")) << starters[i].id.toStdString();
        EXPECT_FALSE(starters[i].settingsFor(std::nullopt).empty());
    }
}
