#include "features/control/console/console_menus.h"

#include "features/control/console/console_hint.h"
#include "features/control/control_scenarios/control_confirm.h"

namespace talemo::control {

namespace {

bool sendable(const QString& kind) {
    return kind == u"rcon" || kind == u"ws" || kind == u"http";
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
    const QString line = text.trimmed();
    if (line.startsWith(QStringLiteral("#tl "))) {
        const QString word = line.mid(4).trimmed().section(u' ', 0, 0);
        if (bridgeKnownWords().contains(word) && bridgeWordDangerous(word)) return true;
    }
    for (const auto& c : commands) {
        if (!c.name.startsWith(QStringLiteral("#tl "))) continue;
        const QString word = c.name.mid(4).trimmed();
        if (bridgeWordDangerous(word) && (line == c.name || line.startsWith(c.name + u' '))) return true;
    }
    if (game) {
        const QString first = line.section(u' ', 0, 0);
        for (const auto& c : game->commands)
            if (c.dangerous && c.command.compare(first, Qt::CaseInsensitive) == 0) return true;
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
