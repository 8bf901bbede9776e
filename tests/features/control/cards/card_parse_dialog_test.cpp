// The parse dialog's rules on the players answer: marks and the pattern written from them, marks placed
// again on a new sample, the hand-written fall-back, guesses, overlaps, problems, separators and a CRLF
// sample marked after its first line end.
#include "features/control/cards/card_parse_dialog_model.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace talemo;
using namespace talemo::control;
using contracts::ControlCardParse;

namespace {

const QString kPlayers = QStringLiteral("Players: 3/20. Map: forest (day 2.5)\r\n");
const QString kPattern =
    QStringLiteral(R"(^Players: (-?\d+(?:[.,]\d+)?)/(-?\d+(?:[.,]\d+)?)\. Map: (.*) \(day 2\.5\)$)");

// Selects [from, to) of the shown text, names the part and takes it.
void mark(ParseDialogModel& m, qsizetype from, qsizetype to, const QString& name,
          std::optional<QString> type = std::nullopt) {
    m.onSelection(std::pair{from, to});
    ASSERT_TRUE(m.picked()) << name.toStdString();
    if (type) m.pickType = *type;
    m.pickName->setText(name);
    ASSERT_TRUE(m.take()) << name.toStdString();
}

}  // namespace

TEST(CardParseDialog, ThePlayersMarksWriteThePatternInAnyOrder) {
    ParseDialogModel m(kPlayers, std::nullopt, false);
    EXPECT_EQ(m.subject(), QStringLiteral("Players: 3/20. Map: forest (day 2.5)"));
    mark(m, 9, 10, "online");
    // The shown text now holds "{online}" (8 characters) instead of "3": later offsets move by 7.
    mark(m, 11 + 7, 13 + 7, "max");
    mark(m, 20 + 7 + 3, 26 + 7 + 3, "map");
    ASSERT_EQ(m.entries.size(), 3u);
    const std::vector<std::pair<qsizetype, qsizetype>> want{{9, 10}, {11, 13}, {20, 26}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m.entries[i].start, want[i].first) << i;
        EXPECT_EQ(m.entries[i].end, want[i].second) << i;
    }
    EXPECT_EQ(m.entries[2].type, "text");
    EXPECT_EQ(m.pattern, kPattern);
    const auto live = m.live();
    ASSERT_TRUE(live.values);
    EXPECT_EQ((*live.values)["online"], 3);
    EXPECT_EQ((*live.values)["max"], 20);
    EXPECT_EQ((*live.values)["map"], "forest");

    // The same marks made backwards.
    ParseDialogModel back(kPlayers, std::nullopt, false);
    mark(back, 20, 26, "map");
    mark(back, 11, 13, "max");
    mark(back, 9, 10, "online");
    EXPECT_EQ(back.pattern, kPattern);
    // A number turned into text takes the lazy group.
    back.setType(0, "text");
    EXPECT_TRUE(back.pattern.startsWith(QStringLiteral("^Players: (.+?)/"))) << back.pattern.toStdString();
}

TEST(CardParseDialog, AStoredRuleIsPlacedAgainOrOpensHandWritten) {
    const ControlCardParse rule = ControlCardParse::fromJson(Json{{"regex", kPattern.toStdString()},
                                                                  {"names",
                                                                   {{{"name", "online"}, {"type", "number"}},
                                                                    {{"name", "max"}, {"type", "number"}},
                                                                    {{"name", "map"}, {"type", "text"}}}}});
    ParseDialogModel again(QStringLiteral("Players: 7/20. Map: forest (day 2.5)\r\n"), rule, false);
    EXPECT_FALSE(again.handWritten);
    ASSERT_EQ(again.entries.size(), 3u);
    EXPECT_EQ(again.entries[0].start, 9);
    EXPECT_EQ(again.pattern, kPattern);
    EXPECT_TRUE(again.openedWithRule());

    struct Row {
        const char* what;
        QString sample;
        QString regex;
    };
    const std::vector<Row> rows{
        // The group takes the last "1", which also stands in the literal "a1": the mark lands there and
        // the pattern written from it differs from the rule.
        {"a group's text earlier in the literal text", QStringLiteral("a1 b1"), QStringLiteral("^a1 b(.*)$")},
        {"no match", QStringLiteral("nothing here"), kPattern},
        {"does not compile", QStringLiteral("x"), QStringLiteral("(")},
        {"risky", QStringLiteral("aaa"), QStringLiteral("^((a+)+)$")},
    };
    for (const Row& r : rows) {
        const ControlCardParse one =
            ControlCardParse::fromJson(Json{{"regex", r.regex.toStdString()}, {"names", {{{"name", "n"}}}}});
        ParseDialogModel m(r.sample, one, false);
        EXPECT_TRUE(m.handWritten) << r.what;
        EXPECT_TRUE(m.patternOpen) << r.what;
        EXPECT_EQ(m.pattern, r.regex) << r.what;
        ASSERT_EQ(m.entries.size(), 1u) << r.what;
        EXPECT_FALSE(m.entries[0].placed()) << r.what;
    }
    // A subject over 4,000 characters is always hand-written.
    ParseDialogModel big(QString(4001, u'x'), std::nullopt, false);
    EXPECT_TRUE(big.handWritten);
}

