// The field panel's rules: sections per kind, stale values in selects, sum and avg picking `of`, clearing
// where, colour cycling and the 12-colour bound, condition levels, columns and a select's chips.
#include "features/control/cards/card_field_panel_model.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace talemo;
using namespace talemo::control;

namespace {

const Json kPlayers = Json::array({{{"name", "Ann"}, {"team", "BLUFOR"}, {"score", 5}, {"kills", 2}},
                                   {{"name", "Bob"}, {"team", "OPFOR"}, {"score", 3}, {"kills", 1}}});
const QStringList kKeys{"name", "team", "score", "kills"};

std::unique_ptr<FieldDraft> draft(const char* kind) {
    return std::make_unique<FieldDraft>("f1", kind, "Players", "players", "third");
}

contracts::ControlCardValue groups(std::initializer_list<const char*> names) {
    Json g = Json::array();
    for (const char* n : names) g.push_back({{"name", n}, {"v", 1}});
    return contracts::ControlCardValue::fromJson(Json{{"groups", g}});
}

}  // namespace

TEST(CardFieldPanel, SectionsPerKind) {
    const Json single = 5;
    struct Row {
        const char* kind;
        const Json* sample;
        bool reduce, columns, colors, conditions;
    };
    const std::vector<Row> rows{
        {"number", &single, false, false, false, true},   {"number", &kPlayers, true, false, false, true},
        {"bar", &kPlayers, true, false, false, true},     {"text", &single, false, false, false, true},
        {"lamp", &single, false, false, false, true},     {"time", &single, false, false, false, false},
        {"balance", &kPlayers, true, false, true, false}, {"table", &kPlayers, true, true, false, false},
        {"list", &kPlayers, true, false, false, false},   {"switch", &single, false, false, false, false},
        {"select", &single, false, false, false, false},  {"input", nullptr, false, false, false, false},
    };
    for (const Row& r : rows) {
        const auto d = draft(r.kind);
        const CardPanelSections s = cardPanelSections(*d, r.sample, {"BLUFOR"});
        EXPECT_EQ(s.reduce, r.reduce) << r.kind;
        EXPECT_EQ(s.columns, r.columns) << r.kind;
        EXPECT_EQ(s.colors, r.colors) << r.kind;
        EXPECT_EQ(s.conditions, r.conditions) << r.kind;
    }
    // A number on a single value that already reduces keeps its section; a balance without groups has no
    // colours.
    auto n = draft("number");
    n->reduce = contracts::ControlCardReduce{};
    EXPECT_TRUE(cardPanelSections(*n, &single, {}).reduce);
    EXPECT_FALSE(cardPanelSections(*draft("balance"), &kPlayers, {}).colors);
}

TEST(CardFieldPanel, PathSelectsKeepAStaleValue) {
    const auto values = [](const CardOptions& o) {
        QStringList out;
        for (const auto& [v, l] : o) out << v;
        return out;
    };
    EXPECT_EQ(values(cardPathOptions("", kKeys)), (QStringList{"", "name", "team", "score", "kills"}));
    EXPECT_EQ(values(cardPathOptions("team", kKeys)), (QStringList{"name", "team", "score", "kills"}));
    EXPECT_EQ(values(cardPathOptions("gone", kKeys)),
              (QStringList{"gone", "name", "team", "score", "kills"}));
    EXPECT_EQ(values(cardPathOptions("gone", {})), QStringList{"gone"});
    EXPECT_EQ(values(cardPathOptions("team", kKeys, QStringLiteral("—"))),
              (QStringList{"", "name", "team", "score", "kills"}));
}

TEST(CardFieldPanel, SumAndAvgPickTheirKey) {
    auto d = draft("number");
    const QStringList numeric = cardNumericKeys(&kPlayers, kKeys);
    EXPECT_EQ(numeric, (QStringList{"score", "kills"}));
    cardPickCount(*d, "sum", numeric, kKeys);
    EXPECT_EQ(d->reduce->of, QStringLiteral("score"));
    cardPickCount(*d, "avg", numeric, kKeys);
    EXPECT_EQ(d->reduce->of, QStringLiteral("score"));
    cardPickCount(*d, "count", numeric, kKeys);
    EXPECT_FALSE(d->reduce->of);
    cardPickCount(*d, "sum", {}, kKeys);
    EXPECT_EQ(d->reduce->of, QStringLiteral("name"));
}

