#include "features/servers/sidebar/server_menu.h"
#include "features/servers/sidebar/sidebar_metrics.h"

#include <QPointer>

#include "core/i18n/translator.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/rail/actions/rail_actions.h"
#include "features/rail/rail_layout_controller.h"
#include "features/rail/rail_rules.h"
#include "features/servers/sidebar/sidebar_model.h"
#include "features/shell/rail/rail_folder_look.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/phone_menu.h"

namespace talemo::servers {

using ui::AppIconName;

namespace {

struct Entry {
    const char* labelKey;
    AppIconName icon;
};

Entry entryOf(ServerMenuAction action) {
    switch (action) {
        case ServerMenuAction::invite:
            return {i18n::trKey("invitePeople"), AppIconName::userPlus};
        case ServerMenuAction::roles:
            return {i18n::trKey("role.settingsTitle"), AppIconName::userGear};
        case ServerMenuAction::bans:
            return {i18n::trKey("role.tabBans"), AppIconName::gavel};
        case ServerMenuAction::expressions:
            return {i18n::trKey("server.expressions.title"), AppIconName::sticker};
        case ServerMenuAction::invites:
            return {i18n::trKey("role.tabInvites"), AppIconName::link};
        case ServerMenuAction::audit:
            return {i18n::trKey("role.tabAudit"), AppIconName::scroll};
        case ServerMenuAction::machines:
            return {i18n::trKey("machines.title"), AppIconName::devices};
        case ServerMenuAction::rename:
            return {i18n::trKey("server.rename"), AppIconName::pencilSimple};
        case ServerMenuAction::icon:
            return {i18n::trKey("server.icon.change"), AppIconName::image};
        case ServerMenuAction::createChannel:
            return {i18n::trKey("channel.create"), AppIconName::plus};
        case ServerMenuAction::createCategory:
            return {i18n::trKey("category.create"), AppIconName::plusCircle};
        case ServerMenuAction::notify:
            return {i18n::trKey("server.notify.menu"), AppIconName::bell};
        case ServerMenuAction::addToFolder:
            return {i18n::trKey("folders.addTo"), AppIconName::folderSimplePlus};
        case ServerMenuAction::delete_:
            return {i18n::trKey("server.delete"), AppIconName::trash};
        case ServerMenuAction::leave:
            return {i18n::trKey("server.leave"), AppIconName::signOut};
    }
    return {"", AppIconName::plus};
}

state::ProviderContainer* containerOf(QWidget* w) {
    ui::Env* env = w ? ui::findEnv(w) : nullptr;
    return env ? env->container() : nullptr;
}

void openRoleSettings(state::ProviderContainer& graph, QWidget* from, const QString& serverId,
                      const char* tab) {
    shell_slots::openShell(shell_slots::ShellOpener::roleSettings, graph, from,
                           {.serverId = serverId, .section = QString::fromLatin1(tab)});
}

// Moves the server into a new folder, then opens that folder's settings so it can be named at once.
QCoro::Task<> makeNewFolder(QPointer<QWidget> host, state::ProviderContainer* container, QString serverId) {
    auto edit =
        state::owned(container->ownerToken(), rail::editRail(container, [serverId](rail::RailLayout layout) {
                         return rail::railWithNewFolder(layout, serverId);
                     }));
    const bool saved = co_await edit;
    if (!saved || !host) co_return;
    const auto folder =
        rail::railFolderOf(container->read(rail::railLayoutControllerProvider).items, serverId);
    if (!folder) co_return;
    shell_slots::openShell(shell_slots::ShellOpener::railFolderSettings, *container, host,
                           {.id = rail::railFolderKey(*folder)});
}

}  // namespace

QString serverMenuActionName(ServerMenuAction action) {
    static const char* const names[] = {"invite",      "roles",         "bans",           "expressions",
                                        "invites",     "audit",         "machines",       "rename",
                                        "icon",        "createChannel", "createCategory", "notify",
                                        "addToFolder", "delete",        "leave"};
    return QString::fromLatin1(names[static_cast<int>(action)]);
}

QString serverMenuActionKey(ServerMenuAction action) {
    return QStringLiteral("server-menu:") + serverMenuActionName(action);
}

std::vector<ServerMenuAction> serverMenuActions(const contracts::ServerDetailPayload* detail,
                                                const std::optional<QString>& userId, bool machinesFeature,
                                                bool railFolders, bool packsFeature) {
    const auto may = [&](const char* key) { return serverCan(detail, userId, QString::fromLatin1(key)); };
    std::vector<ServerMenuAction> out;
    if (may("create_invite")) out.push_back(ServerMenuAction::invite);
    if (may("manage_roles")) {
        out.push_back(ServerMenuAction::roles);
    } else if (may("ban_members")) {
        out.push_back(ServerMenuAction::bans);
    }
    if (packsFeature && may("manage_expressions")) out.push_back(ServerMenuAction::expressions);
    if (may("manage_server") || may("create_invite")) out.push_back(ServerMenuAction::invites);
    if (may("manage_server")) out.push_back(ServerMenuAction::audit);
    if (machinesFeature && canViewMachines(detail, userId)) out.push_back(ServerMenuAction::machines);
    if (may("manage_server")) {
        out.push_back(ServerMenuAction::rename);
        out.push_back(ServerMenuAction::icon);
    }
    if (may("manage_channels")) out.push_back(ServerMenuAction::createChannel);
    if (detail && detail->categories && may("manage_channels"))
        out.push_back(ServerMenuAction::createCategory);
    out.push_back(ServerMenuAction::notify);
    if (railFolders) out.push_back(ServerMenuAction::addToFolder);
    const bool owner = detail && userId && detail->ownerId == *userId;
    out.push_back(owner ? ServerMenuAction::delete_ : ServerMenuAction::leave);
    return out;
}

QCoro::Task<std::optional<ServerMenuAction>> showServerMenu(QWidget* context,
                                                            std::vector<ServerMenuAction> actions,
                                                            QRectF anchor, QString serverId,
                                                            QString serverName) {
    QPointer<QWidget> host(context);
    ui::MenuRows rows = [host, actions, serverId](ui::Layer& menu) {
        std::vector<QWidget*> out;
        if (!host) return out;
        const ui::Env& env = ui::envOf(host);
        ui::Layer* layer = &menu;
        for (const ServerMenuAction action : actions) {
            const bool end = action == ServerMenuAction::delete_ || action == ServerMenuAction::leave;
            if (end && !out.empty()) out.push_back(ui::contextMenuSeparator());
            const Entry e = entryOf(action);
            ui::MenuItem item;
            item.label = env.text(e.labelKey);
            item.icon = e.icon;
            item.key = serverMenuActionKey(action);
            item.danger = end;
            if (action == ServerMenuAction::addToFolder && !platform::isMobileShell(host)) {
                item.caret = true;
                item.submenu = railFolderChoices(host, serverId);
            } else {
                // In the phone's sheet the folder entry is chosen like the others; its choices follow in a
                // sheet of their own.
                item.onTap = [layer, action] { layer->close(action); };
            }
            out.push_back(ui::contextMenuItem(std::move(item)));
        }
        return out;
    };
    ui::MenuOptions options;
    options.anchorRect = anchor;
    options.align = ui::AnchoredAlign::start;
    options.width = SidebarMenuMetrics::serverMenuWidth;
    options.sheetTitle = serverName;
    auto shown = ui::showAdaptiveMenu<ServerMenuAction>(context, std::move(rows), options);
    co_return co_await std::move(shown);
}

void runServerMenuAction(QWidget* context, ServerMenuAction action, const QString& serverId,
                         const QString& serverName) {
    state::ProviderContainer* graph = containerOf(context);
    if (!graph) return;
    using shell_slots::ShellOpener;
    switch (action) {
        case ServerMenuAction::invite:
            shell_slots::openShell(ShellOpener::inviteDialog, *graph, context, {.serverId = serverId});
            return;
        case ServerMenuAction::roles:
            openRoleSettings(*graph, context, serverId, "roles");
            return;
        case ServerMenuAction::bans:
            openRoleSettings(*graph, context, serverId, "bans");
            return;
        case ServerMenuAction::expressions:
            // The phone has the server's expressions screen of its own.
            if (platform::isMobileShell(context)) {
                shell_slots::openShell(ShellOpener::serverExpressions, *graph, context,
                                       {.serverId = serverId});
                return;
            }
            openRoleSettings(*graph, context, serverId, "expressions");
            return;
        case ServerMenuAction::invites:
            openRoleSettings(*graph, context, serverId, "invites");
            return;
        case ServerMenuAction::audit:
            // The phone's audit page is headed by the server's name.
            shell_slots::openShell(
                ShellOpener::roleSettings, *graph, context,
                {.serverId = serverId, .name = serverName, .section = QStringLiteral("audit")});
            return;
        case ServerMenuAction::machines:
            openRoleSettings(*graph, context, serverId, "machines");
            return;
        case ServerMenuAction::rename:
            shell_slots::openShell(ShellOpener::renameServer, *graph, context,
                                   {.serverId = serverId, .name = serverName});
            return;
        case ServerMenuAction::icon:
            shell_slots::openShell(ShellOpener::serverIcon, *graph, context, {.serverId = serverId});
            return;
        case ServerMenuAction::createChannel:
            shell_slots::openShell(ShellOpener::createChannel, *graph, context, {.serverId = serverId});
            return;
        case ServerMenuAction::createCategory:
            shell_slots::openShell(ShellOpener::createCategory, *graph, context, {.serverId = serverId});
            return;
        case ServerMenuAction::notify:
            shell_slots::openShell(ShellOpener::serverNotifications, *graph, context, {.serverId = serverId});
            return;
        case ServerMenuAction::addToFolder: {
            ui::MenuOptions options;
            options.globalPosition = QPointF();
            options.sheetTitle = ui::envOf(context).text(i18n::trKey("folders.addTo"));
            ui::openAdaptiveMenu(context, railFolderChoices(context, serverId), options);
            return;
        }
        case ServerMenuAction::delete_:
            shell_slots::openShell(ShellOpener::deleteServer, *graph, context,
                                   {.serverId = serverId, .name = serverName});
            return;
        case ServerMenuAction::leave:
            shell_slots::openShell(ShellOpener::leaveServer, *graph, context,
                                   {.serverId = serverId, .name = serverName});
            return;
    }
}

ui::MenuRows railFolderChoices(QWidget* context, QString serverId) {
    QPointer<QWidget> host(context);
    return [host, serverId](ui::Layer& menu) {
        std::vector<QWidget*> out;
        state::ProviderContainer* graph = containerOf(host);
        if (!graph) return out;
        const ui::Env& env = ui::envOf(host);
        const i18n::Translator* tr = env.translator();
        const bool phone = platform::isMobileShell(host);
        std::vector<rail::RailFolderEntry> folders;
        for (const rail::RailEntry& e : graph->read(rail::railEntriesProvider)) {
            if (const auto* f = std::get_if<rail::RailFolderEntry>(&e)) folders.push_back(*f);
        }
        std::optional<QString> current;
        for (const auto& f : folders) {
            for (const auto& s : f.servers) {
                if (s.id == serverId) current = f.key();
            }
        }
        ui::Layer* layer = &menu;
        // One choice in the form of the menu it sits in: the phone's menu rows or the context menu's.
        const auto add = [&](const QString& label, std::optional<AppIconName> icon, QWidget* leading,
                             QWidget* phoneTrailing, bool checked, const QString& key,
                             std::function<void()> tap) {
            if (phone) {
                ui::PhoneMenuItemSetup row;
                row.label = label;
                row.icon = icon;
                row.leading = leading;
                row.trailing = phoneTrailing;
                row.key = key;
                row.onTap = std::move(tap);
                out.push_back(ui::makePhoneMenuItem(std::move(row)));
                return;
            }
            ui::MenuItem item;
            item.label = label;
            item.icon = icon;
            item.leading = leading;
            item.checked = checked;
            item.key = key;
            item.onTap = std::move(tap);
            out.push_back(ui::contextMenuItem(std::move(item)));
        };
        for (const auto& f : folders) {
            const QString name = f.folder.name.trimmed();
            const QString label = !name.isEmpty() ? name : (tr ? rail::railFolderServers(f, *tr) : f.key());
            const bool checked = current == f.key();
            auto* glyph = new ui::AppIcon(
                AppIconName::folderSimpleFill,
                phone ? SidebarMenuMetrics::phoneFolderGlyph : SidebarMenuMetrics::folderGlyph,
                shell::RailFolderLook(f.folder.color).glyph(env.tokens()));
            QWidget* trailing = nullptr;
            if (phone && checked) {
                auto* check = new ui::AppIcon(AppIconName::check, SidebarMenuMetrics::folderCheck);
                check->setInk(ui::Ink::accent);
                trailing = check;
            } else if (phone) {
                const int count = static_cast<int>(f.servers.size());
                trailing = new ui::TextBox(
                    tr ? tr->plural("serverFolder.count", count) : QString::number(count),
                    ui::TextStyle::of(SidebarMenuMetrics::folderCount).lines(1).ink(ui::Ink::n500));
            }
            const QString key = f.key();
            add(label, std::nullopt, glyph, trailing, checked, QStringLiteral("server-folder-choice:") + key,
                [layer, graph, serverId, key, current] {
                    layer->close();
                    if (current == key) return;
                    const state::Owner owner(graph->ownerToken());
                    state::spawnFor(owner)(rail::editRail(graph,
                                                          [serverId, key](rail::RailLayout layout) {
                                                              return rail::railWithServerIn(layout, serverId,
                                                                                            key);
                                                          }),
                                           QStringLiteral("serverFolder"));
                });
        }
        if (!folders.empty()) out.push_back(phone ? ui::makePhoneMenuDivider() : ui::contextMenuSeparator());
        add(env.text(i18n::trKey("folders.newEllipsis")), AppIconName::folderSimplePlus, nullptr, nullptr,
            false, QStringLiteral("server-folder-choice:new"), [layer, host, graph, serverId] {
                layer->close();
                const state::Owner owner(graph->ownerToken());
                state::spawnFor(owner)(makeNewFolder(host, graph, serverId), QStringLiteral("serverFolder"));
            });
        if (current) {
            add(env.text(i18n::trKey("folders.removeFrom")), AppIconName::folderMinus, nullptr, nullptr,
                false, QStringLiteral("server-folder-choice:out"), [layer, graph, serverId] {
                    layer->close();
                    const state::Owner owner(graph->ownerToken());
                    state::spawnFor(owner)(rail::editRail(graph,
                                                          [serverId](rail::RailLayout layout) {
                                                              return rail::railWithServerOut(layout,
                                                                                             serverId);
                                                          }),
                                           QStringLiteral("serverFolder"));
                });
        }
        ui::keyMenuColumn(out, QStringLiteral("server-folder-choices:") + serverId);
        return out;
    };
}

}  // namespace talemo::servers
