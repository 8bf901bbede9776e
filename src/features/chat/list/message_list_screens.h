#pragma once

// The message list's screens in the shell's slots: the list of the open channel or direct chat
// (ShellSlot::messageList), and until the chat areas provide theirs, a plain channel and direct-chat area
// (the list above the composer).

class QWidget;

namespace talemo::shell_slots {
struct ShellSlotArgs;
}  // namespace talemo::shell_slots

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::chat {

class MessageListView;

void registerMessageListScreens();

// The list of the slot's feed, bound to the messages controller and the read state of `graph`.
QWidget* makeMessageListScreen(state::ProviderContainer& graph, const shell_slots::ShellSlotArgs& args,
                               QWidget* parent);

}  // namespace talemo::chat
