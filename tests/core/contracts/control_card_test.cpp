// Cards: the card record, its fields and values, sources and parsing, the full card and the card events.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/control/card_path.h"
#include "core/contracts/control/card_pattern.h"
#include "core/contracts/control/control_card.gen.h"
#include "core/json/codec.h"
#include "core/json/instant.h"
#include "round_trip_check.h"

using talemo::Json;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts;

namespace {

const char* kFullCard =
    R"({"id": "c1", "controlId": "k1", "controlName": "Main", "connection": "http", "name": "Status",
    "fields": [{"id": "f1", "path": "players[0].name", "label": "Top", "kind": "text", "width": "full", "header": true,
                "reduce": {"where": {"path": "a", "op": ">", "value": "1"}, "groupBy": "team", "count": "sum", "of": "x",
                           "sort": {"by": "name", "dir": "asc"}, "first": 3},
                "columns": [{"path": "p", "label": "P"}], "item": "i", "colors": {"red": "red", "a": "blue"},
                "conditions": [{"op": "<", "value": "5", "level": "bad"}], "when": {"op": "=", "value": "on"},
                "reveal": true, "send": {"on": "1", "off": "0"}, "options": "o", "choices": ["a", "b"],
                "placeholder": "type", "of": "of", "max": "10", "on": "up", "off": "down", "time": "since"}],
    "values": {"f1": {"v": {"a": [1, 2.5, null]}, "of": "x", "max": 10, "at": "t", "level": "warn",
                      "groups": [{"name": "g", "v": 2}], "rows": [["a", "b"], []], "items": ["i"], "total": 7}},
    "valuesAt": "2024-01-01T00:00:00Z", "state": "bad", "reason": "pattern", "downSince": "2024-01-01T00:00:00Z",
    "enabled": false, "paused": true, "controlState": "held", "intervalS": 30, "refreshing": true,
    "buttons": [{"id": "b1", "scenarioId": "s", "label": "Go", "audience": "channel", "confirm": true,
                 "consequence": "restarts", "row": "f1", "element": "f2", "dangerous": true, "scenarioName": "S",
                 "inputs": [{"name": "n", "type": "number", "default": {"x": 1}, "description": "d", "choices": []}],
                 "off": true, "own": true}],
    "scenarioName": "S", "refresh": "buttons", "note": {"text": "hi", "by": "ann", "at": "2024-01-01T00:00:00Z"},
    "rightsChanged": true})";

}  // namespace

TEST(ControlCardRecords, RoundTrip) {
    using talemo::test::expectRoundTrip;
    expectRoundTrip<ControlCardPayload>({R"({"id": "c", "controlId": "k"})"});
    expectRoundTrip<ControlCardPayload>({kFullCard});
    expectRoundTrip<ControlCardNote>({R"({"at": "t"})"});
    expectRoundTrip<ControlCardButton>({R"({"id": "b"})"});
    expectRoundTrip<ControlCardField>({R"({"id": "f", "path": "", "label": "L", "kind": "input"})"});
    expectRoundTrip<ControlCardValue>({R"({})"});
    expectRoundTrip<ControlCardValue>({R"({"v": [true, "x"], "max": 1.5, "rows": [["a"]], "total": 2})"});
    expectRoundTrip<ControlCardGroup>({R"({"name": "g"})"});
    expectRoundTrip<ControlCardColumn>({R"({"path": "p", "label": "l"})"});
    expectRoundTrip<ControlCardCondition>({R"({})"});
    expectRoundTrip<ControlCardCompare>({R"({"path": "p"})"});
    expectRoundTrip<ControlCardReduce>({R"({"first": 2})"});
    expectRoundTrip<ControlCardSort>({R"({})"});
    expectRoundTrip<ControlCardSend>({R"({})"});
    expectRoundTrip<ControlCardSource>({R"({})"});
    expectRoundTrip<ControlCardSource>({R"j({"kind": "command", "command": "status",
        "parse": {"regex": "(\\d+)", "names": [{"name": "n", "type": "number", "sep": ";"}]}})j"});
    expectRoundTrip<ControlCardParse>({R"({"regex": "x"})"});
    expectRoundTrip<ControlCardParseName>({R"({"name": "x"})"});
    expectRoundTrip<ControlCardSample>(
        {R"({"at": "t", "text": "ok", "bytes": 2, "json": true, "error": "e"})"});
    expectRoundTrip<ControlScenarioInput>({R"({"name": "n", "default": [1]})"});
    expectRoundTrip<ControlScenarioOutput>({R"({"name": "n"})"});
}

