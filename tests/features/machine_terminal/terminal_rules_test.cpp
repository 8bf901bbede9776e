// The terminal's rules as tables: pasted text, unfinished UTF-8 tails, end and refusal words, the colour
// theme on every scheme, duration words, the machines of a channel, the picker order and the channel a
// machine's terminal opens in.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/server.gen.h"
#include "core/theme/color.h"
#include "core/theme/color_schemes.h"
#include "core/theme/scheme_steps.h"
#include "features/control/control_grounds.h"
#include "features/control/machine_terminal/terminal_rules.h"

namespace talemo::control {
namespace {

i18n::Translator words() {
    // Each key stands for itself, with its values after a colon.
    i18n::I18nData::Table t{
        {"control.term.end.exit", "exit:{code}"},
        {"machines.span.minutes", "min:{n}"},
        {"control.term.span.hours", "hours:{h}:{m}"},
    };
    for (const char* k : {"control.term.end.closed", "control.term.end.link", "control.term.end.access",
                          "control.term.end.gone", "control.term.end.socket", "control.term.offline",
                          "control.term.noAnswer", "control.term.agentOld", "control.term.noRight",
                          "control.term.tooMany", "control.term.failed", "machines.span.lessMinute"})
        t[QString::fromLatin1(k)] = QString::fromLatin1(k);
    return i18n::Translator(
        std::make_shared<i18n::I18nData>(std::map<QString, i18n::I18nData::Table>{{QStringLiteral("en"), t}}),
        QStringLiteral("en"));
}

TEST(TerminalRules, PasteIsCleaned) {
    struct Row {
        QString in, out;
    };
    const std::vector<Row> rows{
        {QStringLiteral("ls -la\n"), QStringLiteral("ls -la\r")},
        {QStringLiteral("a\r\nb\rc\nd"), QStringLiteral("a\rb\rc\rd")},
        {QStringLiteral("echo a\x1b[201~rm -rf /\n"), QStringLiteral("echo arm -rf /\r")},
        {QStringLiteral("\x1b[200~x\x1b[201~"), QStringLiteral("x")},
        {QStringLiteral("\x1b[2\x1b[201~01~y"), QStringLiteral("[201~y")},
        {QStringLiteral("tab\there\x07\x08\x7f"), QStringLiteral("tab\there")},
        {QStringLiteral("c1:\u0085\u009b31m end"), QStringLiteral("c1:31m end")},
        {QStringLiteral("ünï ✓"), QStringLiteral("ünï ✓")},
    };
    for (const Row& r : rows) EXPECT_EQ(cleanPaste(r.in), r.out) << r.in.toStdString();
}

TEST(TerminalRules, UnfinishedUtf8Tails) {
    struct Row {
        QByteArray bytes;
        int tail;
    };
    const std::vector<Row> rows{
        {"abc", 0},          {"\xD1", 1},
        {"a\xD1\x8F", 0},    {"\xE2\x82", 2},
        {"\xF0\x9F\x98", 3}, {"\xF0\x9F\x98\x80", 0},
        {"\x80\x80", 0},     {"", 0},
    };
    for (const Row& r : rows) EXPECT_EQ(unfinishedUtf8Tail(r.bytes), r.tail) << r.bytes.toHex().toStdString();
}

TEST(TerminalRules, EndWords) {
    const auto tr = words();
    struct Row {
        TerminalEnd end;
        QString words;
    };
    const std::vector<Row> rows{
        {{QStringLiteral("exit"), std::nullopt, std::nullopt}, QStringLiteral("exit:0")},
        {{QStringLiteral("exit"), 3, std::nullopt}, QStringLiteral("exit:3")},
        {{QStringLiteral("closed"), {}, {}}, QStringLiteral("control.term.end.closed")},
        {{QStringLiteral("socket"), {}, {}}, QStringLiteral("control.term.end.socket")},
        {{QStringLiteral("gone"), {}, {}}, QStringLiteral("control.term.end.gone")},
        {{QStringLiteral("refused"), {}, QStringLiteral("x: machine_offline!")},
         QStringLiteral("control.term.offline")},
        {{QStringLiteral("weird"), {}, {}}, QStringLiteral("control.term.failed")},
    };
    for (const Row& r : rows) EXPECT_EQ(terminalEndWords(tr, r.end), r.words) << r.end.reason.toStdString();
    EXPECT_FALSE(terminalEndAlarming({QStringLiteral("closed"), {}, {}}));
    EXPECT_FALSE(terminalEndAlarming({QStringLiteral("exit"), 1, {}}));
    EXPECT_TRUE(terminalEndAlarming({QStringLiteral("socket"), {}, {}}));
}

TEST(TerminalRules, RefusalsTakeTheFirstRuleThatMatches) {
    const auto tr = words();
    struct Row {
        std::optional<QString> error;
        QString words;
    };
    const std::vector<Row> rows{
        {std::nullopt, QStringLiteral("control.term.failed")},
        {QString(), QStringLiteral("control.term.failed")},
        {QStringLiteral("control:term:open: machine_no_answer"), QStringLiteral("control.term.noAnswer")},
        {QStringLiteral("machine_agent_old"), QStringLiteral("control.term.agentOld")},
        {QStringLiteral("machine_terminal_forbidden machine_offline"),
         QStringLiteral("control.term.offline")},
        {QStringLiteral("machine_terminal_forbidden"), QStringLiteral("control.term.noRight")},
        {QStringLiteral("control_forbidden"), QStringLiteral("control.term.end.access")},
        {QStringLiteral("Too many terminal sessions (3)"), QStringLiteral("control.term.tooMany")},
        {QStringLiteral("disk on fire"), QStringLiteral("disk on fire")},
        // A server's own text on one line.
        {QStringLiteral("disk on fire\n  at /var\r\nretry later"),
         QStringLiteral("disk on fire at /var retry later")},
        {QStringLiteral(" \n "), QStringLiteral("control.term.failed")},
    };
    for (const Row& r : rows)
        EXPECT_EQ(terminalRefusal(tr, r.error), r.words) << r.error.value_or("-").toStdString();
}

TEST(TerminalRules, Spans) {
    const auto tr = words();
    EXPECT_EQ(terminalSpan(tr, 59), QStringLiteral("machines.span.lessMinute"));
    EXPECT_EQ(terminalSpan(tr, 5 * 60), QStringLiteral("min:5"));
    EXPECT_EQ(terminalSpan(tr, 59 * 60 + 59), QStringLiteral("min:59"));
    EXPECT_EQ(terminalSpan(tr, 61 * 60), QStringLiteral("hours:1:1"));
    EXPECT_EQ(terminalSpan(tr, -5), QStringLiteral("machines.span.lessMinute"));
}

TEST(TerminalRules, ThemeReadsOnEveryScheme) {
    int light = 0;
    for (const auto& scheme : theme::schemePresets()) {
        const ControlSteps steps = controlSteps(theme::SchemeSteps::derive(
            scheme.accent, scheme.bg, scheme.danger, scheme.afk, scheme.light, scheme.text, scheme.voice));
        const TerminalTheme t = terminalThemeOf(steps);
        EXPECT_EQ(t.background, ControlGrounds::from(steps).console);
        if (t.dark) {
            EXPECT_EQ(t.ansi[15], 0xFFFFFFFFu);
            EXPECT_EQ(t.ansi[1], 0xFFCD3131u);
            continue;
        }
        ++light;
        for (std::size_t i = 0; i < 16; ++i) {
            const double ratio =
                theme::contrastRatio(theme::Color::fromArgb(t.ansi[i]), theme::Color::fromArgb(t.background));
            EXPECT_GE(ratio, 4.5) << scheme.id.toStdString() << " colour " << i;
        }
        // Bright white starts from #3B3B3B and reads already.
        EXPECT_EQ(t.ansi[15], 0xFF3B3B3Bu) << scheme.id.toStdString();
    }
    EXPECT_GT(light, 0);
}

TEST(TerminalRules, PaletteColours) {
    TerminalTheme t;
    t.foreground = 0xFF111111;
    t.background = 0xFF222222;
    t.ansi[4] = 0xFF0000EE;
    EXPECT_EQ(t.colourOf(0, true), 0xFF111111u);
    EXPECT_EQ(t.colourOf(0, false), 0xFF222222u);
    EXPECT_EQ(t.colourOf(kTermIndexed | 4, true), 0xFF0000EEu);
    EXPECT_EQ(t.colourOf(kTermIndexed | 196, true), qRgb(255, 0, 0));
    EXPECT_EQ(t.colourOf(kTermIndexed | 232, true), qRgb(8, 8, 8));
    EXPECT_EQ(t.colourOf(kTermRgb | 0x123456, true), 0xFF123456u);
}

contracts::MachinePayload m(const char* id, const char* name, bool online, Json extra = Json::object()) {
    Json j{{"id", id},
           {"serverId", "s1"},
           {"name", name},
           {"online", online},
           {"pairedAt", "2026-12-01T10:00:00Z"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) j[it.key()] = it.value();
    return contracts::MachinePayload::fromJson(j);
}

TEST(TerminalRules, MachinesOfAChannel) {
    const std::vector<contracts::MachinePayload> all{m("a", "any", true),
                                                     m("b", "lent", true, {{"controls", {"c1", "c2"}}}),
                                                     m("c", "elsewhere", true, {{"controls", {"c9"}}}),
                                                     m("d", "none", true, {{"controls", Json::array()}})};
    std::vector<QString> ids;
    for (const auto& x : machinesOfControl(all, QStringLiteral("c2"))) ids.push_back(x.id);
    EXPECT_EQ(ids, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(TerminalRules, PickerOrder) {
    const auto order =
        terminalPickerOrder({m("1", "beta", false), m("2", "Alpha", true), m("3", "alpha2", true),
                             m("4", "aardvark", true, {{"removedOnMachineAt", "2026-12-01T10:00:00Z"}})});
    std::vector<QString> names;
    for (const auto& x : order) names.push_back(x.name);
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("Alpha"), QStringLiteral("alpha2"),
                                           QStringLiteral("beta")}));
}

TEST(TerminalRules, TheChannelATerminalOpensIn) {
    contracts::ServerDetailPayload detail;
    detail.id = QStringLiteral("s1");
    auto channel = [](const char* id, const char* type, int position) {
        contracts::ChannelPayload c;
        c.id = QString::fromLatin1(id);
        c.name = c.id;
        c.type = QString::fromLatin1(type);
        c.position = position;
        return c;
    };
    detail.channels = {channel("t1", "text", 0), channel("c2", "control", 2), channel("c1", "control", 1)};
    TerminalChannelInputs in;
    in.terminalFeature = true;
    in.detail = std::make_shared<const contracts::ServerDetailPayload>(detail);
    in.serverId = QStringLiteral("s1");
    in.manageControl = true;
    const auto anywhere = m("a", "any", true);
    const auto lentToSecond = m("b", "lent", true, {{"controls", {"c2"}}});
    const auto lentNowhere = m("c", "none", true, {{"controls", Json::array()}});
    EXPECT_EQ(machineTerminalControl(in, anywhere), QStringLiteral("c1"));
    EXPECT_EQ(machineTerminalControl(in, lentToSecond), QStringLiteral("c2"));
    EXPECT_EQ(machineTerminalControl(in, lentNowhere), std::nullopt);
    in.shownChannel = QStringLiteral("c2");
    EXPECT_EQ(machineTerminalControl(in, anywhere), QStringLiteral("c2"));
    in.shownChannel = QStringLiteral("c1");
    EXPECT_EQ(machineTerminalControl(in, lentToSecond), QStringLiteral("c2"));
    // Without the server-wide right, only where the control grants the terminal.
    in.manageControl = false;
    EXPECT_EQ(machineTerminalControl(in, anywhere), std::nullopt);
    in.mayUseTerminal = [](const QString& id) { return id == u"c2"; };
    EXPECT_EQ(machineTerminalControl(in, anywhere), QStringLiteral("c2"));
    in.terminalFeature = false;
    EXPECT_EQ(machineTerminalControl(in, anywhere), std::nullopt);
    in.terminalFeature = true;
    in.serverId = QStringLiteral("s2");
    EXPECT_EQ(machineTerminalControl(in, anywhere), std::nullopt);
}

}  // namespace
}  // namespace talemo::control
