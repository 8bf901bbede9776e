#include "features/control/console/console_hint.h"

#include <QHash>

namespace talemo::control {

namespace {

struct BridgeWord {
    const char* word;
    const char* key;
};

// The known words with their description keys, in the bridge's order.
constexpr BridgeWord kBridgeWords[] = {
    {"help", i18n::trKey("control.bridge.help")},
    {"ping", i18n::trKey("control.bridge.ping")},
    {"info", i18n::trKey("control.bridge.info")},
    {"factions", i18n::trKey("control.bridge.factions")},
    {"loadouts", i18n::trKey("control.bridge.loadouts")},
    {"players", i18n::trKey("control.bridge.players")},
    {"player", i18n::trKey("control.bridge.player")},
    {"say", i18n::trKey("control.bridge.say")},
    {"pm", i18n::trKey("control.bridge.pm")},
    {"time", i18n::trKey("control.bridge.time")},
    {"weather", i18n::trKey("control.bridge.weather")},
    {"catalog", i18n::trKey("control.bridge.catalog")},
    {"spawn", i18n::trKey("control.bridge.spawn")},
    {"despawn", i18n::trKey("control.bridge.despawn")},
    {"give", i18n::trKey("control.bridge.give")},
    {"inventory", i18n::trKey("control.bridge.inventory")},
    {"take", i18n::trKey("control.bridge.take")},
    {"teleport", i18n::trKey("control.bridge.teleport")},
    {"heal", i18n::trKey("control.bridge.heal")},
    {"kill", i18n::trKey("control.bridge.kill")},
    {"xp", i18n::trKey("control.bridge.xp")},
    {"rank", i18n::trKey("control.bridge.rank")},
    {"side", i18n::trKey("control.bridge.side")},
    {"campaign", i18n::trKey("control.bridge.campaign")},
    {"bases", i18n::trKey("control.bridge.bases")},
    {"base", i18n::trKey("control.bridge.base")},
    {"supplies", i18n::trKey("control.bridge.supplies")},
    {"end", i18n::trKey("control.bridge.end")},
    {"events", i18n::trKey("control.bridge.events")},
    {"reload", i18n::trKey("control.bridge.reload")},
};

const char* bridgeKeyOf(const QString& word) {
    for (const BridgeWord& w : kBridgeWords)
        if (word == QLatin1String(w.word)) return w.key;
    return nullptr;
}

bool hasLineBreak(const QString& text) {
    return text.contains(u'\n') || text.contains(u'\r');
}

}  // namespace

const QStringList& bridgeKnownWords() {
    static const QStringList words = [] {
        QStringList out;
        for (const BridgeWord& w : kBridgeWords) out << QString::fromLatin1(w.word);
        return out;
    }();
    return words;
}

bool bridgeWordDangerous(const QString& word) {
    static const QStringList words{"kill", "side", "take", "despawn", "end"};
    return words.contains(word);
}

bool bridgeWordTakesArgs(const QString& word) {
    static const QStringList words{"loadouts", "player", "say",       "pm",   "catalog",  "spawn",
                                   "despawn",  "give",   "inventory", "take", "teleport", "heal",
                                   "kill",     "xp",     "rank",      "side", "base",     "supplies"};
    return words.contains(word);
}

ConsoleHint ConsoleHint::merged(const ConsoleHint& later) const {
    ConsoleHint out = *this;
    if (!out.args) out.args = later.args;
    if (out.description.isEmpty()) out.description = later.description;
    out.dangerous = dangerous || later.dangerous;
    out.takesArgs = takesArgs || later.takesArgs;
    return out;
}

ConsoleHint bridgeHint(const i18n::Translator& tr, const contracts::ControlServerCommand& command) {
    ConsoleHint hint;
    hint.text = command.name;
    hint.source = ConsoleHintSource::bridge;
    hint.description = command.description;
    if (!command.name.startsWith(QStringLiteral("#tl "))) return hint;
    const QString word = command.name.mid(4).trimmed();
    const char* key = bridgeKeyOf(word);
    if (!key) return hint;
    const QString text = tr.t(key);
    if (text != QLatin1String(key)) hint.description = text;
    hint.dangerous = bridgeWordDangerous(word);
    hint.takesArgs = bridgeWordTakesArgs(word);
    return hint;
}

std::vector<ConsoleHint> consoleHints(const QString& typed, bool all,
                                      const std::vector<contracts::ControlServerCommand>& commands,
                                      const contracts::CatalogGame* game, const QStringList& history,
                                      const std::vector<contracts::ControlQuickCommand>& quick,
                                      const i18n::Translator& tr) {
    std::vector<ConsoleHint> out;
    if (typed.isEmpty() && !all) return out;
    const QString needle = typed.toLower();
    QHash<QString, std::size_t> at;
    auto offer = [&](ConsoleHint hint) {
        if (hint.text.trimmed().isEmpty() || hasLineBreak(hint.text)) return;
        const QString lower = hint.text.toLower();
        if (!lower.startsWith(needle)) return;
        if (lower == needle && !hint.takesArgs) return;
        const auto found = at.constFind(lower);
        if (found != at.cend()) {
            out[*found] = out[*found].merged(hint);
            return;
        }
        at.insert(lower, out.size());
        out.push_back(std::move(hint));
    };
    for (qsizetype i = history.size() - 1; i >= 0; --i)
        offer(ConsoleHint::of(history[i], ConsoleHintSource::history));
    for (const auto& q : quick) offer(ConsoleHint::of(q.command, ConsoleHintSource::quick, q.label));
    for (const auto& c : commands) offer(bridgeHint(tr, c));
    if (game)
        for (const auto& c : game->commands) {
            const bool takes = c.args && !c.args->isEmpty();
            ConsoleHint hint = ConsoleHint::of(c.command, ConsoleHintSource::game, c.description);
            hint.args = c.args;
            hint.dangerous = c.dangerous;
            hint.takesArgs = takes;
            offer(std::move(hint));
        }
    return out;
}

std::vector<ConsoleHint> quickHints(const std::vector<contracts::ControlQuickCommand>& quick) {
    std::vector<ConsoleHint> out;
    QStringList seen;
    for (const auto& q : quick) {
        if (seen.contains(q.command)) continue;
        seen << q.command;
        out.push_back(ConsoleHint::of(q.command, ConsoleHintSource::quick, q.label));
    }
    return out;
}

std::optional<QString> consoleCompletion(const QString& typed, const std::vector<ConsoleHint>& hints) {
    if (hints.empty()) return std::nullopt;
    if (hints.size() >= 2) {
        QString prefix = hints.front().text.toLower();
        for (std::size_t i = 1; i < hints.size() && !prefix.isEmpty(); ++i) {
            const QString other = hints[i].text.toLower();
            qsizetype n = 0;
            while (n < prefix.size() && n < other.size() && prefix[n] == other[n]) ++n;
            prefix.truncate(n);
        }
        if (prefix.size() > typed.size() && !prefix.mid(typed.size()).trimmed().isEmpty())
            return hints.front().text.left(prefix.size());
    }
    return hints.front().taken();
}

}  // namespace talemo::control