TEST(ControlCardPayload, MinimalCardTakesDefaultsAndWritesAllKeys) {
    const ControlCardPayload card =
        ControlCardPayload::fromJson(parseJson(R"({"id": "c", "controlId": "k"})"));
    EXPECT_EQ(card.controlName, u"");
    EXPECT_EQ(card.connection, u"rcon");
    EXPECT_TRUE(card.fields.empty());
    EXPECT_FALSE(card.values.has_value());
    EXPECT_EQ(card.state, u"first");
    EXPECT_TRUE(card.enabled);
    EXPECT_FALSE(card.paused);
    EXPECT_EQ(card.controlState, u"on");
    EXPECT_EQ(card.intervalS, 60);
    EXPECT_FALSE(card.refresh.has_value());
    EXPECT_FALSE(card.note.has_value());
    EXPECT_FALSE(card.rightsChanged);
    const Json written = card.toJson();
    EXPECT_EQ(written.size(), 21u);
    for (const char* key : {"values", "valuesAt", "reason", "downSince", "refresh", "note"}) {
        EXPECT_TRUE(written.at(key).is_null()) << key;
    }
    EXPECT_EQ(written.begin().key(), "id");
    EXPECT_EQ((--written.end()).key(), "rightsChanged");

    // An evaluated card without values for a field is not the same as a card never evaluated.
    const ControlCardPayload evaluated =
        ControlCardPayload::fromJson(parseJson(R"({"id": "c", "controlId": "k", "values": {}})"));
    ASSERT_TRUE(evaluated.values.has_value());
    EXPECT_TRUE(evaluated.values->empty());
    EXPECT_NE(evaluated, card);
    EXPECT_TRUE(evaluated.toJson().at("values").is_object());
}

TEST(ControlCardPayload, ReadFailuresAndConversions) {
    struct Case {
        const char* json;
        bool fails;
    };
    const Case cases[] = {
        {R"({"controlId": "k"})", true},
        {R"({"id": 1, "controlId": "k"})", true},
        {R"({"id": "c"})", true},
        {R"({"id": "c", "controlId": "k", "intervalS": "30"})", true},
        {R"({"id": "c", "controlId": "k", "enabled": "true"})", true},
        {R"({"id": "c", "controlId": "k", "note": {"text": "n"}})", true},
        {R"({"id": "c", "controlId": "k", "note": "n"})", true},
        {R"({"id": "c", "controlId": "k", "buttons": [{"label": "x"}]})", true},
        {R"({"id": "c", "controlId": "k", "buttons": [{"id": "b", "inputs": [{"type": "x"}]}]})", true},
        {R"({"id": "c", "controlId": "k", "fields": [{"id": "f", "path": "p", "label": "l"}]})", true},
        {R"({"id": "c", "controlId": "k", "fields": [{"id": "f", "path": "p", "label": "l", "kind": "k", "colors": {"a": 1}}]})",
         true},
        {R"({"id": "c", "controlId": "k", "fields": [{"id": "f", "path": "p", "label": "l", "kind": "k", "choices": [1]}]})",
         true},
        {R"({"id": "c", "controlId": "k", "fields": [{"id": "f", "path": "p", "label": "l", "kind": "k", "columns": [{"path": "p"}]}]})",
         true},
        {R"({"id": "c", "controlId": "k", "values": {"f": {"rows": [["a", 1]]}}})", true},
        {R"({"id": "c", "controlId": "k", "values": {"f": {"rows": ["a"]}}})", true},
        {R"({"id": "c", "controlId": "k", "values": {"f": {"items": [null]}}})", true},
        {R"({"id": "c", "controlId": "k", "values": {"f": {"groups": [{"v": 1}]}}})", true},
        {R"({"id": "c", "controlId": "k", "values": {"f": "x"}})", true},
        {R"({"id": "c", "controlId": "k", "intervalS": 29.9, "enabled": null})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        if (c.fails) {
            EXPECT_THROW(ControlCardPayload::fromJson(parseJson(c.json)), TypeFailure);
        } else {
            const ControlCardPayload card = ControlCardPayload::fromJson(parseJson(c.json));
            EXPECT_EQ(card.intervalS, 29);
            EXPECT_TRUE(card.enabled);
        }
    }
}

