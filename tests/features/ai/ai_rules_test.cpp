// The assistant's pure rules: thinking blocks, the display formats (across a change of the clock), the
// agent's history budget, system prompt and error codes, and the tools' argument and result helpers.
#include <gtest/gtest.h>

#include <QTimeZone>
#include <nlohmann/json.hpp>

#include "core/contracts/message.gen.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "features/ai/agent/agent_run_controller.h"
#include "features/ai/agent/agent_tools.h"
#include "features/ai/ai_formats.h"
#include "features/ai/ai_think.h"

using namespace talemo;
using namespace talemo::ai;
using talemo::Json;

namespace {

i18n::Translator commaTranslator() {
    std::map<QString, i18n::I18nData::Table> tables;
    tables[QStringLiteral("ru")] = {
        {"aiChat.decimalSep", ","}, {"today", "today"}, {"yesterday", "yesterday"}};
    return i18n::Translator(std::make_shared<const i18n::I18nData>(std::move(tables)), QStringLiteral("ru"));
}

contracts::AgentTurn turn(const char* role, int length) {
    return {.role = QString::fromLatin1(role), .content = QString(length, QLatin1Char('x'))};
}

}  // namespace

TEST(AiThink, SplitsAThoughtOnlyAtTheVeryStart) {
    EXPECT_EQ(splitThink("<think>plan</think>  answer"),
              (ThinkSplit{false, "answer", QStringLiteral("plan")}));
    EXPECT_EQ(splitThink("<think>still"), (ThinkSplit{true, "", QStringLiteral("still")}));
    EXPECT_EQ(splitThink(" <think>x</think>y"), (ThinkSplit{false, " <think>x</think>y", std::nullopt}));
    EXPECT_EQ(splitThink("<THINK>x</THINK>y").thought, std::nullopt);
    EXPECT_EQ(stripThink("<think>only a thought</think>"), "");
}

TEST(AiThink, TheClockFollowsTagsSplitAcrossDeltas) {
    struct Case {
        std::vector<QString> deltas;
        std::vector<ThinkClock::Event> events;
    };
    using E = ThinkClock::Event;
    const std::vector<Case> cases{
        {{"<thi", "nk>plan", "</thi", "nk>answer"}, {E::none, E::started, E::none, E::closed}},
        {{" <think>", "x</think>"}, {E::none, E::none}},
        {{"", "<", "think>", "a</think>"}, {E::none, E::none, E::started, E::closed}},
        {{"<think>a</think>b"}, {E::closed}},
        {{"plain", "<think>"}, {E::none, E::none}},
    };
    for (const auto& c : cases) {
        ThinkClock clock;
        std::vector<E> seen;
        for (const auto& d : c.deltas) seen.push_back(clock.feed(d));
        EXPECT_EQ(seen, c.events) << c.deltas.front().toStdString();
    }
}

