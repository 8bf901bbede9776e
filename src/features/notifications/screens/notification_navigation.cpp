#include "features/notifications/screens/notification_navigation.h"

#include "core/logging/app_logger.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/friends/direct_chats_controller.h"
#include "features/friends/screens/friends_tab.h"
#include "features/notifications/notifications_controller.h"
#include "features/safes/safes_controller.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/shell_reveal.h"

namespace talemo::notifications {

namespace {

bool dmKnown(state::ProviderContainer& graph, const QString& conversationId) {
    for (const auto& dm : graph.read(friends::directChatsProvider).dms) {
        if (dm.conversationId == conversationId) return true;
    }
    for (const auto& safe : graph.read(safes::safesProvider).safes) {
        if (safe.conversationId == conversationId) return true;
    }
    return false;
}

}  // namespace

QCoro::Task<bool> navigateToNotification(state::ProviderContainer* graph, contracts::NotificationPayload n) {
    const auto route = notificationRoute(n);
    if (!route) co_return true;
    auto step = navigateToNotificationRoute(graph, *route, n.id);
    co_return co_await std::move(step);
}

QCoro::Task<bool> navigateToNotificationRoute(state::ProviderContainer* graph, NotificationRoute route,
                                              std::optional<QString> notificationId) {
    // The route is followed in the account it came from: it ends when that container goes.
    const state::Owner owner(graph->ownerToken());
    auto& inbox = graph->read(notificationsControllerProvider.notifier());
    if (notificationId) {
        if (std::holds_alternative<FriendsRoute>(route))
            state::spawnFor(owner)(inbox.markFriendRequestsRead(), QStringLiteral("notifications markRead"));
        else
            state::spawnFor(owner)(inbox.markRead({*notificationId}),
                                   QStringLiteral("notifications markRead"));
    }
    if (const auto* dm = std::get_if<DmRoute>(&route)) {
        const QString id = dm->conversationId;
        if (!dmKnown(*graph, id)) {
            auto listing =
                state::owned(owner, graph->read(friends::directChatsProvider.notifier()).ensureDmListed(id));
            co_await listing;
            if (!dmKnown(*graph, id)) {
                logging::AppLogger::root().info(QStringLiteral("notification.route.dm.missing"));
                co_return false;
            }
        }
        graph->read(view::viewControllerProvider.notifier()).selectDm(id);
        graph->read(shell_slots::shellRevealRequestProvider.notifier()).dm(id);
        co_return true;
    }
    if (std::holds_alternative<FriendsRoute>(route)) {
        graph->read(friends::friendsTabProvider.notifier()).select(friends::FriendsTabKind::pending);
        graph->read(view::viewControllerProvider.notifier()).openFriends();
        co_return true;
    }
    const auto channel = std::get<ChannelRoute>(route);
    auto loading = state::owned(
        owner,
        graph->read(servers::serversControllerProvider.notifier()).loadServerAndSelect(channel.serverId));
    co_await loading;
    const servers::DetailPtr detail = graph->read(servers::activeServerDetailProvider);
    if (!detail || detail->id != channel.serverId) co_return false;
    const contracts::ChannelPayload* found = nullptr;
    for (const auto& c : detail->channels) {
        if (c.id == channel.channelId) found = &c;
    }
    if (!found) co_return false;
    const bool voice = found->type == QLatin1String("voice");
    const bool entry = voice && found->createsRooms.value_or(false);
    auto& view = graph->read(view::viewControllerProvider.notifier());
    if (!entry) {
        if (voice) {
            view.selectChannel(channel.channelId);
            view.showVoiceChat();
        } else {
            view.selectTextChannel(channel.channelId);
        }
    }
    graph->read(shell_slots::shellRevealRequestProvider.notifier()).channel(channel.channelId);
    co_return true;
}

void installNotificationNavigation() {
    notificationOpener.set([](state::ProviderContainer& graph, contracts::NotificationPayload n) {
        state::spawnFor(graph.ownerToken())(
            [](state::ProviderContainer* graph, contracts::NotificationPayload n) -> QCoro::Task<> {
                auto step = navigateToNotification(graph, std::move(n));
                co_await std::move(step);
            }(&graph, std::move(n)),
            QStringLiteral("notification.open"));
    });
}

}  // namespace talemo::notifications