TEST(ControlCardPayload, EqualityIsDeepAndOrderSensitiveForLists) {
    const ControlCardPayload a = ControlCardPayload::fromJson(parseJson(kFullCard));
    const ControlCardPayload b = ControlCardPayload::fromJson(parseJson(kFullCard));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());

    const ControlCardField second = a.fields.front().copyWith({.id = QStringLiteral("f2")});
    const ControlCardPayload twoFields = a.copyWith({.fields = a.fields.appended(second)});
    const ControlCardPayload swapped =
        a.copyWith({.fields = talemo::json::List<ControlCardField>{second, a.fields.front()}});
    EXPECT_NE(twoFields, swapped);

    const ControlCardPayload x = ControlCardPayload::fromJson(parseJson(
        R"({"id": "c", "controlId": "k", "values": {"a": {"v": 1}, "b": {"v": {"p": 1, "q": 2}}}})"));
    const ControlCardPayload y = ControlCardPayload::fromJson(parseJson(
        R"({"id": "c", "controlId": "k", "values": {"b": {"v": {"q": 2.0, "p": 1}}, "a": {"v": 1}}})"));
    EXPECT_EQ(x, y);
    EXPECT_EQ(x.hash(), y.hash());
    EXPECT_TRUE(x.copyWith({.values = talemo::clear}).values == std::nullopt);
}

