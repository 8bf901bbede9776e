#include "features/control/machine_terminal/terminal_rules.h"

#include <QStringView>
#include <algorithm>
#include <cmath>
#include <functional>

#include "core/contracts/server.gen.h"
#include "core/theme/color.h"
#include "features/control/control_grounds.h"
#include "features/servers/channel_layout.h"

namespace talemo::control {

QString cleanPaste(const QString& text) {
    QString s = text;
    s.remove(QStringLiteral("\x1b[200~"));
    s.remove(QStringLiteral("\x1b[201~"));
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (c == u'\r') {
            out.append(QChar(u'\r'));
            if (i + 1 < s.size() && s.at(i + 1) == u'\n') ++i;
            continue;
        }
        if (c == u'\n') {
            out.append(QChar(u'\r'));
            continue;
        }
        if (c == u'\t') {
            out.append(QChar(c));
            continue;
        }
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f)) continue;
        out.append(QChar(c));
    }
    return out;
}

int unfinishedUtf8Tail(const QByteArray& bytes) {
    // Walk back over at most three continuation bytes to the lead byte of the last sequence.
    const qsizetype n = bytes.size();
    for (int back = 1; back <= 4 && back <= n; ++back) {
        const auto b = static_cast<unsigned char>(bytes.at(n - back));
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte
        int need = 1;
        if ((b & 0xE0) == 0xC0)
            need = 2;
        else if ((b & 0xF0) == 0xE0)
            need = 3;
        else if ((b & 0xF8) == 0xF0)
            need = 4;
        return need > back ? back : 0;
    }
    return 0;
}

QString terminalRefusal(const i18n::Translator& tr, const std::optional<QString>& error) {
    const QString e = error.value_or(QString());
    struct Rule {
        const char* contains;
        const char* key;
    };
    static const Rule rules[] = {
        {"machine_offline", i18n::trKey("control.term.offline")},
        {"machine_no_answer", i18n::trKey("control.term.noAnswer")},
        {"machine_agent_old", i18n::trKey("control.term.agentOld")},
        {"machine_terminal_forbidden", i18n::trKey("control.term.noRight")},
        {"control_forbidden", i18n::trKey("control.term.end.access")},
        {"Too many terminal sessions", i18n::trKey("control.term.tooMany")},
    };
    for (const Rule& r : rules)
        if (e.contains(QLatin1String(r.contains))) return tr.t(r.key);
    // A server's own text is shown on one line: its line breaks and runs of spaces become one space.
    if (const QString line = e.simplified(); !line.isEmpty()) return line;
    return tr.t("control.term.failed");
}

QString terminalEndWords(const i18n::Translator& tr, const TerminalEnd& end) {
    const QString& r = end.reason;
    if (r == u"exit") return tr.t("control.term.end.exit", {{"code", QString::number(end.code.value_or(0))}});
    if (r == u"closed") return tr.t("control.term.end.closed");
    if (r == u"link") return tr.t("control.term.end.link");
    if (r == u"access") return tr.t("control.term.end.access");
    if (r == u"gone") return tr.t("control.term.end.gone");
    if (r == u"socket") return tr.t("control.term.end.socket");
    return terminalRefusal(tr, end.error);
}

bool terminalEndAlarming(const TerminalEnd& end) {
    return end.reason != u"exit" && end.reason != u"closed";
}

QString terminalSpan(const i18n::Translator& tr, std::int64_t seconds) {
    const std::int64_t minutes = std::max<std::int64_t>(0, seconds) / 60;
    if (minutes < 1) return tr.t("machines.span.lessMinute");
    const std::int64_t hours = minutes / 60;
    if (hours < 1) return tr.t("machines.span.minutes", {{"n", minutes}});
    return tr.t("control.term.span.hours", {{"h", hours}, {"m", minutes - 60 * hours}});
}

// ---- theme

