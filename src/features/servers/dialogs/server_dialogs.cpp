#include "features/servers/dialogs/server_dialogs.h"

#include <QPointer>

#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/servers/dialogs/channel_settings_dialog.h"
#include "features/servers/dialogs/confirm_dialogs.h"
#include "features/servers/dialogs/create_channel_dialog.h"
#include "features/servers/dialogs/server_entry_dialogs.h"
#include "features/servers/dialogs/server_icon_pick.h"
#include "features/servers/dialogs/server_notify_dialog.h"
#include "features/servers/servers_controller.h"
#include "shared/shell_slots/shell_slots.h"

namespace talemo::servers::dialogs {

namespace {

using shell_slots::ShellOpener;
using shell_slots::ShellSlotArgs;

std::optional<QString> idOrNone(const QString& id) {
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

// The channel as the open server's detail holds it; the opener's own facts when it is not there.
contracts::ChannelPayload channelOf(state::ProviderContainer& graph, const ShellSlotArgs& args) {
    const ServerChannelsState channels = graph.read(serverChannelsProvider);
    if (const contracts::ChannelPayload* c = channels.find(args.channelId)) return *c;
    contracts::ChannelPayload channel;
    channel.id = args.channelId;
    channel.name = args.name;
    channel.type = QStringLiteral("text");
    return channel;
}

}  // namespace

void registerServerDialogs() {
    shell_slots::shellOpeners.set(ShellOpener::createServer,
                                  [](state::ProviderContainer&, QWidget* from, const ShellSlotArgs& a) {
                                      showCreateServerDialog(from, a.onBack);
                                  });
    shell_slots::shellOpeners.set(ShellOpener::joinServer,
                                  [](state::ProviderContainer&, QWidget* from, const ShellSlotArgs& a) {
                                      showJoinServerDialog(from, a.onBack);
                                  });
    shell_slots::shellOpeners.set(
        ShellOpener::createChannel, [](state::ProviderContainer&, QWidget* from, const ShellSlotArgs& a) {
            const bool choose = a.section.isEmpty();
            showCreateChannelDialog(from, a.serverId, choose ? QStringLiteral("text") : a.section,
                                    idOrNone(a.id), choose);
        });
    shell_slots::shellOpeners.set(ShellOpener::createCategory,
                                  [](state::ProviderContainer&, QWidget* from, const ShellSlotArgs& a) {
                                      showCategoryNameDialog(from, a.serverId, std::nullopt, {}, false);
                                  });
    shell_slots::shellOpeners.set(
        ShellOpener::renameCategory, [](state::ProviderContainer&, QWidget* from, const ShellSlotArgs& a) {
            showCategoryNameDialog(from, a.serverId, a.id, a.name, a.section == QLatin1String("default"));
        });
    shell_slots::shellOpeners.set(ShellOpener::deleteCategory,
                                  [](state::ProviderContainer&, QWidget* from, const ShellSlotArgs& a) {
                                      showDeleteCategoryDialog(from, a.serverId, a.id, a.name);
                                  });
    shell_slots::shellOpeners.set(ShellOpener::deleteChannel,
                                  [](state::ProviderContainer& graph, QWidget* from, const ShellSlotArgs& a) {
                                      showDeleteChannelDialog(from, a.serverId, channelOf(graph, a));
                                  });
    shell_slots::shellOpeners.set(ShellOpener::channelSettings,
                                  [](state::ProviderContainer& graph, QWidget* from, const ShellSlotArgs& a) {
                                      showChannelSettingsDialog(from, a.serverId, channelOf(graph, a));
                                  });
    shell_slots::shellOpeners.set(ShellOpener::renameServer,
                                  [](state::ProviderContainer&, QWidget* from, const ShellSlotArgs& a) {
                                      showRenameServerDialog(from, a.serverId, a.name);
                                  });
    shell_slots::shellOpeners.set(ShellOpener::deleteServer,
                                  [](state::ProviderContainer&, QWidget* from, const ShellSlotArgs& a) {
                                      showDeleteServerDialog(from, a.serverId, a.name);
                                  });
    shell_slots::shellOpeners.set(ShellOpener::leaveServer,
                                  [](state::ProviderContainer&, QWidget* from, const ShellSlotArgs& a) {
                                      showLeaveServerDialog(from, a.serverId, a.name);
                                  });
    shell_slots::shellOpeners.set(ShellOpener::serverIcon, [](state::ProviderContainer& graph, QWidget* from,
                                                              const ShellSlotArgs& a) {
        state::spawnFor(graph.ownerToken())(showServerIconPicker(QPointer<QWidget>(from), &graph, a.serverId),
                                            QStringLiteral("serverIcon"));
    });
    shell_slots::shellOpeners.set(ShellOpener::serverNotifications,
                                  [](state::ProviderContainer&, QWidget* from, const ShellSlotArgs& a) {
                                      showServerNotifyDialog(from, a.serverId);
                                  });
}

}  // namespace talemo::servers::dialogs
