// Workshop records: the query's wire form, cards, pages, package contents, publish, install and diff
// replies, read by the lenient rules.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/workshop.gen.h"
#include "core/json/codec.h"

using talemo::Json;
using talemo::json::List;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts;

TEST(WorkshopQuery, SendsOnlyTheChoicesMade) {
    struct Case {
        WorkshopQuery query;
        const char* wire;
    };
    const Case cases[] = {
        {WorkshopQuery{}, R"({"sort":"popular"})"},
        {WorkshopQuery{.q = " \t "}, R"({"sort":"popular"})"},
        {WorkshopQuery{.sort = "new", .mine = true}, R"({"sort":"new","mine":true})"},
        {WorkshopQuery{.q = "  restart ",
                       .connections = {"rcon"},
                       .games = {"rust"},
                       .purposes = {"admin"},
                       .kind = "",
                       .sort = "rating",
                       .forChannelId = "c"},
         R"({"q":"restart","connections":["rcon"],"games":["rust"],"purposes":["admin"],"kind":"","sort":"rating","forChannelId":"c"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        EXPECT_EQ(c.query.toJson().dump(), c.wire);
    }
    EXPECT_NE((WorkshopQuery{.games = {"a", "b"}}), (WorkshopQuery{.games = {"b", "a"}}));
    EXPECT_NE((WorkshopQuery{.q = " a"}), (WorkshopQuery{.q = "a"}));
    EXPECT_EQ((WorkshopQuery{.q = " a"}).toJson(), (WorkshopQuery{.q = "a"}).toJson());
    EXPECT_EQ((WorkshopQuery{.games = {"a"}}).hash(), (WorkshopQuery{.games = {"a"}}).hash());
}

TEST(WorkshopItemCard, ReadsEverythingLeniently) {
    const auto empty = WorkshopItemCard::fromJson(parseJson("{}"));
    EXPECT_EQ(empty.kind, QStringLiteral("scenario"));
    EXPECT_EQ(empty.status, QStringLiteral("published"));
    EXPECT_FALSE(empty.isSet());
    EXPECT_EQ(empty.id, QString());
    EXPECT_TRUE(empty.games.empty() && empty.purposes.empty() && empty.connections.empty());
    EXPECT_EQ(empty.installs + empty.ratings + empty.scenarios, 0);
    EXPECT_FALSE(empty.rating || empty.author || empty.official);
    EXPECT_EQ(WorkshopItemCard::fromJson(parseJson(R"({"kind": "", "status": null})")), empty);

    const auto card = WorkshopItemCard::fromJson(parseJson(
        R"({"id": 12, "kind": "set", "rating": 4, "installs": 12.7, "official": "true", "author": "ann",
            "games": [3, null, "rust"], "updatedAt": "t"})"));
    EXPECT_EQ(card.id, QStringLiteral("12"));
    EXPECT_TRUE(card.isSet());
    EXPECT_EQ(card.rating, 4.0);
    EXPECT_EQ(card.installs, 12);
    EXPECT_FALSE(card.official);
    EXPECT_FALSE(card.author.has_value());
    EXPECT_EQ(card.games, (List<QString>{"3", "null", "rust"}));
    EXPECT_FALSE(WorkshopItemCard::fromJson(parseJson(R"({"rating": "4.5"})")).rating.has_value());

    const auto review = WorkshopReview::fromJson(parseJson(R"({"rating": 5, "mine": true})"));
    EXPECT_EQ(review.user, (WorkshopAuthor{}));
    EXPECT_EQ(review.rating, 5);

    const auto list =
        WorkshopList::fromJson(parseJson(R"({"items": ["x", {"name": "n"}], "games": "rust"})"));
    ASSERT_EQ(list.items.size(), 1u);
    EXPECT_EQ(list.items.front().name, QStringLiteral("n"));
    EXPECT_TRUE(list.games.empty());
    EXPECT_FALSE(list.next.has_value());
    EXPECT_THROW(WorkshopList::fromJson(parseJson(R"({"next": 2})")), TypeFailure);
}

TEST(WorkshopItemPage, ReadsTheCurrentVersionFromItsOwnObject) {
    const auto bare = WorkshopItemPage::fromJson(parseJson(R"({"name": "Restarts", "myReview": "x"})"));
    EXPECT_EQ(bare.card.name, QStringLiteral("Restarts"));
    EXPECT_EQ(bare.current, (WorkshopVersionInfo{}));
    EXPECT_TRUE(bare.whatItDoes.events.empty() && bare.whatItDoes.connections.empty());
    EXPECT_EQ(bare.whatItDoes.webhooks, 0);
    EXPECT_TRUE(bare.payload.slots.empty() && bare.payload.scenarios.empty());
    EXPECT_FALSE(bare.myReview.has_value());
    EXPECT_FALSE(WorkshopItemPage::fromJson(parseJson(R"({"myReview": null})")).myReview.has_value());
    const auto reviewed = WorkshopItemPage::fromJson(parseJson(R"({"myReview": {}})"));
    ASSERT_TRUE(reviewed.myReview.has_value());
    EXPECT_EQ(reviewed.myReview->rating, 0);
    EXPECT_EQ(reviewed.myReview->text, QString());

    for (const char* text : {R"({"hiddenReason": 1})", R"({"reviewsNext": 2})",
                             R"({"current": {"whatItDoes": {"events": [{"detail": 1}]}}})",
                             R"({"current": {"whatItDoes": {"messages": [{"channel": true}]}}})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(WorkshopItemPage::fromJson(parseJson(text)), TypeFailure);
    }

    const auto page = WorkshopItemPage::fromJson(parseJson(R"({
        "id": "i", "versions": [{"id": "v1"}, 5], "mine": true, "reviewsNext": "c1",
        "reviews": [{"rating": 4, "user": {"id": "u"}}],
        "current": {"id": "v1", "version": "1.0",
            "whatItDoes": {"connections": ["rcon", 1], "webhooks": 2.5,
                "events": [{"type": "on_call", "scenario": "a"}], "commands": [{"kind": "rcon", "text": "kick", "destructive": true, "scenario": "a"}],
                "messages": [{"text": "hi"}], "actions": [{"scenario": "a", "type": 7}, "x"],
                "settings": [{"name": "n"}]},
            "payload": {"slots": [{"key": "s"}], "scenarios": [{"key": "a"}]}}})"));
    EXPECT_EQ(page.versions.size(), 1u);
    EXPECT_TRUE(page.mine);
    EXPECT_EQ(page.current.version, QStringLiteral("1.0"));
    EXPECT_EQ(page.whatItDoes.connections, (List<QString>{"rcon", "1"}));
    EXPECT_EQ(page.whatItDoes.webhooks, 2);
    EXPECT_TRUE(page.whatItDoes.commands.front().destructive);
    ASSERT_EQ(page.whatItDoes.actions.size(), 1u);
    EXPECT_EQ(page.whatItDoes.actions.front().type, QStringLiteral("7"));
    EXPECT_EQ(page.whatItDoes.settings.front().type, QStringLiteral("string"));
    EXPECT_EQ(page.payload.slots.front().key, QStringLiteral("s"));

    // More reviews: the page stays, the reviews and their cursor change; the last page clears the cursor.
    const List<WorkshopReview> more{WorkshopReview{.rating = 1}};
    const auto next = page.copyWith({.reviews = more, .reviewsNext = QStringLiteral("c2")});
    EXPECT_EQ(next.reviews, more);
    EXPECT_EQ(next.reviewsNext, QStringLiteral("c2"));
    EXPECT_EQ(next.card, page.card);
    EXPECT_EQ(next.payload, page.payload);
    EXPECT_FALSE(page.copyWith({.reviews = more, .reviewsNext = talemo::clear}).reviewsNext.has_value());
    EXPECT_EQ(page.copyWith({.reviews = more}).reviewsNext, QStringLiteral("c1"));
}

TEST(WorkshopSetting, HoldsAnyDefaultAndDefaultsTheType) {
    for (const char* value : {"3", R"("t")", "true", "[1, 2]", R"({"a": 1})", "null"}) {
        SCOPED_TRACE(value);
        const auto setting =
            WorkshopSetting::fromJson(parseJson(std::string(R"({"type": "", "default": )") + value + "}"));
        EXPECT_EQ(setting.type, QStringLiteral("string"));
        EXPECT_EQ(setting.defaultValue.json(), parseJson(value));
    }
    EXPECT_EQ(WorkshopSetting::fromJson(parseJson(R"({"type": "channel"})")).type, QStringLiteral("channel"));
}

TEST(WorkshopPayload, FindsScenariosAndReadsTheirGraphs) {
    const auto slot =
        WorkshopSlot::fromJson(parseJson(R"({"key": "s", "rcon": 5, "connections": ["rcon"]})"));
    EXPECT_FALSE(slot.rcon.has_value());
    EXPECT_EQ(WorkshopSlot::fromJson(parseJson(R"({"rcon": "source"})")).rcon, QStringLiteral("source"));

    const auto payload = WorkshopPayload::fromJson(parseJson(R"({"scenarios": [
        {"key": "a", "name": "first", "graph": {"nodes": [{"type": "on_button"}, 3, {"type": "on_call"}],
            "inputs": [{"name": "player"}, "x", {"name": "n", "type": "number"}], "outputs": [{"name": "r"}]}},
        {"key": "a", "name": "second", "graph": {"nodes": {"type": "on_call"}}},
        {"key": "b", "graph": "not a graph"}]})"));
    ASSERT_NE(payload.scenario(QStringLiteral("a")), nullptr);
    EXPECT_EQ(payload.scenario(QStringLiteral("a"))->name, QStringLiteral("first"));
    EXPECT_EQ(payload.scenario(QStringLiteral("c")), nullptr);

    const WorkshopPackageScenario& first = payload.scenarios[0];
    EXPECT_TRUE(first.hasCall());
    ASSERT_EQ(first.inputs().size(), 2u);
    EXPECT_EQ(first.inputs()[1].type, QStringLiteral("number"));
    EXPECT_EQ(first.outputs().front().name, QStringLiteral("r"));
    EXPECT_FALSE(payload.scenarios[1].hasCall());
    EXPECT_FALSE(payload.scenarios[2].hasCall());
    EXPECT_TRUE(payload.scenarios[2].graph.empty());
    EXPECT_TRUE(payload.scenarios[2].inputs().empty());

    // A bad input fails the call, not the read.
    const auto bad =
        WorkshopPackageScenario::fromJson(parseJson(R"({"graph": {"inputs": [{"type": "x"}]}})"));
    EXPECT_THROW(static_cast<void>(bad.inputs()), TypeFailure);
}

TEST(WorkshopPublish, WritesMetaAndReadsReplies) {
    EXPECT_EQ((WorkshopPublishMeta{.name = "n", .version = "1"}).toJson().dump(),
              R"({"name":"n","description":"","games":[],"purposes":[],"version":"1","changelog":""})");

    const auto accepted = WorkshopPublishResult::fromJson(parseJson(R"({"published": true})"));
    EXPECT_TRUE(accepted.published);
    EXPECT_FALSE(accepted.item.has_value());
    EXPECT_TRUE(accepted.issues.empty());
    EXPECT_FALSE(WorkshopPublishResult::fromJson(parseJson(R"({"published": "true"})")).published);
    const auto issues = WorkshopPublishResult::fromJson(
        parseJson(R"({"item": {"id": "i"}, "issues": [{"rule": "r", "node": null}, 1]})"));
    EXPECT_EQ(issues.item->id, QStringLiteral("i"));
    EXPECT_EQ(issues.issues.size(), 1u);
    for (const char* text : {R"({"issues": [{"scenario": 1}]})", R"({"issues": [{"node": 1}]})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(WorkshopPublishResult::fromJson(parseJson(text)), TypeFailure);
    }

    const auto installed = WorkshopInstallResult::fromJson(parseJson(
        R"({"scenarios": [{"channelId": "c", "key": 3, "name": null, "scenarioId": "s"}, "x"], "webhooks": 1})"));
    ASSERT_EQ(installed.scenarios.size(), 1u);
    EXPECT_EQ(installed.scenarios.front().key, QStringLiteral("3"));
    EXPECT_EQ(installed.scenarios.front().name, QString());
}

TEST(WorkshopDiff, ReadsSidesFromWhateverIsSent) {
    const auto bare = WorkshopDiff::fromJson(parseJson(R"({"scenarioId": "s", "added": "x"})"));
    EXPECT_FALSE(bare.from.has_value());
    EXPECT_EQ(bare.to, (WorkshopVersionInfo{}));
    EXPECT_TRUE(bare.added.isEmpty());
    EXPECT_TRUE(bare.removed.isEmpty());
    EXPECT_TRUE(bare.settings.empty() && bare.newScenarios.empty());

    const auto diff = WorkshopDiff::fromJson(parseJson(R"({"from": {"version": "1"}, "to": {"version": "2"},
        "added": {"commands": [{"text": "wipe"}]}, "removed": {"messages": ["bye"]}, "newScenarios": ["x"]})"));
    EXPECT_EQ(diff.from->version, QStringLiteral("1"));
    EXPECT_EQ(diff.to.version, QStringLiteral("2"));
    EXPECT_FALSE(diff.added.isEmpty());
    EXPECT_FALSE(diff.removed.isEmpty());
    EXPECT_EQ(diff.newScenarios, (List<QString>{"x"}));
}
