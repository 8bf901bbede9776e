// The rules of the card's button form and buttons box: dangerous commands, new ids, the Done rule, when a
// quick button's graph is made again, place options and the picker's candidates.
#include "features/control/cards/card_button_form_model.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "card_test_world.h"

using namespace talemo;
using namespace talemo::control;
using contracts::ControlCardField;

namespace {

std::shared_ptr<const contracts::ControlCatalog> catalogWith(const char* command, bool dangerous) {
    Json answer{{"commands",
                 {{"games",
                   {{{"id", "g"},
                     {"title", "G"},
                     {"protocol", "source"},
                     {"commands", {{{"command", command}, {"dangerous", dangerous}}}}}}}}}};
    return std::make_shared<const contracts::ControlCatalog>(contracts::ControlCatalog::fromAnswer(answer));
}

ControlCardField field(const char* id, const char* kind, const char* label) {
    return ControlCardField::fromJson(Json{{"id", id}, {"path", ""}, {"label", label}, {"kind", kind}});
}

CardButtonFormInput formInput(bool fresh = true) {
    CardButtonFormInput in;
    in.cardName = "Server";
    in.channelId = QStringLiteral("ch1");
    in.channelName = "server-status";
    in.tables = {field("t", "table", "Players")};
    in.elements = {field("sw", "switch", "Rain"), field("pick", "select", "Map"),
                   field("say", "input", "Say")};
    in.fresh = fresh;
    return in;
}

}  // namespace

