// The card value formatting and the card rules as tables: numbers, value texts, moments, freshness,
// ticks, lamp words, group colours, select options, the offer rule, row inputs and the cell packing.
#include "shared/card_format/card_format.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "features/control/cards/card_rules.h"

using namespace talemo;
using namespace talemo::control;
using contracts::ControlCardButton;
using contracts::ControlCardField;
using contracts::ControlCardPayload;
using contracts::ControlCardValue;
using talemo::Json;

namespace {

i18n::Translator tr(const char* language = "en") {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    return i18n::Translator(data, QString::fromLatin1(language));
}

ControlCardField field(const char* kind, Json extra = Json::object()) {
    Json j{{"id", "f"}, {"path", "p"}, {"label", "Players"}, {"kind", kind}};
    j.update(extra);
    return ControlCardField::fromJson(j);
}

ControlCardValue value(Json j) {
    return ControlCardValue::fromJson(j);
}

ControlCardPayload card(Json extra = Json::object()) {
    Json j{{"id", "c"}, {"controlId", "k"}};
    j.update(extra);
    return ControlCardPayload::fromJson(j);
}

constexpr std::int64_t kNow = 1'800'000'000'000;

QString iso(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

ControlCardButton button(Json extra) {
    Json j{{"id", "b"}, {"scenarioId", "s"}, {"label", "Kick"}};
    j.update(extra);
    return ControlCardButton::fromJson(j);
}

}  // namespace

TEST(CardFormat, Numbers) {
    struct Row {
        double n;
        const char* locale;
        const char* text;
    };
    const Row rows[] = {{3.0, "en", "3"},
                        {2.5, "en", "2.5"},
                        {2.456, "en", "2.46"},
                        {2.5, "ru", "2,5"},
                        {-2.5, "ru", "-2,5"},
                        {0.001, "en", "0"},
                        {-0.001, "en", "0"},
                        {7, "en", "7"},
                        {1e15, "en", "1000000000000000"},
                        {-1234567, "en", "-1234567"}};
    for (const Row& r : rows)
        EXPECT_EQ(card_format::cardNumber(r.n, r.locale), QString::fromLatin1(r.text)) << r.n;
}

TEST(CardFormat, ValueTextsByKind) {
    const auto t = tr();
    const ControlCardValue noAt = value({{"v", 5}});
    EXPECT_FALSE(card_format::cardValueText(field("time"), &noAt, t, kNow));
    const ControlCardValue two = value({{"v", 1}, {"items", {"a", "b"}}, {"total", 10}});
    EXPECT_EQ(*card_format::cardValueText(field("list"), &two, t, kNow), "a, b…");
    const ControlCardValue three = value({{"v", 1}, {"items", {"a", "b", "c"}}});
    EXPECT_EQ(*card_format::cardValueText(field("list"), &three, t, kNow), "a, b, c");
    const ControlCardValue table = value({{"v", 2.6}});
    EXPECT_EQ(*card_format::cardValueText(field("table"), &table, t, kNow),
              t.plural("controlCard.rows", 3, {{"n", 3}, {"count", 3}}));
    const ControlCardValue textTrue = value({{"v", "true"}});
    EXPECT_EQ(*card_format::cardValueText(field("lamp"), &textTrue, t, kNow), t.t("controlCard.lamp.no"));
    const ControlCardValue object = value({{"v", {{"k", std::string(300, 'x')}}}});
    EXPECT_EQ(card_format::cardValueText(field("text"), &object, t, kNow)->size(), 201);
    const ControlCardValue balance =
        value({{"v", 1}, {"groups", {{{"name", "A"}, {"v", 2.5}}, {{"name", "B"}, {"v", 1}}}}});
    EXPECT_EQ(*card_format::cardValueText(field("balance"), &balance, t, kNow), "A 2.5 · B 1");
}

TEST(CardFormat, HeaderPartsShowADashForTimeWithoutAt) {
    const ControlCardPayload c =
        card({{"fields",
               {{{"id", "t"}, {"path", "p"}, {"label", "Restart"}, {"kind", "time"}, {"header", true}},
                {{"id", "n"}, {"path", "p"}, {"label", "Players"}, {"kind", "number"}, {"header", true}},
                {{"id", "i"}, {"path", "p"}, {"label", "Say"}, {"kind", "input"}, {"header", true}}}},
              {"values", {{"t", {{"v", 1}}}, {"n", {{"v", 4}, {"of", "online"}}}}}});
    const QStringList parts = card_format::cardHeaderParts(c, tr(), kNow);
    EXPECT_EQ(parts, (QStringList{"restart —", "4 online"}));
}

TEST(CardFormat, Moments) {
    const auto t = tr();
    struct Row {
        std::int64_t deltaMs;
        QString text;
    };
    const Row rows[] = {
        {-59'000, t.plural("controlCard.time.secondsAgo", 59, {{"n", 59}})},
        {-60'000, t.plural("controlCard.time.minutesAgo", 1, {{"n", 1}})},
        {-86'400'000, t.plural("controlCard.time.daysAgo", 1, {{"n", 1}})},
        {90'000, t.t("controlCard.time.in", {{"t", "1:30"}})},
        {(3 * 3600 + 5 * 60) * 1000, t.t("controlCard.time.in", {{"t", "3:05"}})},
        {400, t.t("controlCard.time.now")},
        {-400, t.t("controlCard.time.now")},
    };
    for (const Row& r : rows)
        EXPECT_EQ(card_format::cardMoment(kNow + r.deltaMs, kNow, t), r.text) << r.deltaMs;
}

TEST(CardFormat, Freshness) {
    const auto t = tr();
    const auto clock = [](std::int64_t) { return QStringLiteral("12:00"); };
    EXPECT_EQ(
        card_format::cardFreshness(card({{"valuesAt", iso(kNow - 4000).toStdString()}}), kNow, t, clock),
        t.t("controlCard.fresh.now"));
    EXPECT_EQ(
        card_format::cardFreshness(card({{"valuesAt", iso(kNow - 75000).toStdString()}}), kNow, t, clock),
        t.plural("controlCard.fresh.minutes", 1, {{"n", 1}}));
    EXPECT_EQ(
        card_format::cardFreshness(card({{"valuesAt", iso(kNow - 7'200'000).toStdString()}}), kNow, t, clock),
        t.t("controlCard.fresh.at", {{"time", "12:00"}}));
    EXPECT_EQ(card_format::cardFreshness(card({{"valuesAt", iso(kNow).toStdString()}, {"enabled", false}}),
                                         kNow, t, clock),
              t.t("controlCard.fresh.dataAt", {{"time", "12:00"}}));
    EXPECT_EQ(card_format::cardFreshness(card(), kNow, t, clock), t.t("controlCard.fresh.waiting"));
}

TEST(CardFormat, TickEvery) {
    using namespace std::chrono_literals;
    EXPECT_EQ(card_format::cardTickEvery(card({{"valuesAt", iso(kNow - 59'000).toStdString()}}), kNow),
              1000ms);
    EXPECT_EQ(card_format::cardTickEvery(card({{"valuesAt", iso(kNow - 60'000).toStdString()}}), kNow),
              60000ms);
    // Values stamped in the future tick every second for a minute at most, not for ever.
    EXPECT_EQ(card_format::cardTickEvery(card({{"valuesAt", iso(kNow + 30'000).toStdString()}}), kNow),
              1000ms);
    EXPECT_EQ(card_format::cardTickEvery(card({{"valuesAt", iso(kNow + 3'600'000).toStdString()}}), kNow),
              60000ms);
    const Json timeField = {{"id", "t"}, {"path", "p"}, {"label", "T"}, {"kind", "time"}};
    for (std::int64_t d : {59 * 60'000LL, -59 * 60'000LL})
        EXPECT_EQ(card_format::cardTickEvery(
                      card({{"fields", {timeField}},
                            {"values", {{"t", {{"v", 1}, {"at", iso(kNow + d).toStdString()}}}}}}),
                      kNow),
                  1000ms);
}

TEST(CardFormat, LiveRefreshAndLamp) {
    EXPECT_TRUE(card_format::cardLive(card()));
    EXPECT_FALSE(card_format::cardLive(card({{"paused", true}})));
    EXPECT_FALSE(card_format::cardLive(card({{"controlState", "held"}})));
    EXPECT_FALSE(card_format::cardMayRefresh(card({{"refresh", "none"}}), QStringLiteral("edit")));
    EXPECT_FALSE(card_format::cardMayRefresh(card({{"refresh", "buttons"}}), QStringLiteral("view")));
    EXPECT_TRUE(card_format::cardMayRefresh(card({{"refresh", "buttons"}}), QStringLiteral("console")));
    EXPECT_TRUE(card_format::cardMayRefresh(card(), std::nullopt));
    EXPECT_EQ(card_format::cardLampWord(field("lamp", {{"on", "   "}}), true, tr()),
              tr().t("controlCard.lamp.yes"));
    EXPECT_EQ(card_format::cardLampWord(field("lamp", {{"on", " Up "}}), true, tr()), "Up");
}

TEST(CardFormat, GroupColors) {
    EXPECT_EQ(card_format::cardGroupColors(field("balance", {{"colors", {{"b", "red"}}}}), {"a", "b", "c"}),
              (QStringList{"blue", "red", "green"}));
    const Json all = {{"a", "blue"},   {"b", "red"},    {"c", "green"},
                      {"d", "yellow"}, {"e", "violet"}, {"f", "grey"}};
    EXPECT_EQ(card_format::cardGroupColors(field("balance", {{"colors", all}}),
                                           {"a", "b", "c", "d", "e", "f", "x", "y"}),
              (QStringList{"blue", "red", "green", "yellow", "violet", "grey", "blue", "red"}));
}

TEST(CardFormat, ShortNamesAndSelects) {
    EXPECT_EQ(card_format::cardShortName(QString(25, 'a')), QString(24, 'a') + "…");
    EXPECT_EQ(card_format::cardShortName(QString(24, 'a')), QString(24, 'a'));
    const ControlCardValue items = value({{"v", "x"}, {"items", {"a"}}});
    EXPECT_TRUE(
        card_format::cardSelectOptions(field("select", {{"choices", Json::array()}}), &items).isEmpty());
    EXPECT_EQ(card_format::cardSelectOptions(field("select"), &items), (QStringList{"a"}));
    const Json upper = "EASY";
    EXPECT_EQ(card_format::cardSelectCurrent({"Easy", "Hard"}, &upper), QStringLiteral("Easy"));
    const Json yes = true;
    EXPECT_EQ(card_format::cardSelectCurrent({"False", "TrUe"}, &yes), QStringLiteral("TrUe"));
}

TEST(CardRules, OfferRule) {
    const QSet<QString> without{"other"};
    const QSet<QString> with{"s"};
    struct Row {
        Json button;
        std::optional<QString> level;
        const QSet<QString>* pressable;
        bool offered;
    };
    const Row rows[] = {
        {{{"audience", "buttons"}}, QStringLiteral("edit"), &without, false},
        {{{"audience", "channel"}}, QStringLiteral("edit"), &without, true},
        {{{"audience", "channel"}, {"off", true}}, QStringLiteral("none"), nullptr, false},
        {{{"audience", "channel"}, {"off", true}}, QStringLiteral("none"), &with, true},
        {{{"audience", "channel"}, {"dangerous", true}}, QStringLiteral("none"), nullptr, false},
        {{{"audience", "buttons"}}, QStringLiteral("buttons"), nullptr, true},
        {{{"audience", "buttons"}}, QStringLiteral("view"), nullptr, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(cardMayPress(button(r.button), r.level, r.pressable), r.offered) << r.button.dump();
}

TEST(CardRules, OwnButtonsRowButtonsAndElements) {
    const ControlCardPayload c = card({{"buttons",
                                        {{{"id", "own"}, {"scenarioId", "s"}},
                                         {{"id", "row"}, {"scenarioId", "s"}, {"row", "t"}},
                                         {{"id", "el1"}, {"scenarioId", "x"}, {"element", "sw"}},
                                         {{"id", "el2"}, {"scenarioId", "s"}, {"element", "sw"}}}}});
    const QSet<QString> set{"s"};
    const auto own = cardButtonsFor(c, QStringLiteral("edit"), &set);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].id, "own");
    EXPECT_EQ(cardButtonsFor(c, QStringLiteral("edit"), &set, QStringLiteral("t")).size(), 1u);
    EXPECT_FALSE(cardElementButton(c, QStringLiteral("edit"), "sw", &set));
}

TEST(CardRules, RowInputs) {
    const ControlCardField table = field("table", {{"columns",
                                                    {{{"path", "stats.kills"}, {"label", "K"}},
                                                     {{"path", "list[3]"}, {"label", "L"}},
                                                     {{"path", "players[0].name"}, {"label", "Who"}},
                                                     {{"path", "x"}, {"label", " Steam "}}}}});
    const ControlCardButton b = button(
        {{"inputs", {{{"name", "KILLS"}}, {{"name", "list"}}, {{"name", "Name"}}, {{"name", "steam"}}}}});
    const auto inputs = cardRowInputs(table, b, {"10", "l", "anna"});
    EXPECT_EQ(inputs.at("KILLS"), "10");
    EXPECT_EQ(inputs.at("list"), "l");
    EXPECT_EQ(inputs.at("Name"), "anna");
    EXPECT_EQ(inputs.count("steam"), 0u);  // its column is beyond the last cell
}

TEST(CardRules, Looks) {
    const auto t = tr();
    const ControlCardPayload c = card({{"controlName", "Press"}});
    const ControlCardButton kick = button({{"dangerous", true}, {"scenarioName", "Kick it"}});
    EXPECT_EQ(cardButtonLook(t, c, kick, {}, {}).title,
              t.t("controlCard.confirm.danger", {{"label", "Kick"}, {"control", "Press"}}));
    EXPECT_EQ(cardButtonLook(t, c, kick, {"anna"}, {}).title,
              t.t("controlCard.confirm.row", {{"label", "Kick"}, {"name", "anna"}}));
    EXPECT_TRUE(cardButtonLook(t, c, kick, {}, {}).danger);
    EXPECT_EQ(cardButtonLook(t, c, button(Json::object()), {}, {}).title, "Kick");
}

TEST(CardRules, CellPacking) {
    using Rows = std::vector<std::vector<int>>;
    const auto flexes = [](const std::vector<int>& widths) {
        Rows out;
        for (const auto& row : cardCellRows(widths)) {
            std::vector<int> f;
            for (const auto& cell : row) f.push_back(cell.flex);
            out.push_back(f);
        }
        return out;
    };
    EXPECT_EQ(flexes({2, 2, 2, 2}), (Rows{{2, 2, 2}, {6}}));
    EXPECT_EQ(flexes({2, 3}), (Rows{{2, 4}}));
    EXPECT_EQ(flexes({3, 2, 2}), (Rows{{3, 3}, {6}}));
    EXPECT_EQ(flexes({6, 2, 3, 6}), (Rows{{6}, {2, 4}, {6}}));
    EXPECT_EQ(flexes({0, 9}), (Rows{{6}, {6}}));
    EXPECT_TRUE(flexes({}).empty());
    EXPECT_EQ(cardFieldUnits(field("select", {{"width", "third"}}), true), 6);
    EXPECT_EQ(cardFieldUnits(field("text", {{"width", "third"}}), true), 3);
    EXPECT_EQ(cardFieldUnits(field("text", {{"width", "half"}}), false), 3);
}

TEST(CardRules, The301PixelRow) {
    const auto spans = cardCellSpans({2, 2, 2}, 301);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_NEAR(spans[0].width, 99.667, 0.001);
    EXPECT_NEAR(spans[1].x, 100.667, 0.001);
    EXPECT_NEAR(spans[2].x, 201.333, 0.001);
    EXPECT_NEAR(spans[2].width, 99.667, 0.001);
    EXPECT_EQ(cardCellSpans({6}, 301)[0].width, 301);
}
