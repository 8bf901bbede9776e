// The card editor's state on the fake gateway and the manual clock: loading, the sample and its tree, the
// debounced preview and its sequence, fields, kinds, audience and privacy, when saving is allowed, the
// save payload and a new card's lost save acknowledgement.
#include "features/control/cards/card_editor_model.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include "card_test_world.h"
#include "core/state/microtask.h"
#include "features/control/cards/cards_controller.h"
#include "manual_clock.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;
using test::FakeGateway;

namespace {

servers::DetailPtr world() {
    return std::make_shared<const contracts::ServerDetailPayload>(
        contracts::ServerDetailPayload::fromJson(Json::parse(R"({
      "id":"s1","name":"S","ownerId":"o",
      "roles":[{"id":"r0","name":"everyone","isDefault":true,"hoist":false,"position":0,"color":null,"permissions":[]},
               {"id":"r1","name":"Staff","isDefault":false,"hoist":false,"position":1,"color":null,"permissions":[]},
               {"id":"r2","name":"Guests","isDefault":false,"hoist":false,"position":2,"color":null,"permissions":[]}],
      "channels":[
        {"id":"k1","name":"Press line","type":"control","position":0,"isPrivate":false},
        {"id":"pub","name":"status","type":"text","position":1,"isPrivate":false,"conversationId":"conv-pub"},
        {"id":"staff","name":"staff","type":"text","position":2,"isPrivate":true,"permissionOverwrites":[
          {"channelId":"staff","targetType":"role","targetId":"r0","permissionKey":"view_channel","effect":"deny"},
          {"channelId":"staff","targetType":"role","targetId":"r1","permissionKey":"view_channel","effect":"allow"}]},
        {"id":"guests","name":"guests","type":"text","position":3,"isPrivate":true,"permissionOverwrites":[
          {"channelId":"guests","targetType":"role","targetId":"r0","permissionKey":"view_channel","effect":"deny"},
          {"channelId":"guests","targetType":"role","targetId":"r2","permissionKey":"view_channel","effect":"allow"}]},
        {"id":"owner","name":"owner","type":"text","position":4,"isPrivate":true,"permissionOverwrites":[
          {"channelId":"owner","targetType":"role","targetId":"r0","permissionKey":"view_channel","effect":"deny"}]},
        {"id":"few","name":"few","type":"text","position":5,"isPrivate":true,"permissionOverwrites":[
          {"channelId":"few","targetType":"role","targetId":"r0","permissionKey":"view_channel","effect":"deny"},
          {"channelId":"few","targetType":"member","targetId":"u7","permissionKey":"view_channel","effect":"allow"}]}
      ]})")));
}

contracts::ControlPayload controlOf(const char* access = R"([{"roleId":"r1","level":"view"}])") {
    return contracts::ControlPayload::fromJson(
        Json::parse(std::string(R"({"channelId":"k1","serverId":"s1","level":"edit",
      "connections":[{"kind":"http"},{"kind":"ws"},{"kind":"rcon"}],"access":)") +
                    access + "}"));
}

Json players(int n) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i)
        list.push_back({{"name", "p" + std::to_string(i)}, {"team", i % 2 ? "Red" : "Blue"}, {"score", i}});
    return Json{{"players", list}, {"map", "de_press"}};
}