TEST(ControlCardRecords, SmallRecordsTakeTheirDefaults) {
    const ControlCardButton button = ControlCardButton::fromJson(parseJson(R"({"id": "b"})"));
    EXPECT_EQ(button.audience, u"buttons");
    EXPECT_FALSE(button.confirm || button.dangerous || button.off || button.own);
    EXPECT_TRUE(button.scenarioId.isEmpty() && button.label.isEmpty() && button.scenarioName.isEmpty());
    EXPECT_TRUE(button.inputs.empty());

    const ControlCardField field =
        ControlCardField::fromJson(parseJson(R"({"id": "f", "path": "p", "label": "l", "kind": "gauge"})"));
    EXPECT_EQ(field.kind, u"gauge");
    EXPECT_EQ(field.width, u"third");
    EXPECT_FALSE(field.header || field.reveal);
    EXPECT_FALSE(field.reduce || field.columns || field.colors || field.conditions || field.when ||
                 field.send || field.choices || field.placeholder || field.of || field.time);
    EXPECT_EQ(field.toJson().size(), 22u);

    const auto condition = ControlCardCondition::fromJson(Json::object());
    EXPECT_EQ(condition.op, u">=");
    EXPECT_EQ(condition.value, u"");
    EXPECT_EQ(condition.level, u"warn");
    const auto compare = ControlCardCompare::fromJson(Json::object());
    EXPECT_FALSE(compare.path.has_value());
    EXPECT_EQ(compare.op, u"=");
    const auto sort = ControlCardSort::fromJson(Json::object());
    EXPECT_EQ(sort.by + sort.dir, u"valuedesc");
    const auto send = ControlCardSend::fromJson(Json::object());
    EXPECT_EQ(send.on + send.off, u"onoff");
    const auto reduce = ControlCardReduce::fromJson(Json::object());
    EXPECT_EQ(reduce.count, u"count");
    EXPECT_FALSE(reduce.where || reduce.groupBy || reduce.of || reduce.sort || reduce.first);

    const auto value =
        ControlCardValue::fromJson(parseJson(R"({"v": [1, {"a": 2}], "max": 10, "total": 3.7})"));
    EXPECT_EQ(value.max, 10.0);
    EXPECT_EQ(value.total, 3);
    EXPECT_EQ(value.toJson().at("v").dump(), R"([1,{"a":2}])");
    const auto group = ControlCardGroup::fromJson(parseJson(R"({"name": "g"})"));
    EXPECT_EQ(group.v, 0.0);
    EXPECT_EQ(group.toJson().dump(), R"({"name":"g","v":0.0})");

    const auto input = ControlScenarioInput::fromJson(parseJson(R"({"name": "n"})"));
    EXPECT_EQ(input.type, u"string");
    EXPECT_EQ(input.toJson().dump(),
              R"({"name":"n","type":"string","default":null,"description":null,"choices":null})");
    EXPECT_NE(ControlScenarioInput::fromJson(parseJson(R"({"name": "n", "choices": []})")), input);

    const auto source = ControlCardSource::fromJson(Json::object());
    EXPECT_EQ(source.kind, u"command");
    EXPECT_EQ(source.connection, u"rcon");
    EXPECT_TRUE(source.command.isEmpty() && source.scenarioId.isEmpty() && !source.parse);
    EXPECT_TRUE(ControlCardParse::fromJson(parseJson(R"({"regex": "x"})")).names.empty());
    const auto name = ControlCardParseName::fromJson(parseJson(R"({"name": "x"})"));
    EXPECT_EQ(name.type, u"text");
    EXPECT_FALSE(name.sep.has_value());
    const auto sample = ControlCardSample::fromJson(parseJson(R"({"at": "t", "bytes": 1.5})"));
    EXPECT_EQ(sample.bytes, 1);
    EXPECT_TRUE(sample.text.isEmpty() && !sample.json && !sample.error);
    EXPECT_THROW(ControlCardParse::fromJson(parseJson(R"({"names": []})")), TypeFailure);
    EXPECT_THROW(ControlCardParseName::fromJson(parseJson(R"({"type": "text"})")), TypeFailure);
    EXPECT_THROW(ControlCardSample::fromJson(parseJson(R"({"text": "x"})")), TypeFailure);
    EXPECT_THROW(ControlCardSource::fromJson(parseJson(R"({"parse": {"names": []}})")), TypeFailure);
}

TEST(CardPath, Syntax) {
    for (const char* path : {"a", "a.b", "a[0]", "[0]", "[0].b", "a[1][2]", "a[0001]", "a b.c", "  a.b[3] ",
                             "players[0].name", "data.list[10][3]"}) {
        EXPECT_TRUE(isValidCardPath(QString::fromUtf8(path))) << path;
    }
    for (const char* path : {"", "   ", ".a", "a.", "a..b", "a.[0]", "a[0]b", "a[]", "a[12345]", "a[-1]",
                             "a[x]", "a]", "a[0]]", "a[0"}) {
        EXPECT_FALSE(isValidCardPath(QString::fromUtf8(path))) << path;
    }
}

TEST(CardPattern, ParseNames) {
    EXPECT_TRUE(isValidParseName(QString(24, u'a')));
    EXPECT_FALSE(isValidParseName(QString(25, u'a')));
    for (const char* name : {"123", "a_b", "_", "игроки", "x9"})
        EXPECT_TRUE(isValidParseName(QString::fromUtf8(name))) << name;
    for (const char* name : {"", "a b", "a-b", "a.b", " a ", "a\n"}) {
        EXPECT_FALSE(isValidParseName(QString::fromUtf8(name))) << name;
    }
    // A letter outside the basic plane counts as one letter of two code units.
    EXPECT_TRUE(
        isValidParseName(QString::fromUtf8("\xF0\x9D\x90\x80"
                                           "b")));
}

