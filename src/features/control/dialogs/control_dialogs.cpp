// The shell's openers of the control dialogs.
#include "features/control/dialogs/control_dialogs.h"

#include <QCursor>

#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/control/cards/card_editor_opener.h"
#include "features/control/console/console_menus.h"
#include "features/control/dialogs/control_block_dialogs.h"
#include "features/control/dialogs/control_name_dialogs.h"
#include "features/control/dialogs/control_settings_layer.h"
#include "features/control/dialogs/control_settings_sections.h"
#include "features/control/dialogs/scenario_rights_dialog.h"
#include "features/control/dialogs/scenario_starters.h"
#include "features/servers/servers_controller.h"
#include "shared/shell_slots/shell_slots.h"

namespace talemo::control {

using shell_slots::ShellOpener;
using shell_slots::ShellSlotArgs;

namespace {

std::optional<contracts::ChannelPayload> channelOf(state::ProviderContainer& graph, const QString& id) {
    const servers::DetailPtr detail = graph.read(servers::activeServerDetailProvider);
    if (!detail) return std::nullopt;
    for (const auto& c : detail->channels)
        if (c.id == id) return c;
    return std::nullopt;
}

// An opener that acts on one control channel of the open server.
shell_slots::ShellOpenerFn onChannel(void (*show)(QWidget*, contracts::ChannelPayload)) {
    return [show](state::ProviderContainer& graph, QWidget* from, const ShellSlotArgs& args) {
        if (auto channel = channelOf(graph, args.channelId)) show(from, *channel);
    };
}

}  // namespace

void registerControlDialogs() {
    shell_slots::shellOpeners.set(ShellOpener::renameControl, onChannel(&showRenameControlDialog));
    shell_slots::shellOpeners.set(ShellOpener::duplicateControl, onChannel(&showDuplicateControlDialog));
    shell_slots::shellOpeners.set(ShellOpener::controlBlockPick, onChannel(&showControlBlockDialog));
    shell_slots::shellOpeners.set(
        ShellOpener::controlBlockMenu,
        [](state::ProviderContainer& graph, QWidget* from, const ShellSlotArgs& args) {
            std::vector<contracts::ChannelPayload> members;
            for (const QString& id : args.name.split(u',', Qt::SkipEmptyParts))
                if (auto c = channelOf(graph, id)) members.push_back(*c);
            showControlBlockMenu(from, args.at.value_or(QCursor::pos()), std::move(members), args.id,
                                 args.serverId);
        });
    shell_slots::shellOpeners.set(ShellOpener::controlBlockSet, [](state::ProviderContainer&, QWidget* from,
                                                                   const ShellSlotArgs& args) {
        setControlBlockTold(from, args.serverId, {args.channelId},
                            args.id.isEmpty() ? std::nullopt : std::optional<QString>(args.id),
                            i18n::trKey("control.block.moveFailed"));
    });
    shell_slots::shellOpeners.set(ShellOpener::scenarioRights,
                                  [](state::ProviderContainer&, QWidget* from, const ShellSlotArgs& args) {
                                      showScenarioRightsDialog(from, args.channelId, args.id, args.name);
                                  });
    shell_slots::shellOpeners.set(ShellOpener::newScenario,
                                  [](state::ProviderContainer&, QWidget* from, const ShellSlotArgs& args) {
                                      showNewScenario(from, args.serverId, args.channelId, args.name);
                                  });
    saveQuickCommand.set([](QWidget* from, const QString& channelId, const QString& text) {
        {
            const state::Owner owner(from);
            state::spawnFor(owner)(saveAsQuickCommand(from, channelId, text),
                                   QStringLiteral("control.quick.save"));
        }
    });
    cardEditorOpener.set([](QWidget* from, const QString& controlId, const CardEditTarget& target) {
        showControlCardEditor(from, controlId, target);
    });
    shell_slots::shellOpeners.set(ShellOpener::controlSettings, [](state::ProviderContainer&, QWidget* from,
                                                                   const ShellSlotArgs& args) {
        // A card id in the cards section: its editor (the desktop only).
        if (args.section == u"cards" && !args.id.isEmpty() && !platform::isMobileShell(from))
            showControlSettings(from, args.serverId, args.channelId, args.section,
                                CardEditTarget{.cardId = args.id});
        // "connections" with a kind in `id`, or "connections:<kind>": that kind's card, added when the
        // control has no connection of it.
        // On the phone that is the connections page alone.
        else if (args.section.startsWith(QStringLiteral("connections")) && platform::isMobileShell(from)) {
            const state::Owner owner(from);
            state::spawnFor(owner)(
                addControlConnection(
                    from, args.serverId, args.channelId,
                    args.section == u"connections" ? args.id : args.section.section(u':', 1)),
                QStringLiteral("control.settings.open"));
        } else if (args.section.startsWith(QStringLiteral("connections")))
            showControlSettings(from, args.serverId, args.channelId, QStringLiteral("connections"),
                                std::nullopt,
                                args.section == u"connections" ? args.id : args.section.section(u':', 1));
        else
            showControlSettings(from, args.serverId, args.channelId, args.section);
    });
}

}  // namespace talemo::control
