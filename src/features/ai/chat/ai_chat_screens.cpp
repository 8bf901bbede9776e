#include "features/ai/chat/ai_chat_screens.h"

#include "features/ai/chat/ai_chat_screen.h"
#include "features/ai/chat/ai_chats_sidebar.h"
#include "shared/shell_slots/shell_slots.h"

namespace talemo::ai {

void registerAiScreens() {
    using shell_slots::ShellSlot;
    shell_slots::shellSlotMakers.set(ShellSlot::aiChatScreen,
                                     [](state::ProviderContainer&, const shell_slots::ShellSlotArgs&,
                                        QWidget* parent) -> QWidget* { return new AiChatScreen(parent); });
    shell_slots::shellSlotMakers.set(ShellSlot::aiChatsSidebar,
                                     [](state::ProviderContainer&, const shell_slots::ShellSlotArgs&,
                                        QWidget* parent) -> QWidget* { return new AiChatsSidebar(parent); });
}

}  // namespace talemo::ai