TEST(CardPattern, Problems) {
    struct Case {
        QString pattern;
        std::optional<QString> problem;
    };
    const QString five = QString(499, u'a') + u'b';
    const Case cases[] = {
        {QString(), QStringLiteral("empty")},
        {five, std::nullopt},
        {five + u'c', QStringLiteral("long")},
        {QStringLiteral("a(?=b)"), QStringLiteral("lookaround")},
        {QStringLiteral("a(?!b"), QStringLiteral("lookaround")},
        {QStringLiteral("(?<=a)b"), QStringLiteral("lookaround")},
        {QStringLiteral("(?<!a)b"), QStringLiteral("lookaround")},
        {QStringLiteral("\\(?=x"), QStringLiteral("lookaround")},
        {QStringLiteral("(a)\\1"), QStringLiteral("backreference")},
        {QStringLiteral("(?<n>a)\\k<n>"), QStringLiteral("backreference")},
        {QStringLiteral("(a"), QStringLiteral("syntax")},
        {QStringLiteral("a)"), QStringLiteral("syntax")},
        {QStringLiteral("[b-a]"), QStringLiteral("syntax")},
        {QStringLiteral("(?<name>\\w+) (\\d+) (x)"), std::nullopt},
        {QStringLiteral("\\p{L}+ \\u0041 \\u{1F600}"), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cardPatternProblem(c.pattern), c.problem) << c.pattern.toStdString();
    }
    EXPECT_EQ(cardPatternGroups(QStringLiteral("(?<name>\\w+) (\\d+) (x)")), 3);
    EXPECT_EQ(cardPatternGroups(QStringLiteral("(?:a)(?:b)")), 0);
    EXPECT_EQ(cardPatternGroups(QStringLiteral("(a")), 0);
}

TEST(ControlCardFull, ReadsTheCardAndItsTolerantExtras) {
    const ControlCardFull minimal = ControlCardFull::fromJson(parseJson(R"({"id": "c", "controlId": "k"})"));
    EXPECT_EQ(minimal.card, ControlCardPayload::fromJson(parseJson(R"({"id": "c", "controlId": "k"})")));
    EXPECT_TRUE(minimal.channelId.isEmpty() && minimal.conversationId.isEmpty() && !minimal.messageId);
    EXPECT_EQ(minimal.source, ControlCardSource{});
    EXPECT_EQ(minimal.askedIntervalS, 60);
    EXPECT_TRUE(minimal.boostWhenOpen);
    EXPECT_EQ(minimal.version, 1);
    EXPECT_FALSE(minimal.lastSample || minimal.schedule);

    struct Boost {
        const char* value;
        bool expected;
    };
    for (const Boost& b : {Boost{"false", false}, Boost{"\"false\"", true}, Boost{"0", true},
                           Boost{"null", true}, Boost{"true", true}}) {
        const std::string text =
            std::string(R"({"id": "c", "controlId": "k", "boostWhenOpen": )") + b.value + "}";
        EXPECT_EQ(ControlCardFull::fromJson(parseJson(text)).boostWhenOpen, b.expected) << b.value;
    }

    const ControlCardFull tolerant = ControlCardFull::fromJson(parseJson(
        R"({"id": "c", "controlId": "k", "source": "x", "lastSample": [1], "schedule": 3, "savedBy": "ann",
            "version": 3.0, "channelId": "ch", "messageId": "m"})"));
    EXPECT_EQ(tolerant.source, ControlCardSource{});
    EXPECT_FALSE(tolerant.lastSample || tolerant.schedule);
    EXPECT_EQ(tolerant.version, 3);
    EXPECT_EQ(tolerant.channelId, u"ch");

    const ControlCardFull full = ControlCardFull::fromJson(parseJson(
        R"({"id": "c", "controlId": "k", "source": {"kind": "scenario", "scenarioId": "s"}, "lastSample": {"at": "t"},
            "schedule": {"every": 5}, "savedBy": {"name": "ann"}, "savedAt": "t", "lastError": null})"));
    EXPECT_EQ(full.source.scenarioId, u"s");
    EXPECT_EQ(full.lastSample->at, u"t");
    EXPECT_EQ(full.schedule->json().at("every"), 5);

    for (const char* bad : {R"({"controlId": "k"})", R"({"id": "c", "controlId": "k", "channelId": 1})",
                            R"({"id": "c", "controlId": "k", "messageId": true})",
                            R"({"id": "c", "controlId": "k", "savedAt": 1})",
                            R"({"id": "c", "controlId": "k", "lastError": {}})",
                            R"({"id": "c", "controlId": "k", "savedBy": {"name": 2}})",
                            R"({"id": "c", "controlId": "k", "askedIntervalS": "60"})",
                            R"({"id": "c", "controlId": "k", "version": "2"})",
                            R"({"id": "c", "controlId": "k", "source": {"kind": 1}})",
                            R"({"id": "c", "controlId": "k", "lastSample": {"text": "x"}})"}) {
        EXPECT_THROW(ControlCardFull::fromJson(parseJson(bad)), TypeFailure) << bad;
    }
}

