// The rules of the control state: time keys and feed merging, failure codes and texts, connection states
// against fresher ones, the control colours and the typed numbers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/theme/color.h"
#include "core/theme/scheme_steps.h"
#include "features/control/control_controller.h"
#include "features/control/control_grounds.h"
#include "features/control/feed_merge.h"
#include "shared/error_texts/control_error_text.h"

using namespace talemo;
using namespace talemo::control;
using contracts::ControlFeedLine;

namespace {

ControlFeedLine fl(const char* id, const char* at) {
    return ControlFeedLine{.id = id,
                           .at = at,
                           .kind = "rcon",
                           .dir = "in",
                           .text = id,
                           .author = contracts::ControlFeedAuthor{.kind = "system"}};
}

QStringList ids(const std::vector<ControlFeedLine>& lines) {
    QStringList out;
    for (const auto& l : lines) out.push_back(l.id);
    return out;
}

}  // namespace

TEST(FeedTimeKey, PadsTheFractionAndKeysOffsetsByTheirInstant) {
    EXPECT_EQ(feedTimeKey("2025-03-01T10:00:00Z"), "2025-03-01T10:00:00.000000000Z");
    EXPECT_EQ(feedTimeKey("2025-03-01T10:00:00.5Z"), "2025-03-01T10:00:00.500000000Z");
    EXPECT_LT(feedTimeKey("2025-03-01T10:00:00Z"), feedTimeKey("2025-03-01T10:00:00.5Z"));
    // Compared raw, "+03:00" would sort after a later UTC time.
    EXPECT_EQ(feedTimeKey("2025-03-01T13:00:00+03:00"), "2025-03-01T10:00:00.000000000Z");
    EXPECT_LT(feedTimeKey("2025-03-01T13:00:00+03:00"), feedTimeKey("2025-03-01T10:30:00Z"));
    EXPECT_EQ(feedTimeKey("soon"), "soon");
}

TEST(FeedTimeKey, ReadsExactlyTheTimesOfItsShape) {
    const std::vector<std::pair<QString, QString>> table = {
        {"2025-03-01T13:00:00+0300", "2025-03-01T10:00:00.000000000Z"},
        {"2025-03-01T07:30:00-02:30", "2025-03-01T10:00:00.000000000Z"},
        {"2025-03-01 10:00:00.123456789z", "2025-03-01T10:00:00.123456789Z"},
        {"2025-03-01T24:00:00Z", "2025-03-02T00:00:00.000000000Z"},
        {"2024-02-29T10:00:00Z", "2024-02-29T10:00:00.000000000Z"},
        // Not of the shape: kept as they came.
        {"2025-03-01T10:00:00.1234567890Z", "2025-03-01T10:00:00.1234567890Z"},
        {"2025-03-01T10:00:00.Z", "2025-03-01T10:00:00.Z"},
        {"2025-03-01T10:00:00+03:0", "2025-03-01T10:00:00+03:0"},
        {"2025-03-01T10:00:00+24:00", "2025-03-01T10:00:00+24:00"},
        {"2025-03-01T10:00:00Zz", "2025-03-01T10:00:00Zz"},
        {"2025-03-01T10:00:00", "2025-03-01T10:00:00"},
        {"2025-02-29T10:00:00Z", "2025-02-29T10:00:00Z"},
        {"2025-03-01T24:00:01Z", "2025-03-01T24:00:01Z"},
        {"2025-03-01T10:60:00Z", "2025-03-01T10:60:00Z"},
        {"2025-03-01X10:00:00Z", "2025-03-01X10:00:00Z"},
        {QString::fromUtf8("2025-03-01T10:00:0\u0661Z"), QString::fromUtf8("2025-03-01T10:00:0\u0661Z")},
    };
    for (const auto& [text, key] : table) EXPECT_EQ(feedTimeKey(text), key) << text.toStdString();
}

TEST(FeedTimeKey, TheSmallKeyOrdersAsTheKeyTexts) {
    // Instants, offsets, fractions, texts that do not read as times, and instants whose key falls outside
    // the four-digit years: every pair compares as their key texts do.
    const QStringList times = {"2025-03-01T10:00:00Z",
                               "2025-03-01T10:00:00.5Z",
                               "2025-03-01T10:00:00.500Z",
                               "2025-03-01T13:00:00+03:00",
                               "2025-03-01T10:30:00Z",
                               "2025-03-01 10:00:00z",
                               "soon",
                               "",
                               "2025",
                               "2025-03-01T10:00:00.000000000",
                               "0001-01-01T00:30:00+01:00",
                               "0001-01-01T00:00:00Z",
                               "9999-12-31T23:30:00-01:00",
                               "9999-12-31T23:59:59.999999999Z",
                               "2025-13-01T10:00:00Z",
                               "~"};
    for (const QString& a : times) {
        for (const QString& b : times) {
            const FeedTimeKey ka = feedTimeKeyOf(a), kb = feedTimeKeyOf(b);
            EXPECT_EQ(ka < kb, feedTimeKey(a) < feedTimeKey(b))
                << a.toStdString() << " / " << b.toStdString();
            EXPECT_EQ(ka == kb, feedTimeKey(a) == feedTimeKey(b))
                << a.toStdString() << " / " << b.toStdString();
        }
        EXPECT_EQ(feedTimeKeyOf(a).asText(), feedTimeKey(a));
    }
}

