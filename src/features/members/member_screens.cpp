#include "features/members/member_screens.h"

#include "core/platform/window_state.h"
#include "features/invites/screens/role_audit_view.h"
#include "features/invites/screens/role_invites_view.h"

#include "core/i18n/i18n_providers.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/screens/profile_actions.h"
#include "features/friends/screens/friend_menu.h"
#include "features/members/menu/member_menu.h"
#include "features/members/panel/member_panel.h"
#include "features/members/profile/full_profile.h"
#include "features/members/roles/role_color_picker.h"
#include "features/members/roles/role_settings_modal.h"
#include "features/servers/servers_controller.h"
#include "features/shell/rail/rail_folder_menu.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::members {

void registerMemberScreens() {
    // A rail folder's custom colour comes from the scheme colour dialog.
    shell::railFolderColourDialog.set([](QWidget* context, QColor initial, QString title) {
        return showSchemeColorDialog(context, initial, std::move(title));
    });
    // A friend's menu is the person's menu outside any server.
    friends::friendMenuOpener.set([](QWidget* context, const QString& displayName,
                                     const contracts::UserPayload& user, std::optional<QRectF> anchor,
                                     std::optional<QPoint> at) -> ui::Layer* {
        MemberMenuArgs args;
        args.user = user;
        args.displayName = displayName;
        args.anchorRect = anchor;
        if (at) args.globalPosition = QPointF(*at);
        state::spawnFor(context)(showMemberMenu(context, std::move(args)), QStringLiteral("friends.menu"));
        return ui::currentMenu();
    });
    // The phone look's close button runs what the slot's host gives for going back.
    shell_slots::shellSlotMakers.set(
        shell_slots::ShellSlot::membersPanel,
        [](state::ProviderContainer&, const shell_slots::ShellSlotArgs& args, QWidget* parent) -> QWidget* {
            return new ServerMemberPanel(10, parent, std::nullopt, args.onBack);
        });
    // The server menu's roles, bans and the other administration entries open the administration window
    // on their tab.
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::roleSettings,
        [](state::ProviderContainer& graph, QWidget* from, const shell_slots::ShellSlotArgs& args) {
            if (!from || args.serverId.isEmpty()) return;
            const auto tab = roleSettingsTabOf(args.section).value_or(RoleSettingsTab::roles);
            if (tab == RoleSettingsTab::expressions &&
                shell_slots::shellOpeners.has(shell_slots::ShellOpener::serverExpressions)) {
                shell_slots::openShell(shell_slots::ShellOpener::serverExpressions, graph, from, args);
                return;
            }
            // The window holds the roles, bans, invites, audit and machines tabs; the other sections are not
            // part of this build yet.
            if (tab != RoleSettingsTab::roles && tab != RoleSettingsTab::bans &&
                tab != RoleSettingsTab::invites && tab != RoleSettingsTab::audit &&
                tab != RoleSettingsTab::machines) {
                ui::ToastOptions options;
                options.kind = ui::StatusToastKind::notice;
                graph.read(ui::statusToastsProvider.notifier())
                    .show(graph.read(i18n::translatorProvider).t("shell.opener.unavailable"), options);
                return;
            }
            // In the phone shell the invites open in a sheet of their own, the audit log on a page of its
            // own.
            if (tab == RoleSettingsTab::invites && platform::isMobileShell(from)) {
                invites::showServerInvitesSheet(from, args.serverId);
                return;
            }
            if (tab == RoleSettingsTab::audit && platform::isMobileShell(from)) {
                QString name = args.name;
                if (name.isEmpty()) {
                    for (const auto& server : graph.read(servers::serversControllerProvider).servers)
                        if (server.id == args.serverId) name = server.name;
                }
                state::spawnFor(from)(invites::showServerAuditScreen(from, args.serverId, name),
                                      QStringLiteral("server audit page"));
                return;
            }
            // On the machines tab, an id opens that machine's page.
            std::optional<QString> agent;
            if (tab == RoleSettingsTab::machines && !args.id.isEmpty()) agent = args.id;
            openRoleSettings(from, args.serverId, tab, agent);
        });
    accounts::setFullProfileShower([](QWidget* context, contracts::ServerMemberPayload member) {
        return showFullProfile(context, member);
    });
}

}  // namespace talemo::members
