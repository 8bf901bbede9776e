#pragma once

// What the rows of a message list screen ask of it, as the view's actions: paging, links, unsent messages,
// reactions, the hover bar's commands and the row menu, profiles and places. Each action holds the screen
// weakly and does nothing once it is gone.

#include <QPointer>

#include "features/chat/list/message_list_view.h"

namespace talemo::chat {

class MessageListScreen;

MessageListActions messageListActions(QPointer<MessageListScreen> self);

}  // namespace talemo::chat
