#include "features/control/workshop/workshop_lookups.h"

#include "core/i18n/translator.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/control/control_controller.h"
#include "features/control/control_scenarios_controller.h"
#include "features/servers/server_channels.h"
#include "features/servers/servers_controller.h"
#include "shared/error_texts/control_error_text.h"

namespace talemo::control {

std::vector<contracts::ChannelPayload> serverControls(const json::List<contracts::ChannelPayload>& channels) {
    std::vector<contracts::ChannelPayload> out;
    for (const auto& c : channels)
        if (c.type == u"control") out.push_back(c);
    return out;
}

std::vector<contracts::ChannelPayload> serverControls(state::ProviderContainer& container) {
    const servers::ServerChannelsState& channels = container.read(servers::serverChannelsProvider);
    const std::optional<QString> open = container.read(servers::serversControllerProvider).activeServerId();
    if (!open || !channels.holds(open)) return {};
    return serverControls(channels.channels);
}

void readServerControls(state::ProviderContainer& container) {
    const std::vector<contracts::ChannelPayload> controls = serverControls(container);
    if (controls.empty()) return;
    auto& control = container.read(controlControllerProvider.notifier());
    auto& scenarios = container.read(controlScenariosControllerProvider.notifier());
    for (const auto& c : controls) {
        const ControlState& cs = control.state();
        const auto loading = cs.loading.find(c.id);
        if (!cs.of(c.id) && (loading == cs.loading.end() || !loading->second))
            state::spawnFor(control.aliveToken())(control.load(c.id), QStringLiteral("workshop control"));
        const ControlScenariosState& ss = scenarios.state();
        if (!ss.hasList(c.id) && !ss.isLoading(c.id))
            state::spawnFor(scenarios.aliveToken())(scenarios.load(c.id),
                                                    QStringLiteral("workshop scenarios"));
    }
}

std::optional<QString> controlRconProtocol(const contracts::ControlPayload& control) {
    for (const auto& conn : control.connections) {
        if (conn.kind != u"rcon") continue;
        const Json& config = conn.config.json();
        const auto it = config.find("protocol");
        if (it != config.end() && it->is_string() && it->get<std::string>() == "source")
            return QStringLiteral("source");
        return QStringLiteral("battleye");
    }
    return std::nullopt;
}

QString workshopProtocolWords(const i18n::Translator& tr, const std::optional<QString>& protocol) {
    if (!protocol) return tr.t("control.workshop.protocol.none");
    if (*protocol == u"battleye") return tr.t("control.workshop.protocol.battleye");
    if (*protocol == u"source") return tr.t("control.workshop.protocol.source");
    return *protocol;
}

QString workshopProtocolShort(const i18n::Translator& tr, const QString& protocol) {
    if (protocol == u"battleye") return tr.t("control.workshop.protocol.short.battleye");
    if (protocol == u"source") return tr.t("control.workshop.protocol.short.source");
    return protocol;
}

QString quotedNames(const QStringList& names) {
    QStringList quoted;
    for (const QString& n : names) quoted << (QStringLiteral("«") + n + QStringLiteral("»"));
    return quoted.join(QStringLiteral(", "));
}

std::vector<WorkshopInstalledGroup> workshopInstalled(
    const std::vector<contracts::ChannelPayload>& controls,
    const std::map<QString, std::vector<contracts::ControlScenarioSummary>>& lists, const QString& itemId) {
    std::vector<WorkshopInstalledGroup> out;
    for (const auto& c : controls) {
        const auto it = lists.find(c.id);
        if (it == lists.end()) continue;
        WorkshopInstalledGroup group{c.id, c.name, {}};
        for (const auto& s : it->second)
            if (s.source && s.source->itemId == itemId) group.scenarios.push_back(s);
        if (!group.scenarios.empty()) out.push_back(std::move(group));
    }
    return out;
}

QCoro::Task<std::vector<WorkshopEnableFailure>> enableEach(ControlScenariosController& scenarios,
                                                           i18n::Translator tr, QString channelId,
                                                           std::vector<WorkshopScenarioRef> refs) {
    const state::AliveToken alive = scenarios.aliveToken();
    std::vector<WorkshopEnableFailure> failures;
    for (const WorkshopScenarioRef& r : refs) {
        if (!alive) {
            failures.push_back(
                {r.name, error_texts::controlErrorText(tr, QStringLiteral("control_link_lost"))});
            continue;
        }
        try {
            const contracts::ControlScenarioSaveResult result =
                co_await scenarios.setEnabled(channelId, r.id, true);
            if (result.saved) continue;
            QString why;
            for (const auto& issue : result.issues)
                if (issue.severity == u"error") {
                    why = issue.text;
                    break;
                }
            if (why.isEmpty() && !result.issues.empty()) why = result.issues.front().text;
            if (result.issues.empty()) why = tr.t("control.scenarios.enableFailed");
            failures.push_back({r.name, why});
        } catch (...) {
            failures.push_back({r.name, error_texts::controlErrorText(tr, std::current_exception())});
        }
    }
    co_return failures;
}

QString enabledWords(const i18n::Translator& tr, int total,
                     const std::vector<WorkshopEnableFailure>& failures) {
    if (failures.empty())
        return tr.plural("control.workshop.enabled.all", total,
                         {{QStringLiteral("n"), QString::number(total)}});
    const int off = static_cast<int>(failures.size());
    return tr.t("control.workshop.enabled.some", {{QStringLiteral("on"), QString::number(total - off)},
                                                  {QStringLiteral("off"), QString::number(off)},
                                                  {QStringLiteral("name"), failures.front().name},
                                                  {QStringLiteral("why"), failures.front().why}});
}

QString workshopKindLabel(const QString& kind) {
    if (kind == u"rcon") return QStringLiteral("RCON");
    if (kind == u"ws") return QStringLiteral("WebSocket");
    if (kind == u"http") return QStringLiteral("HTTP");
    return kind;
}

}  // namespace talemo::control
