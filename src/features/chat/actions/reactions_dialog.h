#pragma once

// The reactions dialog of one message: its reactions with their counts on the left, the users of the chosen
// one on the right, following the message's reactions while open; a member who manages messages in the
// channel may remove all reactions of one user from the message.

#include <QString>
#include <vector>

#include "core/contracts/message.gen.h"

class QWidget;

namespace talemo::chat {

// Opens the dialog (a modal on the window of `context`).
void showReactionsDialog(QWidget* context, QString conversationId, QString messageId,
                         std::vector<contracts::ReactionSummaryPayload> reactions);

}  // namespace talemo::chat