TEST(CardButtonForm, DangerousCommands) {
    const auto restart = catalogWith("  #RestartServer now ", true);
    const auto harmless = catalogWith("#RestartServer", false);
    const auto kickall = catalogWith("KICKALL", true);
    struct Row {
        const char* command;
        const contracts::ControlCatalog* catalog;
        bool dangerous;
    };
    const std::vector<Row> rows{
        {"{target} kick", nullptr, true},
        {"Kick Bob", nullptr, true},
        {"say game end", nullptr, true},
        {"kickall", nullptr, false},
        {"kick_all", nullptr, false},
        {"   ", nullptr, false},
        {"#shutdown", nullptr, true},
        {"player-kick", nullptr, true},
        {"#restartserver", restart.get(), true},
        {"#restartserver", harmless.get(), false},
        {"#restartserver", nullptr, false},
        {"кик kick", nullptr, true},
        {"kickall", kickall.get(), true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(cardCommandDangerous(QString::fromUtf8(r.command), r.catalog), r.dangerous) << r.command;
}

TEST(CardButtonForm, NewIdsAndLabels) {
    const auto ids = [](std::initializer_list<const char*> list) {
        std::vector<CardButtonDraft> out;
        for (const char* id : list) {
            CardButtonDraft d;
            d.id = id;
            out.push_back(d);
        }
        return out;
    };
    EXPECT_EQ(newCardButtonId({}), "b1");
    EXPECT_EQ(newCardButtonId(ids({"b1", "b3"})), "b2");
    EXPECT_EQ(newCardButtonId(ids({"b1", "b2"})), "b3");
    const i18n::Translator tr;
    EXPECT_EQ(cardElementButtonLabel(tr, field("s", "select", "Map")), tr.t("controlCard.element.change"));
    EXPECT_EQ(cardElementButtonLabel(tr, field("i", "input", "Say")), tr.t("controlCard.element.send"));
    EXPECT_EQ(cardElementButtonLabel(tr, field("w", "switch", "Rain")), "Rain");
    const CardButtonDraft fresh = newCardButtonDraft(tr, ids({"b1"}), field("w", "switch", "Rain"));
    EXPECT_EQ(fresh.id, "b2");
    EXPECT_EQ(fresh.label, "Rain");
    EXPECT_EQ(fresh.element, QStringLiteral("w"));
    EXPECT_TRUE(fresh.own);
    EXPECT_FALSE(fresh.toJson().contains("scenarioId"));
}

TEST(CardButtonForm, TheDoneRule) {
    const i18n::Translator tr;
    struct Row {
        const char* what;
        const char* label;
        const char* command;
        CardButtonAnswer answer;
        bool channel;
        const char* place;
        bool may;
    };
    const std::vector<Row> rows{
        {"all set", "Say", "say hi", CardButtonAnswer::channel, true, "", true},
        {"blank label", "  ", "say hi", CardButtonAnswer::channel, true, "", false},
        {"blank command", "Say", "   ", CardButtonAnswer::channel, true, "", false},
        {"channel answer, no channel", "Say", "say hi", CardButtonAnswer::channel, false, "", false},
        {"presser answer, no channel", "Say", "say hi", CardButtonAnswer::presser, false, "", true},
        {"feed answer, no channel", "Say", "say hi", CardButtonAnswer::feed, false, "", true},
        {"switch without {value}", "Rain", "rain on", CardButtonAnswer::presser, true, "element:sw", false},
        {"switch with {value}", "Rain", "rain {value}", CardButtonAnswer::presser, true, "element:sw", true},
        {"input with {text}", "Say", "say {text}", CardButtonAnswer::presser, true, "element:say", true},
        {"input with {value}", "Say", "say {value}", CardButtonAnswer::presser, true, "element:say", false},
    };
    for (const Row& r : rows) {
        CardButtonFormInput in = formInput();
        if (!r.channel) in.channelId.reset();
        CardButtonFormModel m(newCardButtonDraft(tr, {}, std::nullopt), in);
        m.label->setText(r.label);
        m.command->setText(r.command);
        m.answer = r.answer;
        m.place = r.place;
        EXPECT_EQ(m.mayFinish(), r.may) << r.what;
    }
    // A scenario button checks the scenario's inputs instead.
    CardButtonDraft picked;
    picked.id = "b1";
    picked.label = "Rain";
    picked.scenarioId = "s1";
    picked.inputs = {"value"};
    CardButtonFormModel scenario(picked, formInput(false));
    scenario.place = "element:sw";
    EXPECT_FALSE(scenario.quick());
    EXPECT_TRUE(scenario.mayFinish());
    scenario.place = "element:say";
    EXPECT_FALSE(scenario.mayFinish());
}

TEST(CardButtonForm, ADangerousButtonIsForcedToConfirmForButtonsOnly) {
    const i18n::Translator tr;
    CardButtonFormModel m(newCardButtonDraft(tr, {}, std::nullopt), formInput());
    m.label->setText("Kick");
    m.command->setText("kick {name}");
    m.audience = "channel";
    m.confirm = false;
    const CardButtonDraft d = m.finished(tr);
    EXPECT_TRUE(d.dangerous);
    EXPECT_EQ(d.audience, "buttons");
    EXPECT_TRUE(d.confirm);
    ASSERT_TRUE(d.graph);
    EXPECT_EQ(d.toJson()["confirm"], true);
}

TEST(CardButtonForm, TheGraphIsMadeAgainOnlyWhenItMustBe) {
    const i18n::Translator tr;
    CardButtonDraft own;
    own.id = "b1";
    own.label = "Players";
    own.own = true;
    own.scenarioId = "s9";
    own.scenarioName = "Players";
    own.command = "#tl players";
    own.answer = CardButtonAnswer::channel;
    {
        CardButtonFormModel m(own, formInput(false));
        EXPECT_FALSE(m.regenerates());
        EXPECT_FALSE(m.finished(tr).graph);
    }
    {
        CardButtonFormModel m(own, formInput(false));
        m.answer = CardButtonAnswer::presser;
        ASSERT_TRUE(m.regenerates());
        const CardButtonDraft d = m.finished(tr);
        ASSERT_TRUE(d.graph);
        bool presser = false;
        for (const Json& n : (*d.graph)["nodes"]) presser = presser || n["type"] == "reply_to_presser";
        EXPECT_TRUE(presser);
        EXPECT_EQ(d.toJson()["scenarioId"], "s9");
    }
    {
        CardButtonFormModel m(own, formInput(false));
        m.command->setText("#tl players ");  // the same once trimmed
        EXPECT_FALSE(m.regenerates());
    }
    // The stored graph is what the command made: no question. Edited in the scenario editor: asked.
    own.stored = std::make_shared<const Json>(cardQuickGraph(
        tr, QStringLiteral("ch1"), "server-status", "#tl players", CardButtonAnswer::channel, "Players"));
    {
        CardButtonFormModel m(own, formInput(false));
        m.command->setText("#tl status");
        EXPECT_FALSE(m.replacesEdits(tr));
    }
    Json edited = *own.stored;
    edited["nodes"].push_back(Json{{"id", "n9"}, {"type", "print"}, {"values", {{"text", "extra"}}}});
    own.stored = std::make_shared<const Json>(edited);
    CardButtonFormModel m(own, formInput(false));
    m.command->setText("#tl status");
    EXPECT_TRUE(m.replacesEdits(tr));
}

TEST(CardButtonForm, PlaceOptionsOfferFreeElementsAndFillTheLabel) {
    const i18n::Translator tr;
    CardButtonFormInput in = formInput();
    in.takenElements = {"pick"};
    CardButtonFormModel m(newCardButtonDraft(tr, {}, std::nullopt), in);
    QStringList values;
    for (const auto& [v, label] : m.placeOptions(tr)) values << v;
    EXPECT_EQ(values, (QStringList{"", "row:t", "element:sw", "element:say"}));
    // A table's option reads the form's own text for it (the buttons list has its own).
    EXPECT_EQ(m.placeOptions(tr)[1].second,
              tr.t("controlCard.editor.button.rowOf", {{"name", in.tables.front().label}}));
    m.setPlace("element:say", tr);
    EXPECT_EQ(m.label->text(), tr.t("controlCard.element.send"));
    m.label->setText("Shout");
    m.setPlace("element:sw", tr);
    EXPECT_EQ(m.label->text(), "Shout");
    // The element a button is bound to stays offered to that button.
    CardButtonDraft bound = newCardButtonDraft(tr, {}, field("pick", "select", "Map"));
    CardButtonFormModel again(bound, in);
    values.clear();
    for (const auto& [v, label] : again.placeOptions(tr)) values << v;
    EXPECT_TRUE(values.contains("element:pick"));
}

TEST(CardButtonForm, ThePickerOffersButtonScenariosNotYetUsedNorTiedToACard) {
    const auto summary = [](const char* id, bool button, bool card) {
        return contracts::ControlScenarioSummary::fromJson(test::scenarioSummaryJson(id, button, card));
    };
    CardButtonDraft used;
    used.id = "b1";
    used.scenarioId = "used";
    const auto candidates =
        cardPickCandidates({summary("free", true, false), summary("used", true, false),
                            summary("nobutton", false, false), summary("tied", true, true)},
                           {used});
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].id, "free");
    const CardButtonDraft d = pickedScenarioDraft({used}, candidates[0], true);
    EXPECT_EQ(d.id, "b2");
    EXPECT_EQ(d.label, "Run free");
    EXPECT_TRUE(d.confirm);
    EXPECT_EQ(d.audience, "buttons");
    EXPECT_EQ(d.inputs, QStringList{"value"});
}
