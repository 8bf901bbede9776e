#include "features/call_screens/voice_chat_on_screen.h"

namespace talemo::call_screens {

const state::NotifierProvider<VoiceChatOnScreen> voiceChatOnScreenProvider("voiceChatOnScreenProvider");

void VoiceChatOnScreen::setOnScreen(const QString& channelId, bool onScreen) {
    if (!mounted() || state().contains(channelId) == onScreen) return;
    QSet<QString> next = state();
    if (onScreen) {
        next.insert(channelId);
    } else {
        next.remove(channelId);
    }
    setState(std::move(next));
}

}  // namespace talemo::call_screens