class CardEditorModelTest : public ::testing::Test {
protected:
    CardEditorModelTest() {
        fake->setConnected(true);
        fake->reply("control:scenario:list", Json{{"scenarios", Json::array()}}, {.times = 0});
        container = test::cardsContainer(fake, &clock, world());
    }
    ~CardEditorModelTest() override {
        model.reset();
        container.reset();
        state::drainMicrotasks();
    }
    CardEditorModel& open(CardEditTarget target = {}, contracts::ControlPayload c = controlOf()) {
        model = std::make_unique<CardEditorModel>(*container, "k1", std::move(c), std::move(target));
        model->onToast = [this](const QString& text, bool ok) { toasts.push_back({text, ok}); };
        model->start();
        settle();
        return *model;
    }
    // A new card "Press" of the "players" command in the channel "pub", with one field: ready to save.
    CardEditorModel& openPressDraft() {
        CardEditorModel& m = open();
        m.name->setText(QStringLiteral("Press"));
        m.command->setText(QStringLiteral("players"));
        m.channelId = QStringLiteral("pub");
        m.addField(QStringLiteral("Map"), QStringLiteral("map"));
        return m;
    }
    void settle() {
        for (int i = 0; i < 6; ++i) {
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        settle();
    }
    void withSample(const Json& doc) {
        model->takeSample(CardEditorModel::sampleOf(QString::fromStdString(doc.dump()), 0));
    }

    test::ManualClock clock;
    std::shared_ptr<FakeGateway> fake = std::make_shared<FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<CardEditorModel> model;
    std::vector<std::pair<QString, bool>> toasts;
};

}  // namespace

TEST_F(CardEditorModelTest, ANewCardStartsOnAnOfferedConnectionAndTheConsoleSample) {
    CardEditorModel& m = open({.connection = QStringLiteral("ws"),
                               .command = QStringLiteral("players"),
                               .sample = QStringLiteral(R"({"a":1})")});
    EXPECT_FALSE(m.loading);
    EXPECT_EQ(m.connection, QStringLiteral("rcon"));
    EXPECT_EQ(m.connections(), (QStringList{"rcon", "http"}));
    EXPECT_EQ(m.command->text(), QStringLiteral("players"));
    ASSERT_TRUE(m.sample);
    EXPECT_TRUE(m.sample->json);
    EXPECT_TRUE(fake->payloads("control:card:sample").empty());
    CardEditorModel& bare = open({}, controlOf("[]"));
    (void)bare;
    auto none =
        contracts::ControlPayload::fromJson(Json{{"channelId", "k1"}, {"serverId", "s1"}, {"level", "edit"}});
    EXPECT_EQ(open({.connection = QStringLiteral("http")}, none).connection, QStringLiteral("rcon"));
}

TEST_F(CardEditorModelTest, AnExistingCardWithoutASampleAsksQuietly) {
    fake->reply("control:card:get",
                Json::parse(R"({"id":"c1","controlId":"k1","name":"Players","channelId":"pub",
        "fields":[{"id":"f2","path":"a","label":"A","kind":"text"},{"id":"f3","path":"b","label":"B","kind":"text"}],
        "source":{"kind":"command","connection":"rcon","command":"players"},"version":4,"askedIntervalS":30})"));
    fake->refuse("control:card:sample", "control:card:sample: control_off");
    CardEditorModel& m = open({.cardId = QStringLiteral("c1")});
    EXPECT_EQ(m.id, QStringLiteral("c1"));
    EXPECT_EQ(m.version, 4);
    EXPECT_EQ(m.intervalS, 30);
    EXPECT_EQ(fake->payloads("control:card:sample").size(), 1u);
    EXPECT_TRUE(toasts.empty());
    EXPECT_FALSE(m.fetching);
    m.addField();
    EXPECT_EQ(m.fields.back()->id, QStringLiteral("f4"));
}

TEST_F(CardEditorModelTest, ALoadFailureShowsTheControlErrorText) {
    fake->setConnected(false);
    CardEditorModel& m = open({.cardId = QStringLiteral("c1")});
    advance(25s);
    EXPECT_FALSE(m.loading);
    ASSERT_TRUE(m.loadError);
    EXPECT_FALSE(m.loadError->isEmpty());
}