TEST(CardParseDialog, SelectionsGuessTheirTypeAndMarksCannotBeCut) {
    struct Row {
        const char* part;
        const char* type;
    };
    for (const Row& r :
         {Row{"1, 2, 3", "list:, "}, Row{"12,5", "number"}, Row{"-4", "number"}, Row{" 7 ", "number"},
          Row{"forest", "text"}, Row{"1,2", "number"}, Row{"a,b", "text"}}) {
        ParseDialogModel m(QString::fromUtf8(r.part), std::nullopt, false);
        m.onSelection(std::pair<qsizetype, qsizetype>{0, m.subject().size()});
        EXPECT_EQ(m.pickType, r.type) << r.part;
    }
    ParseDialogModel m(kPlayers, std::nullopt, false);
    mark(m, 9, 10, "online");
    // "s: {online}" crosses the mark: no part, nothing taken.
    m.onSelection(std::pair<qsizetype, qsizetype>{6, 12});
    EXPECT_FALSE(m.picked());
    m.pickName->setText("x");
    EXPECT_FALSE(m.take());
    // A taken name or an invalid one is not free.
    EXPECT_FALSE(m.free("online"));
    EXPECT_FALSE(m.free("two words"));
    EXPECT_TRUE(m.free("max"));
}

TEST(CardParseDialog, ProblemsInTheirOrder) {
    ParseDialogModel m(kPlayers, std::nullopt, false);
    EXPECT_FALSE(m.shownProblem());  // nothing tried yet
    EXPECT_FALSE(m.done());
    EXPECT_EQ(m.shownProblem(), "empty");
    // Thirteen marks can be made; Done refuses them.
    ParseDialogModel many(QStringLiteral("abcdefghijklmn"), std::nullopt, false);
    for (int i = 0; i < 13; ++i) {
        // Each mark turns one letter into "{nI}" of 4 or 5 characters.
        qsizetype shown = 0;
        for (const ParseSegment& s : many.segments())
            if (s.entry < 0) {
                shown = s.shownStart;
                break;
            }
        mark(many, shown, shown + 1, QStringLiteral("n%1").arg(i));
    }
    EXPECT_EQ(many.entries.size(), 13u);
    EXPECT_EQ(many.problem(), "names");

    struct Row {
        const char* what;
        QString pattern;
        QStringList names;
        const char* problem;
    };
    const std::vector<Row> rows{
        {"a bad name", QStringLiteral("^(.*)$"), {"two words"}, "name"},
        {"a name twice", QStringLiteral("^(.*) (.*)$"), {"a", "a"}, "name"},
        {"empty pattern", QString(), {"a"}, "syntax"},
        {"does not compile", QStringLiteral("a**"), {"a"}, "syntax"},
        {"too long", QStringLiteral("(a)") + QString(500, u'b'), {"a"}, "long"},
        {"lookahead", QStringLiteral("^(?=a)(a)$"), {"a"}, "lookaround"},
        {"backreference", QStringLiteral("^(a)\\1$"), {"a"}, "backreference"},
        {"two groups, three names", QStringLiteral("^(a)(b)$"), {"a", "b", "c"}, "groups"},
    };
    for (const Row& r : rows) {
        ParseDialogModel h(kPlayers, std::nullopt, false);
        for (const QString& n : r.names) {
            h.addName();
            h.entries.back().name->setText(n);
        }
        h.editPattern(r.pattern);
        EXPECT_EQ(h.problem(), r.problem) << r.what;
    }
    // A hand-written pattern that does not compile says what the engine says.
    ParseDialogModel h(kPlayers, std::nullopt, false);
    h.addName();
    h.editPattern("a**");
    EXPECT_FALSE(h.syntaxError().isEmpty());
    EXPECT_TRUE(h.syntaxError().contains(QStringLiteral("repeat"), Qt::CaseInsensitive))
        << h.syntaxError().toStdString();
}

