#include "features/control/machine_terminal/machine_terminal_open.h"

#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/permissions/permissions.h"
#include "core/state/provider_container.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/control/control_controller.h"
#include "features/control/machine_terminal_ask.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"

namespace talemo::control {

void openMachineTerminal(state::ProviderContainer& container, const QString& channelId,
                         const QString& machineId) {
    container.read(machineTerminalAskProvider.notifier()).openMachineTerminal(channelId, machineId);
    const view::ViewState v = container.read(view::viewControllerProvider);
    if (v.view == view::AppView::server && v.channelId == channelId) return;
    container.read(view::viewControllerProvider.notifier()).selectChannel(channelId);
}

TerminalChannelInputs terminalChannelInputs(state::ProviderContainer& container, const QString& serverId) {
    TerminalChannelInputs in;
    const net::GatewayConnectionState gateway = container.read(net::gatewayConnectionProvider);
    in.terminalFeature = gateway.features.contains(QStringLiteral("controlTerminal"));
    const servers::DetailPtr detail = container.read(servers::activeServerDetailProvider);
    in.serverId = serverId;
    in.detail = detail;
    const view::ViewState v = container.read(view::viewControllerProvider);
    if (v.view == view::AppView::server) in.shownChannel = v.channelId;
    const servers::DetailPtr rights = container.read(servers::selfRightsDetailProvider);
    const std::optional<QString> self = container.read(accounts::selfUserIdProvider);
    in.manageControl = permissions::can(rights.get(), self, QStringLiteral("manage_control"));
    const ControlState controls = container.read(controlControllerProvider);
    in.mayUseTerminal = [controls](const QString& channelId) {
        const contracts::ControlPayload* c = controls.of(channelId);
        return c && c->can(u"control_machine");
    };
    return in;
}

}  // namespace talemo::control