TEST_F(CardEditorModelTest, TheTreeOfTwentyFivePlayers) {
    CardEditorModel& m = open();
    withSample(players(25));
    const auto rows = m.treeRows();
    // players [25], its items 0..9 closed, "…" 15 more, then map.
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[0].label, QStringLiteral("players"));
    EXPECT_EQ(rows[0].value, QStringLiteral("[25]"));
    EXPECT_TRUE(*rows[0].open);
    EXPECT_TRUE(rows[0].picks);
    EXPECT_EQ(rows[1].path, QStringLiteral("players[0]"));
    EXPECT_FALSE(*rows[1].open);
    EXPECT_TRUE(rows[11].more);
    EXPECT_EQ(rows[11].value, QStringLiteral("15"));
    EXPECT_EQ(rows[12].value, QStringLiteral("\"de_press\""));
    m.pick(rows[0]);
    ASSERT_EQ(m.fields.size(), 1u);
    EXPECT_EQ(m.fields[0]->path->text(), QStringLiteral("players"));
    EXPECT_EQ(m.fields[0]->kind, QStringLiteral("number"));
    EXPECT_TRUE(m.treeRows()[0].used);
    m.toggle(QStringLiteral("players[0]"));
    withSample(players(3));
    EXPECT_TRUE(*m.treeRows()[1].open);
}

TEST_F(CardEditorModelTest, TreeEdgeCases) {
    CardEditorModel& m = open();
    withSample(Json(5));
    auto rows = m.treeRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].path, QString());
    EXPECT_TRUE(rows[0].picks);
    withSample(Json::object());
    EXPECT_TRUE(m.treeRows().empty());
    // A key with a dot reads another value by its path: not offered.
    withSample(Json{{"a.b", 1}, {"a", {{"b", 2}}}});
    rows = m.treeRows();
    EXPECT_FALSE(rows[0].picks);
    m.takeSample(CardEditorModel::sampleOf("   ", 0));
    EXPECT_EQ(m.sampleProblem, QStringLiteral("empty"));
    m.takeSample(CardEditorModel::sampleOf("5 players", 0));
    EXPECT_EQ(m.sampleProblem, QStringLiteral("not_json"));
    m.setParse(contracts::ControlCardParse::fromJson(Json{{"regex", "^(x)"}, {"names", Json::array()}}));
    EXPECT_EQ(m.sampleProblem, QStringLiteral("pattern"));
    m.setParse(
        contracts::ControlCardParse::fromJson(Json{{"regex", "^(\\d+)+ players"}, {"names", Json::array()}}));
    EXPECT_EQ(m.sampleProblem, QStringLiteral("risky"));
}

TEST_F(CardEditorModelTest, ABurstOfEditsSendsOnePreviewAndOnlyTheLastAnswerLands) {
    CardEditorModel& m = open();
    withSample(players(2));
    m.addField(QStringLiteral("Map"), QStringLiteral("map"));
    fake->reply("control:card:preview", Json{{"values", {{"f1", {{"v", "first"}}}}}}, {.delay = 500ms});
    fake->reply("control:card:preview", Json{{"values", {{"f1", {{"v", "second"}}}}}}, {.delay = 100ms});
    const std::size_t before = fake->payloads("control:card:preview").size();
    for (int i = 0; i < 3; ++i) {
        m.fields[0]->label->setText(QString::number(i));
        m.edited(true);
        advance(100ms);
    }
    EXPECT_EQ(fake->payloads("control:card:preview").size(), before);
    advance(150ms);
    EXPECT_EQ(fake->payloads("control:card:preview").size(), before + 1);
    m.edited(true);
    advance(250ms);
    EXPECT_EQ(fake->payloads("control:card:preview").size(), before + 2);
    advance(600ms);
    EXPECT_EQ(m.previewValues.at("f1").v.json(), "second");
    const Json sent = fake->payloads("control:card:preview").back();
    EXPECT_FALSE(sent.contains("parse"));
    EXPECT_EQ(sent["fields"][0]["id"], "f1");
}

TEST_F(CardEditorModelTest, SwitchingTheSourceKindDropsAnAnswerOnItsWay) {
    CardEditorModel& m = open();
    withSample(players(2));
    m.addField(QStringLiteral("Map"), QStringLiteral("map"));
    fake->reply("control:card:preview", Json{{"values", {{"f1", {{"v", "old"}}}}}}, {.delay = 500ms});
    advance(300ms);
    m.setSourceKind(QStringLiteral("scenario"));
    advance(600ms);
    EXPECT_TRUE(m.previewValues.empty());
    EXPECT_FALSE(m.sample);
}

