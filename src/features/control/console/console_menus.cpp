#include "features/control/console/console_menus.h"

#include <utility>

#include "features/control/console/console_hint.h"
#include "features/control/control_scenarios/control_confirm.h"

namespace talemo::control {

namespace {

bool sendable(const QString& kind) {
    return kind == u"rcon" || kind == u"ws" || kind == u"http";
}

// The words of a command as the game server reads them: split on any run of white space (tabs, line
// breaks and the wide Unicode spaces included), with nothing empty.
QStringList dangerCheckWords(const QString& text) {
    QStringList out;
    QString word;
    for (const QChar c : text) {
        if (c.isSpace() || c == QChar(0xFEFF)) {
            if (!word.isEmpty()) out << std::exchange(word, QString());
        } else {
            word += c;
        }
    }
    if (!word.isEmpty()) out << word;
    return out;
}

// Words are compared ignoring case: a server that ignores it runs "#tl Kill" as "#tl kill".
bool sameWord(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool startsWithWords(const QStringList& line, const QStringList& command) {
    if (command.isEmpty() || command.size() > line.size()) return false;
    for (qsizetype i = 0; i < command.size(); ++i)
        if (!sameWord(line[i], command[i])) return false;
    return true;
}

}  // namespace

LineMenuEntries lineMenuEntries(const contracts::ControlFeedLine& line,
                                const contracts::ControlPayload& control, bool hasAnswer) {
    LineMenuEntries out;
    out.copyAnswer = hasAnswer;
    bool connected = false;
    for (const auto& c : control.connections)
        if (c.kind == line.kind) connected = true;
    const bool repeatable =
        control.can(u"control_console") && line.dir == u"out" && sendable(line.kind) && connected;
    out.repeat = repeatable;
    out.toField = repeatable;
    out.saveQuick = line.dir == u"out" && control.quickCommands.has_value() &&
                    control.can(u"control_manage") && !line.text.trimmed().isEmpty();
    return out;
}

state::Plug<void(QWidget* from, const QString& channelId, const QString& text)> saveQuickCommand;

bool consoleCommandDangerous(const QString& text, const QString& kind,
                             const std::vector<contracts::ControlServerCommand>& commands,
                             const contracts::CatalogGame* game) {
    if (kind != u"rcon") return false;
    const QStringList line = dangerCheckWords(text);
    if (line.isEmpty()) return false;
    if (line.size() > 1 && sameWord(line[0], QStringLiteral("#tl"))) {
        const QString word = line[1].toLower();
        if (bridgeKnownWords().contains(word) && bridgeWordDangerous(word)) return true;
    }
    for (const auto& c : commands) {
        const QStringList name = dangerCheckWords(c.name);
        if (name.size() < 2 || !sameWord(name[0], QStringLiteral("#tl"))) continue;
        if (bridgeWordDangerous(name[1].toLower()) && startsWithWords(line, name)) return true;
    }
    if (game) {
        for (const auto& c : game->commands)
            if (c.dangerous && startsWithWords(line, dangerCheckWords(c.command))) return true;
    }
    return false;
}

QCoro::Task<bool> confirmDangerousSend(QWidget* context, i18n::Translator tr, QString command) {
    auto asked = showControlConfirm(
        context, tr, tr.t("control.console.dangerSend"), tr.t("control.console.dangerTitle"),
        tr.t("control.console.dangerBody", {{QStringLiteral("command"), command}}), true);
    const std::optional<bool> answer = co_await std::move(asked);
    co_return answer.value_or(false);
}

}  // namespace talemo::control
