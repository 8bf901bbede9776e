// Field and button drafts: the saved field of each kind, when a draft may be saved, and button JSON.
#include "features/control/cards/card_drafts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace talemo;
using namespace talemo::control;

namespace {

std::unique_ptr<FieldDraft> draftOf(const char* json) {
    return FieldDraft::of(contracts::ControlCardField::fromJson(Json::parse(json)));
}

}  // namespace

TEST(CardDrafts, SavedFieldsBecomeDrafts) {
    auto select = draftOf(R"({"id":"f1","path":"m","label":"Map","kind":"select","choices":["a"]})");
    EXPECT_TRUE(select->choicesListed);
    auto bare = draftOf(R"({"id":"f1","path":"m","label":"Map","kind":"select"})");
    EXPECT_FALSE(bare->choicesListed);
    auto lamp = draftOf(R"({"id":"f1","path":"m","label":"L","kind":"lamp",
        "conditions":[{"op":"=","value":"off","level":"bad"},{"op":"=","value":"x","level":"warn"}]})");
    EXPECT_EQ(lamp->conditions[0].lamp, QStringLiteral("off"));
    EXPECT_EQ(lamp->conditions[1].lamp, QStringLiteral("on"));
    lamp->conditions[1].value->setText(QStringLiteral("  "));
    const auto saved = lamp->toField();
    ASSERT_TRUE(saved.conditions);
    ASSERT_EQ(saved.conditions->size(), 2u);
    EXPECT_EQ((*saved.conditions)[1].op, QStringLiteral("="));
    EXPECT_EQ((*saved.conditions)[1].value, QStringLiteral("on"));
}

TEST(CardDrafts, ReducesKeepOnlyWhatTheKindUses) {
    auto counting =
        draftOf(R"({"id":"f1","path":"p","label":"N","kind":"number","reduce":{"count":"count"}})");
    EXPECT_FALSE(counting->toField().reduce);
    auto sum = draftOf(
        R"({"id":"f1","path":"p","label":"N","kind":"number","reduce":{"count":"sum","of":"score"}})");
    ASSERT_TRUE(sum->toField().reduce);
    EXPECT_EQ(sum->toField().reduce->of, QStringLiteral("score"));
    auto table =
        draftOf(R"({"id":"f1","path":"p","label":"T","kind":"table","columns":[{"path":"n","label":""}],
        "reduce":{"count":"sum","of":"x","groupBy":"g","sort":{"by":"name","dir":"asc"},"first":5,
        "where":{"path":"team","op":"=","value":""}}})");
    const auto r = table->toField().reduce;
    ASSERT_TRUE(r);
    EXPECT_EQ(r->count, QStringLiteral("count"));
    EXPECT_FALSE(r->of);
    EXPECT_FALSE(r->groupBy);
    EXPECT_FALSE(r->where);
    ASSERT_TRUE(r->sort);
    EXPECT_EQ(r->first, 5);
    EXPECT_EQ((*table->toField().columns)[0].label, QStringLiteral("n"));
}

TEST(CardDrafts, ReadyTable) {
    struct Row {
        const char* field;
        std::function<void(FieldDraft&)> edit;
        bool ready;
    };
    const std::vector<Row> rows{
        {R"({"id":"f1","path":"a","label":"A","kind":"text"})", {}, true},
        {R"({"id":"f1","path":"a","label":"  ","kind":"text"})", {}, false},
        {R"({"id":"f1","path":"a.","label":"A","kind":"text"})", {}, false},
        {R"({"id":"f1","path":"","label":"A","kind":"input"})", {}, true},
        {R"({"id":"f1","path":"a","label":"A","kind":"list"})", [](FieldDraft& d) { d.first->setText("0"); },
         false},
        {R"({"id":"f1","path":"a","label":"A","kind":"list"})", [](FieldDraft& d) { d.first->setText("51"); },
         false},
        {R"({"id":"f1","path":"a","label":"A","kind":"list"})", [](FieldDraft& d) { d.first->setText("x"); },
         false},
        {R"({"id":"f1","path":"a","label":"A","kind":"list"})", [](FieldDraft& d) { d.first->setText(" "); },
         true},
        {R"({"id":"f1","path":"a","label":"A","kind":"number","conditions":[{"op":">=","value":"1,5","level":"warn"}]})",
         {},
         true},
        {R"({"id":"f1","path":"a","label":"A","kind":"number","conditions":[{"op":">=","value":"lots","level":"warn"}]})",
         {},
         false},
        {R"({"id":"f1","path":"a","label":"A","kind":"text","conditions":[{"op":"=","value":"lots","level":"warn"}]})",
         {},
         true},
        {R"({"id":"f1","path":"a","label":"A","kind":"select","choices":["x "," x"]})", {}, false},
        {R"({"id":"f1","path":"a","label":"A","kind":"select","choices":["x"]})", {}, true},
        {R"({"id":"f1","path":"a","label":"A","kind":"switch","send":{"on":"1","off":""}})", {}, false},
        {R"({"id":"f1","path":"a","label":"A","kind":"switch"})", {}, true},
        {R"({"id":"f1","path":"a","label":"A","kind":"balance","reduce":{"count":"count"}})", {}, false},
        {R"({"id":"f1","path":"a","label":"A","kind":"balance","reduce":{"count":"count","groupBy":"team"}})",
         {},
         true},
        {R"({"id":"f1","path":"a","label":"A","kind":"table"})", {}, false},
        {R"({"id":"f1","path":"a","label":"A","kind":"number","reduce":{"count":"avg"}})", {}, false},
    };
    for (const Row& r : rows) {
        auto d = draftOf(r.field);
        if (r.edit) r.edit(*d);
        EXPECT_EQ(d->ready(), r.ready) << r.field;
    }
}