TEST_F(CardEditorModelTest, ASampleTooLargeForOneFrameIsNotSent) {
    CardEditorModel& m = open();
    m.takeSample(
        CardEditorModel::sampleOf(QString::fromStdString(Json{{"blob", std::string(70000, 'x')}}.dump()), 0));
    m.addField(QStringLiteral("B"), QStringLiteral("blob"));
    const std::size_t before = fake->payloads("control:card:preview").size();
    advance(300ms);
    EXPECT_EQ(fake->payloads("control:card:preview").size(), before);
    EXPECT_TRUE(m.previewTooLarge);
}

// A sample too large to send leaves no values of the sample before it: not on the preview, not in the checks
// that read them, not from an answer that was still on its way.
TEST_F(CardEditorModelTest, ASampleTooLargeForOneFrameDropsTheValuesOfTheSampleBefore) {
    CardEditorModel& m = open();
    withSample(players(2));
    m.addField(QStringLiteral("Gone"), QStringLiteral("gone"));
    fake->reply("control:card:preview", Json{{"values", {{"f1", {{"v", nullptr}}}}}});
    advance(300ms);
    ASSERT_EQ(m.previewValues.size(), 1u);
    EXPECT_TRUE(m.pathMissing(*m.fields[0]));

    m.addField(QStringLiteral("Map"), QStringLiteral("map"));
    fake->reply("control:card:preview",
                Json{{"values", {{"f1", {{"v", nullptr}}}, {"f2", {{"v", "de_press"}}}}}}, {.delay = 500ms});
    advance(300ms);
    const std::size_t sent = fake->payloads("control:card:preview").size();
    m.takeSample(
        CardEditorModel::sampleOf(QString::fromStdString(Json{{"blob", std::string(70000, 'x')}}.dump()), 0));
    m.edited(true);
    advance(300ms);
    EXPECT_TRUE(m.previewTooLarge);
    EXPECT_TRUE(m.previewValues.empty());
    advance(600ms);
    EXPECT_EQ(fake->payloads("control:card:preview").size(), sent);
    EXPECT_TRUE(m.previewValues.empty());
    EXPECT_FALSE(m.pathMissing(*m.fields[0]));
}

TEST_F(CardEditorModelTest, KindSwitches) {
    CardEditorModel& m = open();
    withSample(Json{{"p", Json::array({Json{{"id", 1}, {"nick", "a"}, {"score", 2}, {"d", 4}}})}});
    m.addField(QStringLiteral("P"), QStringLiteral("p"));
    FieldDraft& d = *m.fields[0];
    m.setKind(d, QStringLiteral("list"));
    EXPECT_EQ(d.item, QStringLiteral("nick"));
    EXPECT_EQ(d.width, QStringLiteral("full"));
    m.setKind(d, QStringLiteral("number"));
    EXPECT_EQ(d.width, QStringLiteral("full"));
    m.setKind(d, QStringLiteral("table"));
    ASSERT_EQ(d.columns.size(), 3u);
    EXPECT_EQ(d.columns[2].path, QStringLiteral("score"));
    m.setKind(d, QStringLiteral("table"));
    EXPECT_EQ(d.columns.size(), 3u);
    d.reduce =
        contracts::ControlCardReduce{.sort = contracts::ControlCardSort{.by = QStringLiteral("score")}};
    m.setKind(d, QStringLiteral("balance"));
    EXPECT_EQ(d.reduce->sort->by, QStringLiteral("value"));
    EXPECT_EQ(d.reduce->groupBy, QStringLiteral("id"));
    m.setKind(d, QStringLiteral("table"));
    EXPECT_FALSE(d.reduce->sort);
    withSample(Json{{"x", 1}});
    m.setKind(d, QStringLiteral("select"));
    EXPECT_TRUE(d.choicesListed);
    EXPECT_EQ(d.choices.size(), 1u);
    d.conditions.emplace_back(QStringLiteral("contains"), QStringLiteral("x"), QStringLiteral("warn"));
    m.setKind(d, QStringLiteral("text"));
    EXPECT_EQ(d.conditions[0].op, QStringLiteral("contains"));
    m.setKind(d, QStringLiteral("bar"));
    EXPECT_EQ(d.conditions[0].op, QStringLiteral(">="));
    m.setKind(d, QStringLiteral("table"));
    CardButtonDraft b;
    b.id = QStringLiteral("b1");
    b.row = d.id;
    m.buttons.push_back(b);
    m.setKind(d, QStringLiteral("switch"));
    m.buttons[0].element = d.id;
    m.setKind(d, QStringLiteral("select"));
    EXPECT_TRUE(m.buttons[0].element);
    EXPECT_FALSE(m.buttons[0].row);
    m.setKind(d, QStringLiteral("input"));
    EXPECT_FALSE(m.buttons[0].element);
}

