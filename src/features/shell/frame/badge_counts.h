#pragma once

// The numbers and dots the shell shows for unread messages: the taskbar number, the unread direct chats,
// the mentions of one server and of all servers, a server's unread dot, and whether any unmuted text
// channel has unread messages. Each follows the read states, the mutes, the signed-in user and the direct
// chats, and ends when nobody watches it.

#include <QString>

#include "core/state/provider.h"

namespace talemo::shell {

// Channel mentions (muted or not) plus the unread messages of listed direct chats, the own notes and muted
// peers left out; archived chats count.
extern const state::Provider<int> taskbarUnreadCountProvider;
// Unread messages of listed, unarchived direct chats with unmuted peers, plus one per chat marked unread by
// hand that has no unread messages.
extern const state::Provider<int> dmUnreadCountProvider;
// The mentions in one server, and in all servers (mutes are not consulted).
extern const state::ProviderFamily<int, QString> serverMentionCountProvider;
extern const state::Provider<int> serversMentionCountProvider;
// The server is not muted and one of its unmuted channels has unread messages.
extern const state::ProviderFamily<bool, QString> serverUnreadVisibleProvider;
// Some text channel of an unmuted server, itself not muted, has unread messages.
extern const state::Provider<bool> unmutedServerUnreadProvider;

}  // namespace talemo::shell
