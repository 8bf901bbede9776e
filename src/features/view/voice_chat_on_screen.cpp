#include "features/view/voice_chat_on_screen.h"

namespace talemo::view {

const state::NotifierProvider<VoiceChatOnScreen> voiceChatOnScreenProvider("voiceChatOnScreenProvider");

void VoiceChatOnScreen::shown(const QString& channelId) {
    if (!mounted()) return;
    if (marks_[channelId]++ > 0) return;
    QSet<QString> next = state();
    next.insert(channelId);
    setState(std::move(next));
}

void VoiceChatOnScreen::hidden(const QString& channelId) {
    if (!mounted()) return;
    const auto it = marks_.find(channelId);
    if (it != marks_.end() && *it > 1) {
        --*it;
        return;
    }
    if (it != marks_.end()) marks_.erase(it);
    if (!state().contains(channelId)) return;
    QSet<QString> next = state();
    next.remove(channelId);
    setState(std::move(next));
}

bool voiceChannelChatSeen(const QString& channelId, const json::List<contracts::ChannelPayload>& channels,
                          const QSet<QString>& onScreen) {
    for (const auto& channel : channels) {
        if (channel.id != channelId) continue;
        if (channel.type == QLatin1String("voice")) return onScreen.contains(channelId);
        return true;
    }
    return false;
}

}  // namespace talemo::view