TEST_F(CardEditorModelTest, FieldsAddAndGo) {
    CardEditorModel& m = open();
    for (int i = 0; i < 13; ++i) m.addField();
    ASSERT_EQ(m.fields.size(), 12u);
    EXPECT_EQ(m.fields.back()->id, QStringLiteral("fc"));
    CardButtonDraft b;
    b.id = QStringLiteral("b1");
    b.element = QStringLiteral("f2");
    m.buttons.push_back(b);
    m.removeField(m.fields[1].get());
    EXPECT_EQ(m.fields.size(), 11u);
    EXPECT_FALSE(m.buttons[0].element);
    m.moveField(0, 10);
    EXPECT_EQ(m.fields[10]->id, QStringLiteral("f1"));
}

TEST_F(CardEditorModelTest, AudienceAndPrivacy) {
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    CardEditorModel& m =
        open({}, controlOf(R"([{"roleId":"r1","level":"view"},{"roleId":"r2","level":"none"}])"));
    const auto channel = [&](const char* id) {
        for (const auto& c : m.textChannels())
            if (c.id == QLatin1String(id)) return c;
        return contracts::ChannelPayload{};
    };
    EXPECT_EQ(m.audience(tr, channel("pub")), tr.t("controlCard.editor.seeAll"));
    EXPECT_EQ(m.audience(tr, channel("owner")), tr.t("controlCard.editor.seeOwner"));
    EXPECT_EQ(m.audience(tr, channel("staff")), tr.t("controlCard.editor.seeRoles", {{"roles", "Staff"}}));
    EXPECT_TRUE(m.seersBeyondControl(channel("pub"))->everybody);
    EXPECT_FALSE(m.seersBeyondControl(channel("staff")));
    EXPECT_FALSE(m.seersBeyondControl(channel("owner")));
    EXPECT_EQ(m.seersBeyondControl(channel("guests"))->roles, QStringList{"Guests"});
    EXPECT_TRUE(m.seersBeyondControl(channel("few"))->members);
    withSample(Json{{"mail", "mira@mail.test"}});
    m.addField(QStringLiteral("Mail"), QStringLiteral("mail"));
    m.previewValues["f1"] = contracts::ControlCardValue::fromJson(Json{{"v", "mira@mail.test"}});
    m.channelId = QStringLiteral("pub");
    ASSERT_TRUE(m.privacyOf(*m.fields[0]));
    m.channelId = QStringLiteral("staff");
    EXPECT_FALSE(m.privacyOf(*m.fields[0]));
    m.channelId = QStringLiteral("few");
    EXPECT_TRUE(m.privacyOf(*m.fields[0]));
    m.fields[0]->reveal = true;
    EXPECT_FALSE(m.privacyOf(*m.fields[0]));
}

