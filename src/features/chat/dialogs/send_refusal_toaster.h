#pragma once

// The toast that tells the user why the server refused a message: each new refusal of the conversation
// controller is told once, as long as its conversation is on screen or the refusal is still fresh (a
// refusal replayed later for a conversation the user is not looking at stays quiet).

#include <QDateTime>

class QWidget;

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::conversations {
struct SendRefusal;
}  // namespace talemo::conversations

namespace talemo::chat {}

namespace talemo::chat {

// True when the conversation is on screen, else only while the refusal is less than 15 s old.
bool shouldToastSendRefusal(const conversations::SendRefusal& refusal, const QDateTime& now, bool onScreen);

// A zero-size widget, placed once in the shell, that follows the conversation controller's refusal for as
// long as it lives.
QWidget* makeSendRefusalToaster(state::ProviderContainer& graph, QWidget* parent);

}  // namespace talemo::chat