TEST(MergeFeed, KeepsFetchedVersionsNewerLiveLinesAndAlwaysSorts) {
    const std::vector<ControlFeedLine> fetched = {
        fl("b", "2026-01-01T10:00:02Z"), fl("a", "2026-01-01T10:00:01Z"), fl("c", "2026-01-01T10:00:03Z")};
    // Unsorted page without extra lines: still sorted.
    EXPECT_EQ(ids(mergeFeed(fetched, {})), (QStringList{"a", "b", "c"}));
    const std::vector<ControlFeedLine> current = {fl("old", "2026-01-01T10:00:00Z"),
                                                  fl("c", "2026-01-01T10:00:03Z"),
                                                  fl("new", "2026-01-01T10:00:04Z"), fl("bad", "later")};
    EXPECT_EQ(ids(mergeFeed(fetched, current)), (QStringList{"a", "b", "c", "new"}));
    // No fetched lines: every current line stays, sorted.
    EXPECT_EQ(ids(mergeFeed({}, {fl("y", "2026-01-01T10:00:02Z"), fl("x", "2026-01-01T10:00:01Z")})),
              (QStringList{"x", "y"}));
    std::vector<ControlFeedLine> many;
    for (int i = 0; i < 350; ++i)
        many.push_back(fl(qPrintable(QString::number(i)),
                          qPrintable(QStringLiteral("2026-01-01T10:%1:00Z").arg(i % 60, 2, 10, QChar('0')))));
    EXPECT_EQ(mergeFeed(many, {}).size(), 300u);
}

TEST(ConsoleHistory, SkipsARepeatOfTheNewestAndKeepsTheLastHundred) {
    QStringList h;
    for (const char* t : {"status", "status", "list", "status"}) h = historyWith(h, t);
    EXPECT_EQ(h, (QStringList{"status", "list", "status"}));
    for (int i = 0; i < 101; ++i) h = historyWith(h, QString::number(i));
    EXPECT_EQ(h.size(), 100);
    EXPECT_EQ(h.front(), "1");
}

TEST(ControlErrorCode, ReadsTheCodeAfterTheLastColon) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"link lost", std::make_exception_ptr(net::GatewayAckLost("Gateway timeout: control:get")),
         "control_link_lost"},
        {"not connected", std::make_exception_ptr(net::GatewayNotConnected("Socket reconnect timeout")),
         "control_link_lost"},
        {"prefixed", std::make_exception_ptr(net::GatewayException("Anything here: control_forbidden")),
         "control_forbidden"},
        {"with a name", std::make_exception_ptr(net::GatewayException("workshop_requires:rcon")),
         "workshop_requires:rcon"},
        {"capitals stay whole", std::make_exception_ptr(net::GatewayException("failed: Not Found")),
         "failed: Not Found"},
        {"plain error", std::make_exception_ptr(std::runtime_error("x: control_down")), "control_down"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_texts::controlErrorCode(c.failure), c.code);
    }
    EXPECT_EQ(error_texts::controlErrorCodeOf("control_forbidden"), "control_forbidden");
}

TEST(ControlErrorText, TranslatesTheHeadWithTheNameAndShowsUnknownCodes) {
    const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    EXPECT_EQ(error_texts::controlErrorText(tr, QStringLiteral("workshop_requires:rcon")),
              tr.t("control.error.workshop_requires", {{"name", QStringLiteral("rcon")}}));
    EXPECT_TRUE(error_texts::controlErrorText(tr, QStringLiteral("workshop_requires:rcon")).contains("rcon"));
    EXPECT_EQ(error_texts::controlErrorText(tr, QStringLiteral("control_mystery")), "control_mystery");
    EXPECT_EQ(error_texts::failReason(QStringLiteral("refused — check the port")), QString("refused"));
    EXPECT_EQ(error_texts::failReason(std::nullopt), std::nullopt);
}

// The refusals of a connection save read as sentences in both languages, never as their codes.
TEST(ControlErrorText, TheConnectionRefusalsHaveTexts) {
    const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    for (const char* lang : {"en", "ru"}) {
        const i18n::Translator tr(data, lang);
        for (const char* code : {"control_host_invalid", "control_password_required", "control_port_invalid",
                                 "control_timeout_invalid"}) {
            SCOPED_TRACE(std::string(lang) + " " + code);
            const QString text =
                error_texts::controlErrorText(tr, QStringLiteral("control:connection:set: ") + code);
            EXPECT_NE(text, QString::fromLatin1(code));
            EXPECT_FALSE(text.isEmpty());
        }
    }
}