TEST(CardParseDialog, EditingThePatternHandsItToTheUserAndRebuildTakesItBack) {
    ParseDialogModel m(kPlayers, std::nullopt, false);
    mark(m, 9, 10, "online");
    const QString written = m.pattern;
    m.onSelection(std::pair<qsizetype, qsizetype>{0, 3});
    m.editPattern(written + "x");
    EXPECT_TRUE(m.handWritten);
    EXPECT_FALSE(m.selection);
    EXPECT_FALSE(m.picked());
    const auto live = m.live();
    EXPECT_TRUE(live.rule);
    EXPECT_FALSE(live.values);  // no match
    EXPECT_FALSE(live.tooManySteps);
    ASSERT_TRUE(m.mayRebuild());
    m.rebuild();
    EXPECT_FALSE(m.handWritten);
    EXPECT_EQ(m.pattern, written);
}

// A search the engine's step limit stops is told apart from a pattern that does not match.
TEST(CardParseDialog, ASearchStoppedByTheStepLimitIsNotANoMatch) {
    ParseDialogModel m(QStringLiteral("x") + QString(1000, u'a'), std::nullopt, false);
    m.editPattern(QStringLiteral("^(.*)(.*)(.*)x$"));
    for (int i = 0; i < 3; ++i) m.addName();
    const auto live = m.live();
    ASSERT_TRUE(live.rule);
    EXPECT_FALSE(live.risky);
    EXPECT_FALSE(live.values);
    EXPECT_TRUE(live.tooManySteps);
}

TEST(CardParseDialog, ListSeparatorsAndTheRuleReturned) {
    ParseDialogModel m(QStringLiteral("Online: Ann; Bob"), std::nullopt, false);
    mark(m, 8, 16, "who", QStringLiteral("list:; "));
    auto rule = m.reading();
    ASSERT_TRUE(rule);
    ASSERT_EQ(rule->names.size(), 1u);
    EXPECT_EQ(rule->names[0].type, "list");
    EXPECT_EQ(rule->names[0].sep, QStringLiteral("; "));
    EXPECT_EQ((*m.live().values)["who"], (Json{"Ann", "Bob"}));
    m.setType(0, "list:, ");
    EXPECT_FALSE(m.reading()->names[0].sep);
    // A separator of a stored rule outside the offered four is offered too.
    const auto tr = i18n::Translator();
    EXPECT_EQ(ParseDialogModel::choices(tr, std::nullopt).size(), 6u);
    EXPECT_EQ(ParseDialogModel::choices(tr, QStringLiteral("list:|")).size(), 7u);
    EXPECT_EQ(ParseDialogModel::typeOf("list:|"), (std::pair<QString, QString>{"list", "|"}));
    EXPECT_EQ(ParseDialogModel::typeOf("number"), (std::pair<QString, QString>{"number", ", "}));
}

// A CRLF sample: offsets after the first line end stay those of the subject, the CR included, so a mark
// on the second line takes exactly the marked characters.
TEST(CardParseDialog, ACrlfSampleMarkedAfterItsFirstLineEnd) {
    const QString sample = QStringLiteral("Server: main\r\nPlayers: 12\r\n");
    ParseDialogModel m(sample, std::nullopt, false);
    const qsizetype at = m.subject().indexOf(QStringLiteral("12"));
    ASSERT_EQ(at, 23);
    mark(m, at, at + 2, "players");
    EXPECT_EQ(m.entries[0].start, 23);
    EXPECT_EQ(m.pattern, QStringLiteral("^Server: main\r\nPlayers: (-?\\d+(?:[.,]\\d+)?)$"));
    EXPECT_EQ((*m.live().values)["players"], 12);
}

TEST(CardParseDialog, EscapingAndBuilding) {
    EXPECT_EQ(cardEscapeRegex(QStringLiteral("a.b*c (d) [e] {f} ^$|?+\\ - /")),
              QStringLiteral("a\\.b\\*c \\(d\\) \\[e\\] \\{f\\} \\^\\$\\|\\?\\+\\\\ - /"));
    EXPECT_EQ(cardBuildPattern(QStringLiteral("x"), {}), QStringLiteral("^x$"));
    EXPECT_THROW(cardBuildPattern(QStringLiteral("abcd"), {{0, 2, "text"}, {1, 3, "text"}}),
                 std::range_error);
}