TEST(CardDrafts, InputsAndOtherKindsSettingsStayOutOfTheSave) {
    auto input = draftOf(R"({"id":"f1","path":"a","label":"A","kind":"input","header":true})");
    EXPECT_EQ(input->toField().path, QString());
    EXPECT_FALSE(input->toField().header);
    auto number = draftOf(R"({"id":"f1","path":"a","label":"A","kind":"number","of":"online"})");
    number->kind = QStringLiteral("text");
    EXPECT_FALSE(number->toField().of);
    number->kind = QStringLiteral("number");
    EXPECT_EQ(number->toField().of, QStringLiteral("online"));
}

TEST(CardDrafts, ButtonJson) {
    CardButtonDraft b;
    b.id = QStringLiteral("b1");
    b.dangerous = true;
    b.consequence = QStringLiteral("   ");
    Json j = b.toJson();
    EXPECT_EQ(j["confirm"], true);
    EXPECT_FALSE(j.contains("consequence"));
    EXPECT_FALSE(j.contains("scenarioId"));
    const auto saved = CardButtonDraft::of(
        contracts::ControlCardButton::fromJson(Json{{"id", "b2"}, {"own", true}, {"consequence", " gone "}}));
    j = saved.toJson();
    EXPECT_EQ(j["scenarioId"], "");
    EXPECT_EQ(j["consequence"], "gone");
    EXPECT_FALSE(j.contains("row"));
    EXPECT_EQ(saved.answer, CardButtonAnswer::channel);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"id", "label", "audience", "confirm", "consequence", "scenarioId"}));
    CardButtonDraft own = saved;
    own.readGraph(Json::parse(R"({"nodes":[{"type":"post_to_channel"},{"type":"reply_to_presser"}]})"));
    EXPECT_EQ(own.answer, CardButtonAnswer::presser);
    EXPECT_FALSE(own.command);
}

TEST(CardDrafts, IdsAndGuessedKinds) {
    EXPECT_EQ(cardFieldId(1), QStringLiteral("f1"));
    EXPECT_EQ(cardFieldId(10), QStringLiteral("fa"));
    EXPECT_EQ(cardFieldId(12), QStringLiteral("fc"));
    EXPECT_EQ(cardFieldId(36), QStringLiteral("f10"));
    const auto kind = [](const char* json) {
        const Json v = Json::parse(json);
        return cardKindFor(&v);
    };
    EXPECT_EQ(kind("true"), QStringLiteral("lamp"));
    EXPECT_EQ(kind(R"("2026-12-31T10:00:00Z")"), QStringLiteral("time"));
    EXPECT_EQ(kind("[1,2]"), QStringLiteral("list"));
    EXPECT_EQ(kind(R"([{"a":1}])"), QStringLiteral("number"));
    EXPECT_EQ(kind("[]"), QStringLiteral("number"));
    EXPECT_EQ(kind("2.5"), QStringLiteral("number"));
    EXPECT_EQ(kind(R"("hello")"), QStringLiteral("text"));
    EXPECT_EQ(cardKindFor(nullptr), QStringLiteral("text"));
    EXPECT_EQ(cardNameKey({"id", "nick", "score"}), QStringLiteral("nick"));
    EXPECT_EQ(cardNameKey({"id"}), QStringLiteral("id"));
    EXPECT_FALSE(cardNameKey({}));
}

TEST(CardDrafts, AColumnNamedAfterALongPathIsCutBetweenCharacters) {
    // 39 letters then an emoji (two units): the cut at 40 units would split the emoji.
    const std::string path = std::string(39, 'a') + "\xF0\x9F\x98\x80" + "tail";
    const std::string json = R"({"id":"f1","path":"p","label":"T","kind":"table","columns":[{"path":")" +
                             path + R"(","label":""}]})";
    auto table = FieldDraft::of(contracts::ControlCardField::fromJson(Json::parse(json)));
    const QString label = (*table->toField().columns)[0].label;
    EXPECT_EQ(label, QString(39, u'a'));
    // A path of plain letters keeps its first 40.
    auto plain = draftOf(
        R"({"id":"f1","path":"p","label":"T","kind":"table","columns":[{"path":"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopq","label":""}]})");
    EXPECT_EQ((*plain->toField().columns)[0].label,
              QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdefghijklmn"));
}