TEST(AiFormats, ShortTokensRoundTenthsInIntegers) {
    const auto tr = commaTranslator();
    const std::vector<std::pair<std::int64_t, QString>> cases{
        {0, "0"},       {999, "999"},      {1000, "1k"},      {1049, "1k"},    {1050, "1,1k"},
        {1250, "1,3k"}, {999960, "1000k"}, {2500000, "2,5M"}, {1000000, "1M"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(aiShortTokens(n, tr), text) << n;
    EXPECT_EQ(aiFormatTokens(1234567, tr), "1 234 567");
    EXPECT_EQ(aiFormatTokens(999, tr), "999");
    EXPECT_EQ(aiFormatTokens(0, tr), "0");
    EXPECT_EQ(aiFormatTokens(1000, tr), "1 000");
    // The English interface groups with commas.
    const i18n::Translator english(nullptr, QStringLiteral("en"));
    EXPECT_EQ(aiFormatTokens(1962, english), "1,962");
    EXPECT_EQ(aiFormatTokens(-1234567, english), "-1,234,567");
    EXPECT_EQ(aiUsageLabel({.dayTokensUsed = 12500, .dayTokensLimit = 100000}, tr), "12,5k / 100k");
    EXPECT_EQ(aiUsageLabel({.dayTokensUsed = 12500}, tr), "12,5k");
}

TEST(AiFormats, ModelTagsAndThoughtLabels) {
    const i18n::Translator tr;
    contracts::AiModelPayload m;
    m.multiplier = 2;
    EXPECT_EQ(aiModelTag(m, tr), QStringLiteral("×2"));
    m.byok = true;
    EXPECT_EQ(aiModelTag(m, tr), QStringLiteral("aiChat.model.byok"));
    m.byok = false;
    m.multiplier = 0;
    EXPECT_EQ(aiModelTag(m, tr), QStringLiteral("aiChat.model.free"));
    m.multiplier.reset();
    EXPECT_EQ(aiModelTag(m, tr), std::nullopt);
    EXPECT_EQ(aiThoughtLabel(tr, true, 9, 3), "aiChat.thinking");
    EXPECT_EQ(aiThoughtLabel(tr, false, std::nullopt), "aiChat.think");
    EXPECT_EQ(aiThoughtLabel(tr, false, 4), "aiChat.thoughtFor");
}

TEST(AiFormats, YesterdayIsTheCalendarDayBeforeAlsoAcrossDaylightSaving) {
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const auto tr = commaTranslator();
    const QTimeZone berlin("Europe/Berlin");
    // 2026-03-29 is 23 hours long in Berlin: midnight minus 24 hours falls on the 27th.
    const QDateTime now(QDate(2026, 3, 30), QTime(0, 30), berlin);
    EXPECT_EQ(aiDayLabel(QDateTime(QDate(2026, 3, 29), QTime(0, 10), berlin), tr, now), "yesterday");
    EXPECT_EQ(aiDayLabel(QDateTime(QDate(2026, 3, 30), QTime(0, 1), berlin), tr, now), "today");
    EXPECT_EQ(aiDayLabel(QDateTime(QDate(2026, 3, 28), QTime(23, 50), berlin), tr, now), "28.03.2026");
    const QDateTime autumn(QDate(2026, 10, 26), QTime(0, 30), berlin);
    EXPECT_EQ(aiDayLabel(QDateTime(QDate(2026, 10, 25), QTime(23, 59), berlin), tr, autumn), "yesterday");
    EXPECT_EQ(aiDayLabel(QDateTime(QDate(2025, 3, 5), QTime(12, 0), berlin), tr, autumn), "05.03.2025");
}

TEST(AgentRules, HistoryKeepsTheNewestTurnsWithinTheBudget) {
    EXPECT_TRUE(agentClipHistory({turn("user", 24001)}).empty());
    EXPECT_EQ(agentClipHistory({turn("user", 12000), turn("assistant", 12000)}).size(), 2u);
    const auto kept = agentClipHistory({turn("user", 10), turn("assistant", 12000), turn("user", 12000)});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept.front().role, "assistant");
}

TEST(AgentRules, SystemPromptAndErrorCodes) {
    const QString prompt = agentSystemPrompt(QStringLiteral("Anna"), QStringLiteral("NOTE"));
    const QStringList lines = prompt.split('\n');
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0],
              "You are \"pim\", the in-app assistant of Anna in the talemo messenger. You act on their "
              "behalf through tools; every action runs under their own permissions.");
    EXPECT_EQ(lines[3],
              "- Never invent ids — discover them with list_servers / get_server / list_dms first.");
    EXPECT_EQ(lines[6], "NOTE");
    EXPECT_TRUE(agentSystemPrompt(std::nullopt, QString())
                    .startsWith("You are \"pim\", the in-app assistant of the user "));
    EXPECT_EQ(agentSystemPrompt(QString(), std::nullopt).split('\n').size(), 6);
    EXPECT_EQ(agentStepErrorCode("Too many requests"), "limit");
    EXPECT_EQ(agentStepErrorCode("daily token limit reached"), "limit");
    EXPECT_EQ(agentStepErrorCode("provider down"), "provider");
}