// The refusals of a card press and a card save read as sentences in both languages, never as their codes.
TEST(ControlErrorText, TheCardRefusalsHaveTexts) {
    const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    for (const char* lang : {"en", "ru"}) {
        const i18n::Translator tr(data, lang);
        for (const char* refusal :
             {"control:card:press: control_scenario_disabled",
              "control:card:press: control_scenario_not_found", "control:card:save: control_scenario_too_big",
              "control:card:save: card_invalid"}) {
            SCOPED_TRACE(std::string(lang) + " " + refusal);
            const QString code = QString::fromLatin1(refusal).section(QStringLiteral(": "), 1);
            const QString text = error_texts::controlErrorText(tr, QString::fromLatin1(refusal));
            EXPECT_NE(text, code);
            EXPECT_FALSE(text.isEmpty());
        }
    }
}

TEST(ControlConnections, AnAnswerOlderThanTheStoredStateKeepsIt) {
    contracts::ControlPayload stored{.channelId = "c", .serverId = "s"};
    stored.connections =
        json::List<contracts::ControlConnectionPayload>(std::vector<contracts::ControlConnectionPayload>{
            {.kind = "rcon", .state = "down", .lastError = "refused", .updatedAt = "2026-01-01T12:00:05Z"}});
    const contracts::ControlConnectionPayload older{
        .kind = "rcon", .state = "connected", .updatedAt = "2026-01-01T12:00:03Z"};
    EXPECT_EQ(newerConnection(&stored, older).state, "down");
    const contracts::ControlConnectionPayload equal{
        .kind = "rcon", .state = "connected", .updatedAt = "2026-01-01T12:00:05Z"};
    EXPECT_EQ(newerConnection(&stored, equal).state, "connected");
    EXPECT_FALSE(isLater(std::nullopt, QStringLiteral("2026-01-01T12:00:05Z")));
}

TEST(ControlConnections, StatesDropCommandsWhenDownAndKeepThemWhenConnectedWithoutAList) {
    contracts::ControlPayload control{.channelId = "c", .serverId = "s"};
    const json::List<contracts::ControlServerCommand> cmds(
        std::vector<contracts::ControlServerCommand>{{.name = "status"}});
    control.connections =
        json::List<contracts::ControlConnectionPayload>(std::vector<contracts::ControlConnectionPayload>{
            {.kind = "rcon", .state = "connected", .commands = cmds},
            {.kind = "ws", .state = "off", .commands = cmds}});
    const auto next = withStates(control,
                                 {{.kind = "rcon", .state = "down"},
                                  {.kind = "ws", .state = "connected"},
                                  {.kind = "http", .state = "down"}},
                                 std::nullopt);
    EXPECT_TRUE(next.connections[0].commands.empty());
    EXPECT_EQ(next.connections[1].commands.size(), 1u);
    EXPECT_EQ(next.connections.size(), 2u);
    EXPECT_EQ(controlDotState(next), "down");
    EXPECT_EQ(controlDotState(contracts::ControlPayload{.channelId = "c", .serverId = "s"}), "off");
}

TEST(ControlGrounds, CachesByTheStepsObjectAndFollowsTheScheme) {
    const theme::SchemeSteps dark = theme::SchemeSteps::derive(0xFF5865F2, 0xFF1E1F22, 0xFFED4245, 0xFFF0B232,
                                                               false, 0xFFF2F3F5, 0xFF23A55A);
    const ControlGrounds& a = ControlGrounds::of(dark);
    const ControlGrounds& b = ControlGrounds::of(dark);
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(a.console, ControlGrounds::mix(dark.bg, dark.sunk, 0.5));
    EXPECT_EQ(a.data(0xFFFFD400), 0xFFFFD400u);
    const theme::SchemeSteps light = theme::SchemeSteps::derive(0xFF5865F2, 0xFFFFFFFF, 0xFFED4245,
                                                                0xFFF0B232, true, 0xFF060607, 0xFF23A55A);
    const QRgb yellow = ControlGrounds::of(light).data(0xFFFFD400);
    EXPECT_NEAR(theme::toOklch(theme::Color::fromArgb(yellow)).l, 0.56, 0.01);
    EXPECT_EQ(qAlpha(ControlGrounds::withLightness(0x80FFD400, 0.5)), 0x80);
}

TEST(TypedNumber, ReadsCommasHexAndExponentsAndRefusesTheRest) {
    EXPECT_EQ(typedNumber("1,5"), TypedNumber{1.5});
    EXPECT_EQ(typedNumber(" 42 "), TypedNumber{std::int64_t{42}});
    EXPECT_EQ(typedNumber("0x10"), TypedNumber{std::int64_t{16}});
    EXPECT_EQ(typedNumber("1e3"), TypedNumber{1000.0});
    EXPECT_EQ(typedNumber("abc"), std::nullopt);
    EXPECT_EQ(typedNumber(""), std::nullopt);
    EXPECT_EQ(typedNumber("1e999"), std::nullopt);
    EXPECT_EQ(numberText(TypedNumber{3.0}), "3");
    EXPECT_EQ(numberText(TypedNumber{2.5}), "2.5");
    EXPECT_EQ(numberText(TypedNumber{std::int64_t{7}}), "7");
}
