#pragma once

class QWidget;

namespace talemo::ai {

// Fills the shell's AI slots: the AI chat as the content of the AI view (and the phone's assistant tab),
// and the AI chats column beside it.
void registerAiScreens();

}  // namespace talemo::ai