TEST(AgentTools, LimitsAreClampedAndTruncatedTowardZero) {
    const auto limit = [](Json v) { return agentIntIn(Json{{"limit", v}}, 25, 50); };
    EXPECT_EQ(limit(0), 1);
    EXPECT_EQ(limit(-3), 1);
    EXPECT_EQ(limit(80), 50);
    EXPECT_EQ(limit(10.7), 10);
    EXPECT_EQ(limit("10"), 25);
    EXPECT_EQ(agentIntIn(Json::object(), 15, 25), 15);
    EXPECT_EQ(agentIntIn(Json{{"limit", 80}}, 15, 25), 25);
    EXPECT_EQ(limit(1e300), 50);
}

TEST(AgentTools, ArgumentsAreTypeChecked) {
    EXPECT_EQ(agentReqStr(Json{{"a", "x"}}, "a"), "x");
    EXPECT_THROW(agentReqStr(Json{{"a", ""}}, "a"), AgentArgError);
    EXPECT_THROW(agentReqStr(Json{{"a", 5}}, "a"), AgentArgError);
    try {
        agentReqBool(Json{{"muted", "true"}}, "muted");
        FAIL();
    } catch (const AgentArgError& e) {
        EXPECT_STREQ(e.what(), "missing required boolean \"muted\"");
    }
    EXPECT_EQ(agentOptStr(Json{{"a", 1}}, "a"), std::nullopt);
    EXPECT_EQ(agentOptStr(Json::array(), "a"), std::nullopt);
}

TEST(AgentTools, CutsNeverSplitASurrogatePair) {
    const QString emoji = QString::fromUtf8("😀");
    QString text = QString(5999, QLatin1Char('a')) + emoji;
    const QString cut = agentCutOnCodePoint(text, 6000);
    EXPECT_EQ(cut.size(), 5999);
    const QString clipped = agentClipText(QString(399, QLatin1Char('b')) + emoji + "tail");
    EXPECT_EQ(clipped, QString(399, QLatin1Char('b')) + QStringLiteral("…"));
    const QString json = agentJson(Json(QString(5997, QLatin1Char('c')).append(emoji).toStdString()));
    EXPECT_TRUE(json.endsWith(QStringLiteral("…(truncated)")));
    EXPECT_FALSE(json.at(json.size() - 13).isHighSurrogate());
}

TEST(AgentTools, MessageListsAreCutBeforeTheyAreWritten) {
    std::vector<Json> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back(Json{{"id", std::to_string(i)}, {"content", std::string(300, 'x')}});
    const Json fitting = agentFittingRows(rows);
    const QString text = agentJson(fitting);
    EXPECT_LE(text.size(), 6000);
    EXPECT_FALSE(text.endsWith(QStringLiteral("…(truncated)")));
    EXPECT_EQ(fitting.back()["id"], "39");  // the newest stay
}

TEST(AgentTools, OverwriteRowsAreChecked) {
    const Json good{
        {"targetType", "role"}, {"targetId", "r1"}, {"permissionKey", "send_messages"}, {"effect", "deny"}};
    EXPECT_EQ(agentCheckedOverwrite(good), good);
    for (const auto& [key, value] :
         std::vector<std::pair<const char*, Json>>{{"targetType", "channel"},
                                                   {"targetId", ""},
                                                   {"permissionKey", "ban_members"},
                                                   {"effect", "maybe"}}) {
        Json bad = good;
        bad[key] = value;
        EXPECT_THROW(agentCheckedOverwrite(bad), AgentArgError) << key;
    }
    EXPECT_THROW(agentCheckedOverwrite(Json::array()), AgentArgError);
}

TEST(AgentTools, MessageRowsInTheirKeyOrder) {
    contracts::MessagePayload m;
    m.id = "m1";
    m.authorId = "u1";
    m.content = "hi";
    m.createdAt = "2026-12-01T10:00:00.000Z";
    m.aiSource = QStringLiteral("agent");
    EXPECT_EQ(
        agentMessageRow(m).dump(),
        R"({"id":"m1","authorId":"u1","author":null,"content":"hi","createdAt":"2026-12-01T10:00:00.000Z","aiSource":"agent"})");
}
