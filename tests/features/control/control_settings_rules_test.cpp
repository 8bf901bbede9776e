// The control settings' rules: the sections by features and rights, the host cleaning, link addresses,
// check failure texts, the RCON games, quick-command labels and failures, webhook targets and the link
// save signature.
#include "features/control/settings/control_settings_rules.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/control/control.gen.h"
#include "core/i18n/translator.h"

using namespace talemo;
using namespace talemo::control;
using talemo::Json;

namespace {

contracts::ControlPayload controlOf(Json extra) {
    Json j{{"channelId", "c1"}, {"serverId", "s1"}, {"level", "edit"}};
    if (extra.is_object()) j.update(extra);
    return contracts::ControlPayload::fromJson(j);
}

QStringList names(const std::vector<ControlSettingsSection>& sections) {
    QStringList out;
    for (auto s : sections) out << sectionName(s);
    return out;
}

}  // namespace

TEST(ControlSettingsRules, SectionsFollowFeaturesAndTheManageRight) {
    const QSet<QString> all{"controlJournal", "controlCards", "webhooks"};
    const auto manager = controlOf({{"rights", {"control_manage"}}, {"quickCommands", Json::array()}});
    const auto viewer = controlOf({{"rights", {"control_view"}}, {"quickCommands", Json::array()}});
    const auto noQuick = controlOf({{"rights", {"control_manage"}}});
    struct Case {
        QSet<QString> features;
        const contracts::ControlPayload* control;
        QStringList want;
    } cases[] = {
        {all, &manager, {"connections", "access", "preview", "quick", "webhooks", "cards", "journal"}},
        {all, &viewer, {"connections", "access", "webhooks"}},
        {{"controlJournal", "controlCards"},
         &manager,
         {"connections", "access", "preview", "quick", "cards", "journal"}},
        {all, &noQuick, {"connections", "access", "preview", "webhooks", "cards", "journal"}},
        {all, nullptr, {"connections", "access", "webhooks"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(controlSettingsSections(c.features, c.control)), c.want)
            << c.want.join(',').toStdString();
}

TEST(ControlSettingsRules, TheAccessSectionEditsRightsRowsOnlyWhenTheListIsThere) {
    const auto empty = controlOf({{"rightsRows", Json::array()}});
    const auto none = controlOf({});
    EXPECT_TRUE(rightsSection(ControlSettingsSection::access, &empty));
    EXPECT_FALSE(rightsSection(ControlSettingsSection::access, &none));
    EXPECT_FALSE(rightsSection(ControlSettingsSection::connections, &empty));
    EXPECT_TRUE(nobodySees(empty));
    EXPECT_FALSE(nobodySees(none));
    EXPECT_TRUE(nobodySees(controlOf({{"access", {{{"roleId", "r"}, {"level", "none"}}}}})));
    EXPECT_FALSE(nobodySees(controlOf({{"access", {{{"roleId", "r"}, {"level", "view"}}}}})));
}

TEST(ControlSettingsRules, CleanServerHost) {
    struct Case {
        const char* text;
        const char* host;
        std::optional<int> port;
    } cases[] = {
        {"  rcon://game.example.org:25575/x?y#z ", "game.example.org", 25575},
        {"https://game.example.org/path", "game.example.org", std::nullopt},
        {"game.example.org:0", "game.example.org:0", std::nullopt},
        {"game.example.org:65536", "game.example.org:65536", std::nullopt},
        {"game.example.org:abc", "game.example.org:abc", std::nullopt},
        {"2001:db8::1", "2001:db8::1", std::nullopt},
        // A bracketed IPv6 address loses its port, as link addresses do.
        {"[::1]:25575", "[::1]", 25575},
        {"rcon://127.0.0.1:27015/x", "127.0.0.1", 27015},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const CleanHost got = cleanServerHost(QString::fromUtf8(c.text));
        EXPECT_EQ(got.host, QString::fromUtf8(c.host)) << c.text;
        EXPECT_EQ(got.port, c.port) << c.text;
    }
}

TEST(ControlSettingsRules, ParseConnAddress) {
    struct Case {
        const char* text;
        bool valid;
        std::optional<QString> host;
        std::optional<int> port;
        std::optional<bool> tls;
    } cases[] = {
        {"https://api.example.org/", true, "api.example.org", std::nullopt, true},
        {"HTTP://api.example.org:8080", true, "api.example.org", 8080, false},
        {"wss://relay.example.org:9000", true, "relay.example.org", 9000, true},
        {"relay.example.org/path", false, std::nullopt, std::nullopt, std::nullopt},
        {"ws://relay.example.org/path", false, std::nullopt, std::nullopt, false},
        {"a b", false, std::nullopt, std::nullopt, std::nullopt},
        {"host:0", false, std::nullopt, std::nullopt, std::nullopt},
        {"host:65536", false, std::nullopt, std::nullopt, std::nullopt},
        {"[::1]:25575", true, "[::1]", 25575, std::nullopt},
        {"  ", true, std::nullopt, std::nullopt, std::nullopt},
        {":8080", true, std::nullopt, 8080, std::nullopt},
    };
    for (const Case& c : cases) {
        const ConnAddress got = parseConnAddress(QString::fromUtf8(c.text));
        EXPECT_EQ(got.valid, c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(got.host, c.host) << c.text;
            EXPECT_EQ(got.port, c.port) << c.text;
        }
        EXPECT_EQ(got.tls, c.tls) << c.text;
    }
    // Hostile text: too long, or a control character.
    EXPECT_FALSE(parseConnAddress(QString(300, u'a')).valid);
    EXPECT_FALSE(parseConnAddress(QStringLiteral("ho\u0007st")).valid);
}

TEST(ControlSettingsRules, FailureTextsSplitReasonAndAdvice) {
    const i18n::Translator tr;  // keys come back as themselves
    const QString dash = QStringLiteral(" — ");
    EXPECT_EQ(failAdvice(QStringLiteral("a") + dash + "b" + dash + "c"), QStringLiteral("b") + dash + "c");
    EXPECT_EQ(failAdvice(QStringLiteral("only a reason")), std::nullopt);
    EXPECT_EQ(failAdvice(std::nullopt), std::nullopt);
    EXPECT_EQ(sentenceOf(QString()), std::nullopt);
    EXPECT_EQ(sentenceOf(QStringLiteral("check it")), QStringLiteral("Check it"));
    struct Case {
        std::optional<QString> error;
        QString egress;
        QString protocol;
        std::optional<QString> hint;
    } cases[] = {
        {QStringLiteral("неверный пароль — x"),
         {},
         "source",
         QStringLiteral("control.conn.fail.password.source")},
        {QStringLiteral("неверный пароль"), {}, "battleye", QStringLiteral("control.conn.fail.password")},
        {QStringLiteral("нет ответа — x"), "192.0.2.10", "source",
         QStringLiteral("control.conn.fail.noAnswer")},
        {QStringLiteral("нет ответа — x"), {}, "source", QStringLiteral("control.conn.fail.noAnswerBare")},
        {QStringLiteral("refused — open the port"), {}, "source", QStringLiteral("Open the port")},
        {QStringLiteral("refused"), {}, "source", std::nullopt},
        {std::nullopt, {}, "source", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(failHint(tr, c.error, c.egress, c.protocol), c.hint);
}

TEST(ControlSettingsRules, RconGamesAndTheirPorts) {
    EXPECT_EQ(rconGameOf("source", true), "source");
    EXPECT_EQ(rconGameOf("battleye", true), "reforger");
    EXPECT_EQ(rconGameOf("battleye", false), "arma");
    EXPECT_EQ(rconDefaultPort("reforger"), 19999);
    EXPECT_EQ(rconDefaultPort("source"), 25575);
    EXPECT_EQ(rconDefaultPort("arma"), 2306);
    EXPECT_EQ(rconProtocolOfGame("source"), "source");
    EXPECT_EQ(rconProtocolOfGame("reforger"), "battleye");
}

TEST(ControlSettingsRules, QuickLabelOf) {
    struct Case {
        const char* text;
        const char* label;
    } cases[] = {
        {"  status\nsecond line", "status"},
        {"exactly-twenty-four-char", "exactly-twenty-four-char"},
        {"twenty-five-characters-xx", "twenty-five-characters-…"},
        {"say hello to everyone a now", "say hello to everyone a…"},
        // The 22nd and 23rd characters are blanks: they go before the ellipsis.
        {"say hello to everyone  now please", "say hello to everyone…"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quickLabelOf(QString::fromUtf8(c.text)), QString::fromUtf8(c.label)) << c.text;
    EXPECT_EQ(foldedQuickLabel(QStringLiteral("  a \t b  ")), QStringLiteral("a b"));
}

TEST(ControlSettingsRules, QuickCommandsErrorText) {
    const i18n::Translator tr;
    EXPECT_EQ(quickCommandsErrorText(tr, QStringLiteral("control:quick:set: control_quick_too_many")),
              "control.quick.full");
    EXPECT_EQ(quickCommandsErrorText(tr, QStringLiteral("control_quick_too_many_x")), "control.quick.full");
    EXPECT_EQ(quickCommandsErrorText(tr, QStringLiteral("control_quick_invalid")),
              "control.quick.invalidList");
    EXPECT_EQ(quickCommandsErrorText(tr, QStringLiteral("control_quick_invalid:3")), "control.quick.invalid");
    // Any other code is the control's own text (the code itself without a translation).
    EXPECT_EQ(quickCommandsErrorText(tr, QStringLiteral("control_forbidden")), "control_forbidden");
}

TEST(ControlSettingsRules, WebhookTargetIds) {
    EXPECT_EQ(webhookTargetIds(webhookTargetOfControl("7")),
              (WebhookTargetIds{std::nullopt, QStringLiteral("7")}));
    EXPECT_EQ(webhookTargetIds(webhookTargetOfChannel("8")),
              (WebhookTargetIds{QStringLiteral("8"), std::nullopt}));
    EXPECT_EQ(webhookTargetIds(QStringLiteral("plain")), (WebhookTargetIds{QString(), std::nullopt}));
}

TEST(ControlSettingsRules, TheLinkSaveSignatureChangesWithEverySettingAndHoldsNoSecret) {
    const Json config{{"tls", true}, {"path", "/relay"}};
    const std::vector<LinkHeaderSent> headers{{"X-Key", QStringLiteral("s3cret-value")},
                                              {"X-Name", std::nullopt}};
    const QString base = linkSaveSignature(443, QStringLiteral("h"), config, headers);
    EXPECT_EQ(base, linkSaveSignature(443, QStringLiteral("h"), config, headers));
    EXPECT_FALSE(base.contains(QStringLiteral("s3cret-value")));
    EXPECT_NE(base, linkSaveSignature(444, QStringLiteral("h"), config, headers));
    EXPECT_NE(base, linkSaveSignature(443, std::nullopt, config, headers));
    EXPECT_NE(base,
              linkSaveSignature(443, QStringLiteral("h"), Json{{"tls", false}, {"path", "/relay"}}, headers));
    EXPECT_NE(base, linkSaveSignature(443, QStringLiteral("h"), config,
                                      {{"X-Key", QStringLiteral("other")}, {"X-Name", std::nullopt}}));
    EXPECT_NE(base, linkSaveSignature(443, QStringLiteral("h"), config,
                                      {{"X-Key", QStringLiteral("s3cret-value")}}));
}

TEST(ControlSettingsRules, HeaderRefusals) {
    using Why = HeaderRefusal::Why;
    const struct {
        std::vector<std::pair<QString, QString>> rows;
        std::optional<HeaderRefusal> refusal;
    } cases[] = {
        {{{"X-Key", "v"}, {"Authorization", "Bearer a b"}}, std::nullopt},
        {{{"", "v"}, {"  ", ""}}, std::nullopt},
        {{{"X-Key!#$%&'*+-.^_`|~9", "v"}}, std::nullopt},
        {{{"X Key", "v"}}, HeaderRefusal{Why::badName, 0, "X Key"}},
        {{{"X:Key", "v"}}, HeaderRefusal{Why::badName, 0, "X:Key"}},
        {{{QStringLiteral("Ключ"), "v"}}, HeaderRefusal{Why::badName, 0, QStringLiteral("Ключ")}},
        {{{"A", "1"}, {"a", "2"}}, HeaderRefusal{Why::twice, 1, "a"}},
        {{{"A", "1\r"}}, HeaderRefusal{Why::badValue, 0, "A"}},
        {{{"A", "1\n"}}, HeaderRefusal{Why::badValue, 0, "A"}},
        {{{"A", QStringLiteral("1") + QChar(0)}}, HeaderRefusal{Why::badValue, 0, "A"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(headerRefusal(c.rows), c.refusal) << c.rows.front().first.toStdString();
}
