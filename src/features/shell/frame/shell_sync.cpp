#include "features/shell/frame/shell_sync.h"
#include "features/notifications/notifications_controller.h"

#include <tuple>

#include "core/platform/taskbar.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/data/conversation_data.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/friends/friends_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "features/view/voice_chat_on_screen.h"

namespace talemo::shell {

using view::AppView;

namespace {

QStringList unreadWhere(state::ProviderContainer& graph,
                        const std::function<bool(const contracts::NotificationPayload&)>& match) {
    QStringList ids;
    for (const auto& n : graph.read(notifications::notificationsControllerProvider).items) {
        if (!n.readAt && match(n)) ids.append(n.id);
    }
    return ids;
}

void markRead(state::ProviderContainer& graph, QStringList ids) {
    if (ids.isEmpty()) return;
    auto& controller = graph.read(notifications::notificationsControllerProvider.notifier());
    state::spawnFor(controller.aliveToken())(controller.markRead(std::move(ids)),
                                             QStringLiteral("notifications markRead"));
}

}  // namespace

QStringList unreadNotificationsOf(state::ProviderContainer& graph, const QString& conversationId) {
    return unreadWhere(graph, [&conversationId](const contracts::NotificationPayload& n) {
        return n.conversationId == conversationId && n.type != contracts::NotificationType::friendRequest;
    });
}

QStringList unreadFriendRequests(state::ProviderContainer& graph) {
    return unreadWhere(graph, [](const contracts::NotificationPayload& n) {
        return n.type == contracts::NotificationType::friendRequest;
    });
}

void markActiveRead(state::ProviderContainer& graph, const view::ViewState& view) {
    if (!graph.read(platform::windowFocusProvider)) return;
    switch (view.view) {
        case AppView::homeFriends:
            markRead(graph, unreadFriendRequests(graph));
            return;
        case AppView::homeDm:
            if (view.dmId) markRead(graph, unreadNotificationsOf(graph, *view.dmId));
            return;
        case AppView::server: {
            if (!view.channelId) return;
            const auto current = graph.read(servers::serverChannelsProvider);
            if (!view.serverId || current.serverId != *view.serverId) return;
            // A voice channel's messages count as seen only while its chat is on screen.
            if (!view::voiceChannelChatSeen(*view.channelId, current.channels,
                                            graph.read(view::voiceChatOnScreenProvider)))
                return;
            for (const auto& c : current.channels) {
                if (c.id != *view.channelId) continue;
                if (c.conversationId) markRead(graph, unreadNotificationsOf(graph, *c.conversationId));
                return;
            }
            return;
        }
        case AppView::logsView:
        case AppView::aiChat:
            return;
    }
}

namespace {

using Triple = std::tuple<AppView, std::optional<QString>, std::optional<QString>>;

Triple tripleOf(const view::ViewState& s) {
    return {s.view, s.view == AppView::server ? s.channelId : std::nullopt,
            s.view == AppView::homeDm ? s.dmId : std::nullopt};
}

int unreadOf(const notifications::NotificationsState& s) {
    int count = 0;
    for (const auto& n : s.items) count += n.readAt ? 0 : 1;
    return count;
}

}  // namespace

ActiveReadSync::ActiveReadSync(state::ProviderContainer& graph) : graph_(graph) {
    auto& g = graph_;
    subs_.push_back(g.listen(
        state::select(view::viewControllerProvider, tripleOf),
        [&g](const Triple*, const Triple&) { markActiveRead(g, g.read(view::viewControllerProvider)); }));
    subs_.push_back(g.listen(state::select(notifications::notificationsControllerProvider, unreadOf),
                             [&g](const int* previous, const int& next) {
                                 if (next <= (previous ? *previous : 0)) return;
                                 const auto view = g.read(view::viewControllerProvider);
                                 if (view.view != AppView::homeDm && view.view != AppView::server) return;
                                 markActiveRead(g, view);
                             }));
    subs_.push_back(g.listen(platform::windowFocusProvider, [&g](const bool* previous, const bool& next) {
        if (next && previous && !*previous) markActiveRead(g, g.read(view::viewControllerProvider));
    }));
    // The chat of the open voice channel coming on screen marks its notifications read.
    subs_.push_back(g.listen(view::voiceChatOnScreenProvider,
                             [&g](const QSet<QString>* previous, const QSet<QString>& next) {
                                 const auto view = g.read(view::viewControllerProvider);
                                 if (view.view != AppView::server || !view.channelId) return;
                                 if (!next.contains(*view.channelId)) return;
                                 if (previous && previous->contains(*view.channelId)) return;
                                 markActiveRead(g, view);
                             }));
}

TaskbarBadgeSync::TaskbarBadgeSync(state::ProviderContainer& graph) : graph_(graph) {
    subs_.push_back(graph_.listen(
        taskbarUnreadCountProvider, [this](const int*, const int&) { push(); }, true));
    subs_.push_back(graph_.listen(unmutedServerUnreadProvider, [this](const bool*, const bool&) { push(); }));
    subs_.push_back(
        graph_.listen(state::select(preferences::settingsControllerProvider,
                                    [](const preferences::SettingsState& s) { return s.taskbarUnreadDot; }),
                      [this](const bool*, const bool&) { push(); }));
}

ActiveReadSync::~ActiveReadSync() {
    // A subscription is not closed by its destructor, and the container outlives the shell.
    for (auto& sub : subs_) sub.close();
}

TaskbarBadgeSync::~TaskbarBadgeSync() {
    for (auto& sub : subs_) sub.close();
    subs_.clear();
    state::spawn(platform::TaskbarBadge::apply(0, false), QStringLiteral("taskbarBadge.clear"));
}

void TaskbarBadgeSync::push() {
    const bool dotWanted = graph_.read(preferences::settingsControllerProvider).taskbarUnreadDot;
    const int count = graph_.read(taskbarUnreadCountProvider);
    const bool dot = dotWanted && graph_.read(unmutedServerUnreadProvider);
    // The badge shows the account's count: it is pushed on behalf of its container.
    state::spawnFor(graph_.ownerToken())(platform::TaskbarBadge::apply(count, dot),
                                         QStringLiteral("taskbarBadge.push"));
}

}  // namespace talemo::shell