TEST_F(CardEditorModelTest, WhenSavingIsAllowed) {
    CardEditorModel& m = open();
    EXPECT_FALSE(m.canSave());
    m.name->setText(QStringLiteral("  "));
    m.command->setText(QStringLiteral("players"));
    m.channelId = QStringLiteral("pub");
    m.addField(QStringLiteral("Map"), QStringLiteral("map"));
    EXPECT_FALSE(m.canSave());
    m.name->setText(QStringLiteral("Press"));
    EXPECT_TRUE(m.canSave());
    m.fields[0]->path->setText(QStringLiteral("a..b"));
    EXPECT_FALSE(m.canSave());
    m.fields[0]->path->setText(QStringLiteral("map"));
    m.setSourceKind(QStringLiteral("scenario"));
    EXPECT_FALSE(m.canSave());
    m.scenarioId = QStringLiteral("s1");
    EXPECT_TRUE(m.canSave());
    m.channelId.reset();
    EXPECT_FALSE(m.canSave());
}

TEST_F(CardEditorModelTest, PayloadKeysAndOrder) {
    CardEditorModel& m = open();
    m.name->setText(QStringLiteral(" Press "));
    m.command->setText(QStringLiteral(" players "));
    m.channelId = QStringLiteral("pub");
    m.intervalS = 30;
    m.addField(QStringLiteral("Map"), QStringLiteral("map"));
    const auto keys = [](const Json& j) {
        std::vector<std::string> out;
        for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
        return out;
    };
    Json p = m.payload();
    EXPECT_EQ(keys(p), (std::vector<std::string>{"channelId", "name", "source", "fields", "intervalS",
                                                 "boostWhenOpen", "buttons"}));
    EXPECT_EQ(keys(p["source"]), (std::vector<std::string>{"kind", "connection", "command"}));
    EXPECT_EQ(p["source"]["command"], "players");
    EXPECT_EQ(p["name"], "Press");
    EXPECT_EQ(p["fields"][0].size(), 22u);
    m.id = QStringLiteral("c1");
    m.version = 3;
    m.parse = contracts::ControlCardParse::fromJson(Json{{"regex", "(x)"}, {"names", Json::array()}});
    p = m.payload();
    EXPECT_EQ(keys(p).front(), "id");
    EXPECT_EQ(keys(p)[1], "version");
    EXPECT_TRUE(p["source"].contains("parse"));
    m.setSourceKind(QStringLiteral("scenario"));
    m.scenarioId = QStringLiteral("s9");
    EXPECT_EQ(m.payload()["source"], (Json{{"kind", "scenario"}, {"scenarioId", "s9"}}));
}

TEST_F(CardEditorModelTest, ALostSaveAcknowledgementGoesOnWithTheCardItMade) {
    container->read(controlCardsControllerProvider);
    CardEditorModel& m = openPressDraft();
    fake->silence("control:card:save");
    fake->reply("control:card:list", Json{{"cards", Json::array()}});
    fake->reply("control:card:list", Json{{"cards", Json::array({Json{{"id", "new1"},
                                                                      {"controlId", "k1"},
                                                                      {"name", "Press"},
                                                                      {"channelId", "pub"},
                                                                      {"version", 1}}})}});
    bool saved = false;
    m.onSaved = [&] { saved = true; };
    m.save();
    advance(1s);
    advance(25s);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(m.saving);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_FALSE(toasts[0].second);
    EXPECT_EQ(m.id, QStringLiteral("new1"));
    fake->reply("control:card:save",
                Json{{"id", "new1"}, {"controlId", "k1"}, {"name", "Press"}, {"version", 2}});
    m.save();
    advance(1s);
    EXPECT_TRUE(saved);
    EXPECT_EQ(fake->payloads("control:card:save").back()["card"]["id"], "new1");
}

namespace {
Json pressCard(const char* id, int version) {
    return Json{
        {"id", id}, {"controlId", "k1"}, {"name", "Press"}, {"channelId", "pub"}, {"version", version}};
}
}  // namespace