TEST(ControlCardEvents, RepliesAndPressesAreIgnoredOrFail) {
    const auto reply = ControlCardReply::maybeFromJson(parseJson(
        R"({"cardId": "c", "conversationId": "v", "runId": "r", "text": "done", "controlId": null})"));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->controlName, u"");
    const auto at = talemo::json::Instant::tryParse(reply->at);
    ASSERT_TRUE(at.has_value()) << reply->at.toStdString();
    EXPECT_TRUE(reply->at.endsWith(u'Z'));
    EXPECT_EQ(reply->at.size(), 24);
    EXPECT_EQ(
        ControlCardReply::maybeFromJson(
            parseJson(R"({"cardId": "c", "conversationId": "v", "runId": "r", "text": "t", "at": "x"})"))
            ->at,
        u"x");

    for (const char* ignored : {R"([])", R"({"cardId": "c", "conversationId": 5, "runId": "r", "text": "t"})",
                                R"({"cardId": "c", "conversationId": "v", "text": "t"})"}) {
        EXPECT_FALSE(ControlCardReply::maybeFromJson(parseJson(ignored)).has_value()) << ignored;
    }
    for (const char* bad :
         {R"({"cardId": "c", "conversationId": "v", "runId": "r", "text": "t", "controlName": 1})",
          R"({"cardId": "c", "conversationId": "v", "runId": "r", "text": "t", "at": 1})",
          R"({"cardId": "c", "conversationId": "v", "runId": "r", "text": "t", "controlId": 1})"}) {
        EXPECT_THROW(ControlCardReply::maybeFromJson(parseJson(bad)), TypeFailure) << bad;
    }

    EXPECT_EQ(
        ControlCardPressed::maybeFromJson(parseJson(R"({"cardId": "c", "buttonId": "b", "runId": "r"})"))
            ->status,
        u"done");
    EXPECT_EQ(ControlCardPressed::maybeFromJson(
                  parseJson(R"({"cardId": "c", "buttonId": "b", "runId": "r", "status": 3})"))
                  ->status,
              u"done");
    const auto failed = ControlCardPressed::maybeFromJson(
        parseJson(R"({"cardId": "c", "buttonId": "b", "runId": "r", "status": "failed", "error": "boom"})"));
    EXPECT_EQ(failed->status, u"failed");
    EXPECT_EQ(failed->error, u"boom");
    EXPECT_FALSE(
        ControlCardPressed::maybeFromJson(parseJson(R"({"cardId": "c", "runId": "r"})")).has_value());
    EXPECT_FALSE(ControlCardPressed::maybeFromJson(parseJson(R"("x")")).has_value());
    EXPECT_THROW(ControlCardPressed::maybeFromJson(
                     parseJson(R"({"cardId": "c", "buttonId": "b", "runId": "r", "error": 1})")),
                 TypeFailure);
}