TEST(CardFieldPanel, WhereAndSort) {
    auto d = draft("table");
    cardSetWhereOp(*d, ">");  // before any path: a where without a path
    ASSERT_TRUE(d->reduce->where);
    EXPECT_FALSE(d->reduce->where->path);
    d->whereValue->setText("BLUFOR");
    cardSetWherePath(*d, "team");
    EXPECT_EQ(d->reduce->where->op, ">");
    cardSetWherePath(*d, "");
    EXPECT_FALSE(d->reduce->where);
    EXPECT_EQ(d->whereValue->text(), "BLUFOR");
    cardSetWherePath(*d, "team");
    EXPECT_EQ(d->reduce->where->op, "=");
    cardSetSortBy(*d, "score");
    EXPECT_EQ(d->reduce->sort->dir, "desc");
    cardSetSortDir(*d, "asc");
    cardSetSortBy(*d, "kills");
    EXPECT_EQ(d->reduce->sort->dir, "asc");
    cardSetSortBy(*d, "");
    EXPECT_FALSE(d->reduce->sort);
}

TEST(CardFieldPanel, ColoursCycleAndStopAtTwelve) {
    auto d = draft("balance");
    const auto value = groups({"BLUFOR", "OPFOR"});
    EXPECT_EQ(cardPanelHue(*d, &value, 0), "blue");
    cardCycleColor(*d, &value, 0);
    EXPECT_EQ(d->colors["BLUFOR"], "red");
    for (int i = 0; i < 5; ++i) cardCycleColor(*d, &value, 0);
    EXPECT_EQ(d->colors["BLUFOR"], "blue");
    // A stored colour of a group the value lacks still shows, after the value's groups.
    d->colors["GREENFOR"] = "green";
    EXPECT_EQ(cardGroupNames(*d, &value), (QStringList{"BLUFOR", "OPFOR", "GREENFOR"}));
    EXPECT_EQ(cardPanelHue(*d, &value, 2), "green");
    // Twelve stored colours: a group without one stays as it is, one with one still cycles.
    auto full = draft("balance");
    for (int i = 0; i < 12; ++i) full->colors[QStringLiteral("g%1").arg(i)] = "grey";
    const auto more = groups({"new", "g0"});
    cardCycleColor(*full, &more, 0);
    EXPECT_FALSE(full->colors.count("new"));
    cardCycleColor(*full, &more, 1);
    EXPECT_EQ(full->colors["g0"], "blue");
}

TEST(CardFieldPanel, ConditionLevelsAndColumns) {
    auto n = draft("number");
    cardAddCondition(*n);
    cardAddCondition(*n);
    EXPECT_EQ(n->conditions[0].level, "warn");
    EXPECT_EQ(n->conditions[1].level, "bad");
    EXPECT_EQ(n->conditions[0].op, ">=");
    n->conditions.clear();
    cardAddCondition(*n);
    EXPECT_EQ(n->conditions[0].level, "warn");
    auto lamp = draft("lamp");
    cardAddCondition(*lamp);
    EXPECT_EQ(lamp->conditions[0].lamp, "off");
    EXPECT_EQ(lamp->conditions[0].level, "bad");
    for (int i = 0; i < 8; ++i) cardAddCondition(*lamp);
    EXPECT_EQ(lamp->conditions.size(), 6u);
    EXPECT_EQ(cardConditionOps("text"), (QStringList{"=", "contains"}));

    auto t = draft("table");
    t->columns.push_back({"name", makeText("name")});
    t->columns.push_back({"team", makeText("team")});
    cardAddColumn(*t, {"name", "team", "score"});
    EXPECT_EQ(t->columns[2].path, "score");
    EXPECT_EQ(t->columns[2].label->text(), "score");
    cardAddColumn(*t, {"name", "team", "score"});
    EXPECT_EQ(t->columns[3].path, "");
}

TEST(CardFieldPanel, ASelectsChipsKeepTheirRows) {
    const Json sample{{"maps", Json::array({"forest", "desert"})}, {"players", kPlayers}};
    auto s = draft("select");
    cardSetChoicesListed(*s, true, &sample);
    ASSERT_EQ(s->choices.size(), 1u);
    s->choices[0]->setText("Everon");
    cardSetChoicesListed(*s, false, &sample);
    EXPECT_EQ(s->options, QStringLiteral("maps"));
    cardSetChoicesListed(*s, true, &sample);
    EXPECT_EQ(s->choices[0]->text(), "Everon");
}
