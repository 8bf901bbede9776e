#pragma once

// Two reactors that live as long as the desktop shell screen: the in-app notifications of the conversation
// on screen are marked read while the window has focus, and the unread count and dot go to the window's
// taskbar badge.

#include <QString>
#include <optional>
#include <vector>

#include "core/state/provider.h"
#include "core/state/provider_subscription.h"
#include "features/shell/frame/badge_counts.h"
#include "features/view/view_state.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::shell {

// The ids of the unread notifications the marking step would mark read for a conversation, and for the
// friend requests.
QStringList unreadNotificationsOf(state::ProviderContainer& graph, const QString& conversationId);
QStringList unreadFriendRequests(state::ProviderContainer& graph);

// Marks the notifications of what the view shows read, only while the window has focus: the friend
// requests in the friends view, the open direct chat, or the open server channel's conversation.
void markActiveRead(state::ProviderContainer& graph, const view::ViewState& view);

class ActiveReadSync {
public:
    explicit ActiveReadSync(state::ProviderContainer& graph);
    ~ActiveReadSync();

private:
    state::ProviderContainer& graph_;
    std::vector<state::ProviderSubscription> subs_;
};

class TaskbarBadgeSync {
public:
    explicit TaskbarBadgeSync(state::ProviderContainer& graph);
    // Clears the badge (count 0, no dot).
    ~TaskbarBadgeSync();

private:
    void push();
    state::ProviderContainer& graph_;
    std::vector<state::ProviderSubscription> subs_;
};

}  // namespace talemo::shell