// Opened outside the pane (the console's answer line) the editor has no list of the control's cards: it
// loads one before the first save, so an older card of the same name and channel is never taken for the new
// one.
TEST_F(CardEditorModelTest, ALostAcknowledgementLeavesAnOlderCardOfTheSameNameAlone) {
    CardEditorModel& m = open({.connection = QStringLiteral("rcon"), .command = QStringLiteral("players")});
    m.name->setText(QStringLiteral("Press"));
    m.channelId = QStringLiteral("pub");
    m.addField(QStringLiteral("Map"), QStringLiteral("map"));
    fake->silence("control:card:save");
    fake->reply("control:card:list", Json{{"cards", Json::array({pressCard("old1", 4)})}}, {.times = 2});
    m.save();
    advance(1s);
    advance(25s);
    EXPECT_FALSE(m.saving);
    EXPECT_EQ(m.id, std::nullopt);
    EXPECT_EQ(m.version, std::nullopt);

    // The save did make a card after all: the next lost acknowledgement finds that one, not the older.
    fake->silence("control:card:save");
    fake->reply("control:card:list",
                Json{{"cards", Json::array({pressCard("old1", 4), pressCard("new1", 1)})}});
    m.save();
    advance(1s);
    advance(25s);
    EXPECT_EQ(m.id, QStringLiteral("new1"));
    fake->reply("control:card:save", pressCard("new1", 2));
    m.save();
    advance(1s);
    for (const Json& p : fake->payloads("control:card:save")) EXPECT_NE(p["card"].value("id", ""), "old1");
    EXPECT_EQ(fake->payloads("control:card:save").back()["card"]["id"], "new1");
}

// When the list cannot be had before the save, a lost acknowledgement adopts nothing.
TEST_F(CardEditorModelTest, WithoutTheListBeforeTheSaveALostAcknowledgementAdoptsNothing) {
    CardEditorModel& m = openPressDraft();
    fake->refuse("control:card:list", "control:card:list: control_unavailable");
    fake->silence("control:card:save");
    fake->reply("control:card:list", Json{{"cards", Json::array({pressCard("old1", 4)})}});
    m.save();
    advance(1s);
    advance(25s);
    EXPECT_FALSE(m.saving);
    EXPECT_EQ(m.id, std::nullopt);
}

TEST_F(CardEditorModelTest, AFailedSaveKeepsTheEdits) {
    CardEditorModel& m = openPressDraft();
    fake->reply("control:card:list", Json{{"cards", Json::array()}});
    fake->refuse("control:card:save", "control:card:save: control_forbidden");
    m.save();
    advance(1s);
    EXPECT_TRUE(m.canSave());
    EXPECT_EQ(m.fields.size(), 1u);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_FALSE(toasts[0].second);
}

TEST(CardEditorTexts, SizesAndClocks) {
    const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    const i18n::Translator en(data, "en");
    EXPECT_EQ(cardSizeText(en, 1023), en.t("controlCard.editor.sizeB", {{"n", "1023"}}));
    EXPECT_EQ(cardSizeText(en, 1536), en.t("controlCard.editor.sizeKb", {{"n", "1.5"}}));
    EXPECT_EQ(cardSizeText(en, 1024), en.t("controlCard.editor.sizeKb", {{"n", "1.0"}}));
    EXPECT_NE(en.t("controlCard.editor.sizeB", {{"n", "1"}}), QStringLiteral("controlCard.editor.sizeB"));
    EXPECT_EQ(cardClockOf(QStringLiteral("not a time")), QStringLiteral("—"));
}

TEST_F(CardEditorModelTest, ASaveTooLargeForOneFrameIsNotSentAndSaysSo) {
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    CardEditorModel& m = open();
    m.name->setText(QStringLiteral("Press"));
    m.command->setText(QString(70000, u'x'));
    m.channelId = QStringLiteral("pub");
    m.addField(QStringLiteral("Map"), QStringLiteral("map"));
    ASSERT_TRUE(m.canSave());
    m.save();
    advance(1s);
    EXPECT_TRUE(fake->payloads("control:card:save").empty());
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].first, tr.t("controlCard.editor.tooLarge"));
    EXPECT_FALSE(m.saving);
}
