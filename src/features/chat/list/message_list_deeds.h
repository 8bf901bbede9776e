#pragma once

// What the message list's actions and its row menu both do: the feed of a slot's section, the unsent
// message's retry and delete, the delete, pin and forward of a message, who reacted, and the message links
// that jump within the list or locate their conversation first.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "core/state/alive_token.h"
#include "features/chat/list/bubble_feed.h"
#include "features/chat/list/message_list_view.h"
#include "shared/markdown/message_tokens.h"

class QWidget;

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::conversations {
class MessagesController;
}  // namespace talemo::conversations

namespace talemo::chat {

class MessageListScreen;

BubbleFeed feedOf(const QString& section);

// Retry and delete of an unsent message, from a menu that may outlive the screen that opened it (the chat
// was left while the menu stood): they go to the account's controller, not through the screen.
struct UnsentActions {
    state::ProviderContainer* graph = nullptr;
    state::AliveToken alive;  // the account's controller
    QPointer<QWidget> window;
    bool phone = false;

    static UnsentActions of(QWidget* from, state::ProviderContainer& graph);
    void retry(const QString& clientId) const;
    // The confirmation stands over `from` while it is there, else over the window.
    void remove(QWidget* from, const QString& clientId) const;
};

// Who reacted with an emoji, each by the server's name for them, else the user name.
QCoro::Task<> reactionUserNames(conversations::MessagesController& controller, QPointer<QWidget> alive,
                                QString messageId, QString emoji,
                                std::function<void(std::vector<ReactionUserLine>)> done);
// Deletes a message from the list's menu: at once with Shift held, else after the user confirms. A failure
// is logged; nothing is shown.
QCoro::Task<> confirmMessageDelete(QPointer<QWidget> from, state::ProviderContainer* graph, QString messageId,
                                   bool phone, bool confirm);
// Pins or unpins a message; a failure is logged and shown.
QCoro::Task<> toggleMessagePin(QPointer<QWidget> from, state::ProviderContainer* graph, QString messageId,
                               bool pinned, QString conversationId);
// Opens the forward dialog of the chat areas for these messages of the conversation.
void openForwardDialog(QWidget* from, state::ProviderContainer& graph, const QString& conversationId,
                       const QStringList& messageIds);
// A link to a message of the open conversation: the list goes there; a message no longer stored is
// reported.
QCoro::Task<> jumpHere(QPointer<MessageListScreen> self, markdown::MessageLinkTarget target);
// A message link into a conversation the client does not have at hand: located by the server, then the
// channel (its server loaded and selected first) or the direct chat (the chat list reloaded first) opens
// with the jump waiting for it; "message.linkUnavailable" when it cannot be reached.
QCoro::Task<> openLocatedLink(QPointer<MessageListScreen> self, markdown::MessageLinkTarget target);

}  // namespace talemo::chat