namespace {

struct AnsiPair {
    QRgb dark;
    QRgb light;
};
constexpr AnsiPair kAnsi[16] = {
    {0xFF1E1E1E, 0xFF000000}, {0xFFCD3131, 0xFFCD3131}, {0xFF0DBC79, 0xFF008A00}, {0xFFE5E510, 0xFF8A7400},
    {0xFF3B8EEA, 0xFF0451A5}, {0xFFBC3FBC, 0xFFA305A3}, {0xFF11A8CD, 0xFF0580A0}, {0xFFE5E5E5, 0xFF555555},
    {0xFF808080, 0xFF666666}, {0xFFF14C4C, 0xFFCD3131}, {0xFF23D18B, 0xFF0F9D0F}, {0xFFF5F543, 0xFF9A8500},
    {0xFF6FB3F2, 0xFF0451A5}, {0xFFD670D6, 0xFFBC05BC}, {0xFF29B8DB, 0xFF0598BC}, {0xFFFFFFFF, 0xFF3B3B3B},
};

QRgb withAlphaShare(QRgb colour, double share) {
    const int a = static_cast<int>(std::lround(qAlpha(colour) * share));
    return qRgba(qRed(colour), qGreen(colour), qBlue(colour), std::clamp(a, 0, 255));
}

// Darkened in OKLCH lightness, 0.02 a step and at most 40 steps, until it reads at 4.5:1 on `ground`.
QRgb readableOn(QRgb colour, QRgb ground) {
    using theme::Color;
    const Color bg = Color::fromArgb(ground);
    Color current = Color::fromArgb(colour);
    const theme::Oklch lch = theme::toOklch(current);
    double l = lch.l;
    for (int i = 0; i < 40; ++i) {
        if (theme::contrastRatio(current, bg) >= 4.5) break;
        l -= 0.02;
        if (l <= 0) break;
        current = theme::oklchToColor(l, lch.c, lch.h);
    }
    return current.argb();
}

}  // namespace

QRgb TerminalTheme::colourOf(std::uint32_t colour, bool fore) const {
    if (colour == 0) return fore ? foreground : background;
    if (colour & kTermRgb) return 0xFF000000u | (colour & 0xFFFFFFu);
    const int n = static_cast<int>(colour & 0xFF);
    if (n < 16) return ansi[static_cast<std::size_t>(n)];
    if (n < 232) {
        static constexpr int steps[6] = {0, 95, 135, 175, 215, 255};
        const int i = n - 16;
        return qRgb(steps[i / 36], steps[(i / 6) % 6], steps[i % 6]);
    }
    const int grey = 8 + (n - 232) * 10;
    return qRgb(grey, grey, grey);
}

TerminalTheme terminalThemeOf(const ControlSteps& steps) {
    TerminalTheme t;
    t.background = ControlGrounds::from(steps).console;
    t.dark = theme::relativeLuminance(theme::Color::fromArgb(t.background)) < 0.4;
    t.cursor = steps.inkStep(3);
    t.selection = withAlphaShare(steps.accent, 0.35);
    t.foreground = steps.text;
    t.searchHit = withAlphaShare(steps.afk, 0.4);
    t.searchHitCurrent = withAlphaShare(steps.afk, 0.7);
    t.searchHitText = steps.text;
    for (std::size_t i = 0; i < 16; ++i)
        t.ansi[i] = t.dark ? kAnsi[i].dark : readableOn(kAnsi[i].light, t.background);
    return t;
}

// ---- machines

std::vector<contracts::MachinePayload> machinesOfControl(
    const std::vector<contracts::MachinePayload>& machines, const QString& channelId) {
    std::vector<contracts::MachinePayload> out;
    for (const auto& m : machines)
        if (!m.controls || std::find(m.controls->begin(), m.controls->end(), channelId) != m.controls->end())
            out.push_back(m);
    return out;
}

std::vector<contracts::MachinePayload> terminalPickerOrder(std::vector<contracts::MachinePayload> machines) {
    std::erase_if(machines,
                  [](const contracts::MachinePayload& m) { return m.removedOnMachineAt.has_value(); });
    std::stable_sort(machines.begin(), machines.end(), [](const auto& a, const auto& b) {
        if (a.online != b.online) return a.online;
        return a.name.toLower() < b.name.toLower();
    });
    return machines;
}

std::optional<QString> machineTerminalControl(const TerminalChannelInputs& in,
                                              const contracts::MachinePayload& machine) {
    if (!in.terminalFeature || !in.detail || in.detail->id != in.serverId) return std::nullopt;
    std::vector<QString> controls;
    for (const auto& c : servers::sortedChannels(*in.detail))
        if (c.type == u"control") controls.push_back(c.id);
    auto usable = [&](const QString& id) {
        const bool lent = !machine.controls || std::find(machine.controls->begin(), machine.controls->end(),
                                                         id) != machine.controls->end();
        return lent && (in.manageControl || (in.mayUseTerminal && in.mayUseTerminal(id)));
    };
    if (in.shownChannel && std::find(controls.begin(), controls.end(), *in.shownChannel) != controls.end() &&
        usable(*in.shownChannel))
        return in.shownChannel;
    for (const QString& id : controls)
        if (usable(id)) return id;
    return std::nullopt;
}

}  // namespace talemo::control
