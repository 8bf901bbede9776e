#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include "core/contracts/server.gen.h"
#include "core/json/list.h"
#include "core/state/notifier.h"

namespace talemo::view {

// The voice channels whose text chat panel is on screen. Each shown panel registers one mark for its
// channel; a channel stays in the set until its last mark goes (a panel moved between the overlay and the
// docked column has two for a moment).
class VoiceChatOnScreen : public state::Notifier<QSet<QString>> {
public:
    QSet<QString> build() override { return {}; }
    void shown(const QString& channelId);
    void hidden(const QString& channelId);

private:
    QHash<QString, int> marks_;
};

extern const state::NotifierProvider<VoiceChatOnScreen> voiceChatOnScreenProvider;

// Whether the messages of a channel of the open server count as looked at: a voice channel's only while
// its chat is on screen, any other channel's always; an unknown channel's never.
bool voiceChannelChatSeen(const QString& channelId, const json::List<contracts::ChannelPayload>& channels,
                          const QSet<QString>& onScreen);

}  // namespace talemo::view
